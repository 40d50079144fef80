#pragma once

#include <juce_core/juce_core.h>

namespace quorix
{
/** Sets or clears the hidden attribute of a file.

    Linux files have no hidden attribute, and renaming the file to a dot-name would break
    every caller that holds its path, so on Linux this does nothing: the file's name and
    content stay as they are. Reports nothing. Any thread. */
void setFileHidden (const juce::String& path, bool hidden);
} // namespace quorix
