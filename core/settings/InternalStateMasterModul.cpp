#include "core/settings/InternalStateMasterModul.h"

#include "core/settings/ApplicationSettings.h"
#include "core/settings/SettingsFileWriter.h"
#include "core/settings/StoredFolders.h"
#include "toolkit/support/Utf8Text.h"

#include <cstring>
#include <utility>

namespace
{
/** The tree stored under the key, or null. A damaged file can hold text that is not UTF-8,
    which JUCE's XML parser reads past the end of; such text is no tree. */
std::unique_ptr<juce::XmlElement> readTree (const juce::PropertiesFile& file, const juce::String& key)
{
    const auto text = file.getValue (key);

    if (!quorix::Utf8Text::isWellFormed (text.toRawUTF8(), std::strlen (text.toRawUTF8())))
        return nullptr;

    return juce::parseXML (text);
}
} // namespace

InternalStateMasterModul::InternalStateMasterModul (ApplicationSettings* applicationSettings,
                                                    const juce::String& moduleName)
    : InternalStateModul (moduleName)
    , appSettings (applicationSettings)
{
    startTimer (saveIntervalMs);
}

InternalStateMasterModul::~InternalStateMasterModul()
{
    stopTimer();
}

void InternalStateMasterModul::stateChanged (const juce::String&)
{
    saveState();
}

bool InternalStateMasterModul::acceptLoadedState (const juce::XmlElement&)
{
    return true;
}

void InternalStateMasterModul::loadState()
{
    if (appSettings == nullptr)
        return;

    auto* userSettings = appSettings->getUserSettings();

    if (userSettings == nullptr)
        return;

    const juce::ScopedValueSetter<bool> restoring (treeLoading, true);

    auto tree = readTree (*userSettings, getName());

    if (tree == nullptr || !acceptLoadedState (*tree))
    {
        // A file we cannot use (unreadable, truncated, or without a usable tree) is still
        // the user's: keep it before the current state replaces it.
        if (userSettings->getFile().existsAsFile())
            appSettings->keepUnreadableCopy();

        writeTree();
        tree = readTree (*userSettings, getName());
    }

    if (tree != nullptr)
    {
        if (const auto unusable = StoredFolders::replaceUnusable (*tree); !unusable.isEmpty())
            tellUser (unusable.joinIntoString ("\n"));

        restoreTree (*tree);
    }

    treeLoaded = true;

    if (std::exchange (treeSaveHeld, false))
        writeTree();
}

void InternalStateMasterModul::saveState()
{
    // Until the tree is fully restored, a save would write defaults or a half-restored
    // tree over the stored one; hold it until loadState has finished.
    if (treeLoading || !treeLoaded)
    {
        treeSaveHeld = true;
        return;
    }

    writeTree();
}

void InternalStateMasterModul::timerCallback()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        if (app->isInitialising())
            return;

    if (treeLoaded && !treeLoading)
        writeTree();
}

void InternalStateMasterModul::writeTree()
{
    if (appSettings == nullptr)
        return;

    auto* userSettings = appSettings->getUserSettings();

    if (userSettings == nullptr)
        return;

    juce::XmlElement tree (getName());
    storeTree (tree);

    // A folder written as another one would be used as that folder at the next start.
    if (const auto replaced = StoredFolders::replaceUnusable (tree).joinIntoString ("\n"); replaced.isNotEmpty())
        if (replaced != std::exchange (lastFoldersReplaced, replaced))
            tellUser (replaced);

    userSettings->setValue (getName(), &tree);

    // The file saves itself at each change and says only whether it could; what is still
    // unsaved (now or from an earlier change) is written again here, with its cause.
    if (!userSettings->needsToBeSaved())
        return;

    const auto written = SettingsFileWriter::write (*userSettings);

    if (written.wasOk())
    {
        userSettings->setNeedsToBeSaved (false);
        lastSaveFailure.clear();
        return;
    }

    if (written.getErrorMessage() != std::exchange (lastSaveFailure, written.getErrorMessage()))
        tellUser (written.getErrorMessage());
}

void InternalStateMasterModul::tellUser (const juce::String& text)
{
    juce::Logger::writeToLog (text);

    if (problemReporter)
        problemReporter (text);
}
