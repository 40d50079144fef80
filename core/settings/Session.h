#pragma once

#include "engine/state/InternalStateModul.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Core;

/** The state module "Session": whenever the settings tree is stored, its element receives
    the job list (one child "job<k>" per job the user imported; watch-folder jobs are
    never stored). Restoring does not read the jobs back: every start begins with an
    empty job list.

    Thread: message thread, as every state module. */
class Session : public InternalStateModul
{
public:
    static constexpr const char* moduleName = "Session";

    /** @param core        whose jobs are stored; must outlive the module
        @param mainWindow  the main window (not owned; null allowed; not used to store) */
    Session (Core& core, juce::Component* mainWindow);

    /** Does nothing: a stored session is not loaded at start. */
    void restoreState (const juce::XmlElement& element) override;

    /** Writes the jobs into element (ThreadedSessionStorer, run on this thread). */
    void storeState (juce::XmlElement& element) override;

    /** For a tree saved as text: the jobs are left out of element and written as its
        children's text (SessionText), the same text the elements of storeState give. */
    TextChildren storeStateForText (juce::XmlElement& element) override;

private:
    Core& core;
    juce::Component* mainWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Session)
};
