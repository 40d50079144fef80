#include "core/settings/ApplicationSettings.h"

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
} // namespace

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
    auto* userSettings = properties.getUserSettings();

    if (userSettings != nullptr && !checkedReadability)
    {
        checkedReadability = true;

        if (!userSettings->isValidFile())
            keepUnreadableCopy();
    }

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
