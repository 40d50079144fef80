#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** Application properties stored the toolkit's way: a compressed settings file
    "<base>/quorix/<applicationName>.settings" (or ".../quorix/<applicationName>/<applicationName>.settings"
    with inApplicationSubFolder), where <base> is $XDG_CONFIG_HOME when that is an absolute
    path, else ~/.config. Every change is written at once; key names ignore case.
    Thread: message thread. */
class DefaultApplicationProperties : public juce::ApplicationProperties
{
public:
    DefaultApplicationProperties (const juce::String& applicationName, bool inApplicationSubFolder);

    /** The storage options used by the constructor. */
    static juce::PropertiesFile::Options createOptions (const juce::String& applicationName, bool inApplicationSubFolder);

    /** The folder settings live under: $XDG_CONFIG_HOME when it is an absolute path, else
        ~/.config; read at every call. */
    static juce::File getSettingsBaseFolder();

    /** The toolkit's storage options for "<folder>/<applicationName>.settings": compressed
        binary, key names ignoring case, every change written at once. */
    static juce::PropertiesFile::Options createOptionsInFolder (const juce::String& applicationName,
                                                                const juce::File& folder);
};

/** Keeps a key-mapping set in the user settings under "KeyMapping" (only the differences
    from the command manager's default keys): restores it on creation and stores it at every
    change of the set.

    The mapping set and the properties are not owned and must outlive the saver.
    Thread: message thread. */
class KeyMappingAutoSaver : public juce::ChangeListener
{
public:
    KeyMappingAutoSaver (juce::KeyPressMappingSet& mappings, juce::ApplicationProperties& properties);
    ~KeyMappingAutoSaver() override;

    /** Stores the mappings when the broadcaster is the saver's own mapping set; any other
        broadcaster is ignored. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    juce::KeyPressMappingSet& mappings;
    juce::ApplicationProperties& properties;

    JUCE_DECLARE_NON_COPYABLE (KeyMappingAutoSaver)
};
} // namespace quorix
