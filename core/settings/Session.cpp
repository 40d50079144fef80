#include "core/settings/Session.h"

#include "core/Core.h"
#include "core/settings/ThreadedSessionStorer.h"

Session::Session (Core& coreToStore, juce::Component* window)
    : InternalStateModul (moduleName)
    , core (coreToStore)
    , mainWindow (window)
{
}

void Session::restoreState (const juce::XmlElement&)
{
}

void Session::storeState (juce::XmlElement& element)
{
    ThreadedSessionStorer (core.getJobList(), element).run();
}
