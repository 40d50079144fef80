#include "core/settings/ApplicationSettings.h"

#include <cstring>

namespace
{
constexpr const char* applicationName = "Sonorell";

juce::PropertiesFile::Options makeOptions (const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = "settings";
    // An absolute folder: JUCE's own Linux default (~/<folder>) is not where Linux
    // programs keep their settings.
    options.folderName = folder.getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 0;
    options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    return options;
}
/** True when an element holds a text node followed by an element, here or below. */
bool hasTextBeforeAnElement (const juce::XmlElement& element)
{
    bool afterText = false;

    for (const auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
        {
            afterText = true;
            continue;
        }

        if (afterText || hasTextBeforeAnElement (*child))
            return true;
    }

    return false;
}
} // namespace

bool ApplicationSettings::crashesJucesXmlReader (const juce::File& file)
{
    // JUCE's reader of the XML form turns each value's element back into one line of text,
    // and JUCE 7.0.5 dereferences a null line ending when an element's text is followed by
    // a child element. The binary forms (their magic numbers) never reach the XML reader.
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes) || bytes.getSize() < 4)
        return false;

    const auto* data = static_cast<const char*> (bytes.getData());
    if (std::memcmp (data, "CPRP", 4) == 0 || std::memcmp (data, "PROP", 4) == 0)
        return false;

    // JUCE's XML parser also reads past the end of text that is not UTF-8.
    if (!juce::CharPointer_UTF8::isValidString (data, (int)bytes.getSize()))
        return true;

    if (const auto xml = juce::parseXMLIfTagMatches (file, "PROPERTIES"))
        return hasTextBeforeAnElement (*xml);

    return false;
}

ApplicationSettings::ApplicationSettings()
{
    migrateFromLegacyFolder();
    properties.setStorageParameters (createPropertiesOptions());
}

ApplicationSettings::~ApplicationSettings()
{
    properties.closeFiles();
}

juce::File ApplicationSettings::getSettingsBaseFolder()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    // Relative values are invalid and must be ignored.
    if (juce::File::isAbsolutePath (configHome))
        return juce::File (configHome);

    return juce::File ("~/.config");
}

juce::PropertiesFile::Options ApplicationSettings::createPropertiesOptions()
{
    return makeOptions (getSettingsBaseFolder().getChildFile ("quorix").getChildFile (applicationName));
}

juce::PropertiesFile::Options ApplicationSettings::createLegacyPropertiesOptions()
{
    return makeOptions (getSettingsBaseFolder().getChildFile (applicationName));
}

juce::PropertiesFile* ApplicationSettings::getUserSettings()
{
    if (checkedReadability)
        return properties.getUserSettings();

    checkedReadability = true;

    // A file JUCE cannot open safely is kept aside and never opened.
    const auto file = createPropertiesOptions().getDefaultFile();
    if (crashesJucesXmlReader (file) && keepUnreadableCopy().existsAsFile())
        file.deleteFile();

    auto* userSettings = properties.getUserSettings();

    if (userSettings != nullptr && !userSettings->isValidFile())
        keepUnreadableCopy();

    return userSettings;
}

juce::File ApplicationSettings::keepUnreadableCopy()
{
    if (keptCopy.existsAsFile())
        return keptCopy;

    const auto file = createPropertiesOptions().getDefaultFile();

    if (!file.existsAsFile())
        return {};

    const auto copy = file.getParentDirectory().getNonexistentChildFile (file.getFileName(), ".unreadable", false);

    if (file.copyFileTo (copy))
        keptCopy = copy;

    return keptCopy;
}

void ApplicationSettings::migrateFromLegacyFolder()
{
    const auto oldFile = createLegacyPropertiesOptions().getDefaultFile();
    const auto newFile = createPropertiesOptions().getDefaultFile();

    if (!oldFile.existsAsFile())
        return;

    if (!newFile.exists() && newFile.getParentDirectory().createDirectory().wasOk())
        oldFile.moveFileTo (newFile);

    // Succeeds only when the old folder is empty.
    oldFile.getParentDirectory().deleteFile();
}
