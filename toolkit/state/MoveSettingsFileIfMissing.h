#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace quorix
{
/** Moves a settings file to its new place once: when the old options' default file
    exists and the new options' default file does not, the new file's folder is created and
    the old file moved there. In every other case nothing happens. A failed move is not
    reported; the old file then stays where it was.
    Thread: any; it touches only the file system. */
void moveSettingsFileIfMissing (const juce::PropertiesFile::Options& oldOptions, const juce::PropertiesFile::Options& newOptions);
} // namespace quorix
