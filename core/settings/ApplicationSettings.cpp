#include "core/settings/ApplicationSettings.h"

#include "toolkit/state/KeyMappingAutoSaver.h"
#include "toolkit/support/Utf8Text.h"

#include <cstring>

namespace
{
constexpr const char* applicationName = "Sonorell";

juce::PropertiesFile::Options makeOptions (const juce::File& folder)
{
    return quorix::DefaultApplicationProperties::createOptionsInFolder (applicationName, folder);
}

/** Settings files larger than this when inflated are not read, so that a crafted file
    cannot exhaust memory. The session stored at the end takes about 6 KB per job (most of it
    the profile the job ran with): 100,000 jobs make 600 MB. */
constexpr size_t maxInflatedBytes = size_t (1) << 30;

/** Whether every zero-terminated text after the leading count is UTF-8. JUCE makes a
    string of each, and its strings read past the end of a damaged UTF-8 sequence. */
bool holdsOnlyUtf8Texts (const char* data, size_t size)
{
    constexpr size_t countBytes = 4;

    for (size_t start = juce::jmin (size, countBytes); start < size;)
    {
        const auto* end = static_cast<const char*> (std::memchr (data + start, 0, size - start));
        const auto length = end != nullptr ? (size_t)(end - (data + start)) : size - start;

        if (!quorix::Utf8Text::isWellFormed (data + start, length))
            return false;

        start += length + 1;
    }

    return true;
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

bool ApplicationSettings::crashesJucesReader (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes) || bytes.getSize() < 4)
        return false;

    const auto* data = static_cast<const char*> (bytes.getData());

    // The binary forms: a count, then keys and values as zero-terminated texts, which JUCE
    // turns into strings as they are.
    if (std::memcmp (data, "PROP", 4) == 0)
        return !holdsOnlyUtf8Texts (data + 4, bytes.getSize() - 4);

    if (std::memcmp (data, "CPRP", 4) == 0)
    {
        juce::MemoryInputStream compressed (data + 4, bytes.getSize() - 4, false);
        juce::GZIPDecompressorInputStream inflated (compressed);
        juce::MemoryBlock values;
        inflated.readIntoMemoryBlock (values, maxInflatedBytes + 1);
        return values.getSize() > maxInflatedBytes || !holdsOnlyUtf8Texts (static_cast<const char*> (values.getData()), values.getSize());
    }

    // The XML form: JUCE's parser reads past the end of text that is not UTF-8, and
    // JUCE 7.0.5 turns each value's element back into one line of text, dereferencing a
    // null line ending when an element's text is followed by a child element.
    if (!quorix::Utf8Text::isWellFormed (data, bytes.getSize()))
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
    return quorix::DefaultApplicationProperties::getSettingsBaseFolder();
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
    if (crashesJucesReader (file) && keepUnreadableCopy().existsAsFile())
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
