#include "core/settings/InternalStateMasterModul.h"

#include "core/settings/ApplicationSettings.h"

#include <utility>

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

    auto tree = userSettings->getXmlValue (getName());

    if (tree == nullptr || !acceptLoadedState (*tree))
    {
        // A file we cannot use (unreadable, truncated, or without a usable tree) is still
        // the user's: keep it before the current state replaces it.
        if (userSettings->getFile().existsAsFile())
            appSettings->keepUnreadableCopy();

        writeTree();
        tree = userSettings->getXmlValue (getName());
    }

    if (tree != nullptr)
        restoreTree (*tree);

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
    userSettings->setValue (getName(), &tree);
}
