#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Opens the settings file and moves one left in the older folder to the current one.

    The file is a JUCE properties file, compressed, at
    "<base>/quorix/Sonorell/Sonorell.settings", where <base> is $XDG_CONFIG_HOME when it
    is set to an absolute path, else "~/.config". The older folder is "<base>/Sonorell".

    Thread: message thread (construction, getUserSettings, keepUnreadableCopy).
*/
class ApplicationSettings
{
public:
    /** Moves a settings file from the older folder when the current one has none,
        removes the older folder when it is empty, then sets the storage options. */
    ApplicationSettings();
    ~ApplicationSettings();

    /** The folder the settings live under: $XDG_CONFIG_HOME (absolute) or ~/.config,
        read at every call. */
    static juce::File getSettingsBaseFolder();

    /** The options of the settings file: application "Sonorell", suffix "settings",
        folder "<base>/quorix/Sonorell", case-insensitive keys, written at every change,
        compressed binary. */
    static juce::PropertiesFile::Options createPropertiesOptions();

    /** The options of the older settings location ("<base>/Sonorell"), otherwise the same. */
    static juce::PropertiesFile::Options createLegacyPropertiesOptions();

    /** The user settings, opening the file on the first call (never null once opened).
        When an existing file cannot be read, a copy of it is kept first (see
        keepUnreadableCopy), because the next save replaces it. A file that JUCE's
        reader cannot open safely (crashesJucesReader) is copied and removed before
        it is opened, so the settings start from the defaults. */
    juce::PropertiesFile* getUserSettings();

    /** Copies the settings file to a sibling named "Sonorell.settings.unreadable" (or a
        numbered variant when that name is taken), so that a file the program cannot use
        is not lost when the defaults are written over it. Copies once per object: later
        calls return the first copy.
        @returns the copy, or a default File when there was nothing to copy or the copy failed. */
    juce::File keepUnreadableCopy();

    /** True for a settings file that JUCE 7.0.5's reader would crash on: texts that are
        not UTF-8 (in any form), an inflated size above 64 MB, or, in the XML form, an
        element with text followed by a child element. Thread: any. Reads the file. */
    static bool crashesJucesReader (const juce::File& file);

private:
    void migrateFromLegacyFolder();

    juce::ApplicationProperties properties;
    bool checkedReadability = false;
    juce::File keptCopy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationSettings)
};
