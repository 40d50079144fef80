#include "toolkit/look/DrawHelperLookAndFeel.h"

namespace quorix
{
DrawHelperLookAndFeel::DrawHelperLookAndFeel (const DrawHelpers& drawHelpersToCopy)
    : drawHelpers (drawHelpersToCopy)
{
}

DrawHelperLookAndFeel::~DrawHelperLookAndFeel() = default;
} // namespace quorix
