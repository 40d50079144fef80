#include "app/reporter/CrashNote.h"

std::unique_ptr<juce::AlertWindow> createCrashNote (const juce::File& reportFolder)
{
    auto note = std::make_unique<juce::AlertWindow> ("Sonorell quit unexpectedly",
                                                     "A crash report was saved in " + reportFolder.getFullPathName() + ".",
                                                     juce::MessageBoxIconType::WarningIcon);
    note->addButton ("Open folder", 1, juce::KeyPress (juce::KeyPress::returnKey));
    note->addButton ("Close", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return note;
}

void showCrashNote (const juce::File& reportFolder)
{
    auto note = createCrashNote (reportFolder);

    if (note->runModalLoop() != 1)
        return;

    // The opener outlives this program; the folder path starts with "/", so it is never
    // taken for an option.
    juce::ChildProcess opener;
    opener.start (juce::StringArray{"xdg-open", reportFolder.getFullPathName()}, 0);
}
