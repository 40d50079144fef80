#pragma once

#include "ui/preferences/CustomPreferencesPanel.h"

namespace sonorell
{
/** The page under the tab "Scan & Normalize". It holds no settings yet: the panel gives it
    its tab and its place in validating and saving, so its settings can be added here
    without touching the panel. Thread: message thread. */
class ProcessingPage : public CustomPreferencesPanel::SaveAndCancelableComponent
{
public:
    /** core may be null. */
    explicit ProcessingPage (Core* core);

private:
    Core* core;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessingPage)
};
} // namespace sonorell
