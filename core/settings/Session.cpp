#include "core/settings/Session.h"

#include "core/Core.h"
#include "core/settings/SessionText.h"
#include "core/settings/ThreadedSessionStorer.h"

#include <memory>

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

InternalStateModul::TextChildren Session::storeStateForText (juce::XmlElement&)
{
    auto jobs = std::make_shared<const SessionText> (core.getJobList());
    const auto count = jobs->getNumJobs();
    const auto bytes = jobs->getEstimatedBytes();
    return {count, 0, bytes, [jobs] (juce::OutputStream& out)
            { jobs->write (out); }};
}
