#include "app/shell/ApplicationStateRoot.h"

namespace sonorell
{
ApplicationStateRoot::ApplicationStateRoot (ApplicationSettings* settings, const juce::String& applicationVersion)
    : InternalStateMasterModul (settings, rootName)
    , version (applicationVersion)
{
}

void ApplicationStateRoot::restoreState (const juce::XmlElement& element)
{
    const auto windowState = element.getStringAttribute (windowStateKey);

    if (windowState.isNotEmpty() && mainWindow != nullptr)
        mainWindow->restoreWindowStateFromString (windowState);
}

void ApplicationStateRoot::storeState (juce::XmlElement& element)
{
    if (mainWindow != nullptr)
        element.setAttribute (windowStateKey, mainWindow->getWindowStateAsString());

    element.setAttribute (versionKey, version);
}

juce::String ApplicationStateRoot::getReleaseVersion (const juce::String& versionText)
{
    return versionText.upToFirstOccurrenceOf ("+", false, false);
}

bool ApplicationStateRoot::acceptLoadedState (const juce::XmlElement& loaded)
{
    // The text after "+" names the commit: builds of one release read each other's
    // settings, so that an update within a release keeps them.
    return loaded.hasAttribute (versionKey) && getReleaseVersion (loaded.getStringAttribute (versionKey)) == getReleaseVersion (version);
}
} // namespace sonorell
