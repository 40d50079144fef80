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

bool ApplicationStateRoot::acceptLoadedState (const juce::XmlElement& loaded)
{
    return loaded.hasAttribute (versionKey) && loaded.getStringAttribute (versionKey) == version;
}
} // namespace sonorell
