#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Writes a settings file in the compressed form juce::PropertiesFile reads (and writes
    itself), naming the cause when it cannot: PropertiesFile::save only says that it failed,
    so a settings folder on a read-only file system or a file that cannot be replaced lost
    every change without a word. The file is written under a hidden name beside it and
    renamed over it.

    Thread: the thread that owns the settings (message thread). Blocks on the file system. */
class SettingsFileWriter
{
public:
    /** Writes every value of settings to its file.
        @returns ok, or "The settings could not be saved to <path>: <cause>" with the
                 system's text for the cause ("Read-only file system", "Device or resource
                 busy", ...). */
    static juce::Result write (juce::PropertiesFile& settings);

    /** The name the file is written under before it replaces the target. */
    static juce::File stagingFileFor (const juce::File& target);
};
