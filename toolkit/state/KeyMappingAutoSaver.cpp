#include "toolkit/state/KeyMappingAutoSaver.h"

namespace quorix
{
namespace
{
    const char* const keyMappingKey = "KeyMapping";
} // namespace

DefaultApplicationProperties::DefaultApplicationProperties (const juce::String& applicationName,
                                                            bool inApplicationSubFolder)
{
    setStorageParameters (createOptions (applicationName, inApplicationSubFolder));
}

juce::PropertiesFile::Options DefaultApplicationProperties::createOptions (const juce::String& applicationName,
                                                                           bool inApplicationSubFolder)
{
    auto folder = getSettingsBaseFolder().getChildFile ("quorix");

    if (inApplicationSubFolder)
        folder = folder.getChildFile (applicationName);

    return createOptionsInFolder (applicationName, folder);
}

juce::File DefaultApplicationProperties::getSettingsBaseFolder()
{
    // The XDG base-directory rule: a relative $XDG_CONFIG_HOME is invalid and ignored.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    if (juce::File::isAbsolutePath (configHome))
        return juce::File (configHome);

    return juce::File ("~/.config");
}

juce::PropertiesFile::Options DefaultApplicationProperties::createOptionsInFolder (const juce::String& applicationName,
                                                                                   const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    // An absolute folder name replaces the home folder that JUCE would put it under.
    options.folderName = folder.getFullPathName();
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 0;
    options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    return options;
}

KeyMappingAutoSaver::KeyMappingAutoSaver (juce::KeyPressMappingSet& mappingsToUse,
                                          juce::ApplicationProperties& propertiesToUse)
    : mappings (mappingsToUse)
    , properties (propertiesToUse)
{
    if (auto* settings = properties.getUserSettings())
        if (auto stored = settings->getXmlValue (keyMappingKey))
            mappings.restoreFromXml (*stored);

    mappings.addChangeListener (this);
}

KeyMappingAutoSaver::~KeyMappingAutoSaver() { mappings.removeChangeListener (this); }

void KeyMappingAutoSaver::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (dynamic_cast<juce::KeyPressMappingSet*> (source) != &mappings)
        return;

    if (auto* settings = properties.getUserSettings())
        if (auto xml = mappings.createXml (true))
            settings->setValue (keyMappingKey, xml.get());
}
} // namespace quorix
