#include "toolkit/components/FileHidden.h"

namespace quorix
{
void setFileHidden (const juce::String& path, bool hidden)
{
    juce::ignoreUnused (path, hidden);
}
} // namespace quorix
