#pragma once

#include "toolkit/look/DrawHelpers.h"
#include "toolkit/look/qrxLookAndFeel.h"

namespace quorix
{
/** Base of the toolkit's per-widget look-and-feels: a qrxLookAndFeel that owns its own copy
    of a box style stack and draws every box through it.

    Changes to the stack it was built from do not reach it later, nor do changes to its copy
    reach the caller. Message thread only. */
class DrawHelperLookAndFeel : public qrxLookAndFeel
{
public:
    /** Builds the base look-and-feel, then copies the stack. */
    explicit DrawHelperLookAndFeel (const DrawHelpers& drawHelpersToCopy);

    ~DrawHelperLookAndFeel() override;

    /** The look-and-feel's own stack. */
    DrawHelpers& getDrawHelpers() noexcept { return drawHelpers; }

private:
    DrawHelpers drawHelpers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrawHelperLookAndFeel)
};
} // namespace quorix
