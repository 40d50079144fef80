#include "app/reporter/CrashNote.h"

#include "toolkit/support/DesktopOpener.h"

std::unique_ptr<juce::AlertWindow> createCrashNote (const juce::File& reportFolder)
{
    auto note = std::make_unique<juce::AlertWindow> ("Sonorell quit unexpectedly",
                                                     "A crash report was saved in " + reportFolder.getFullPathName() + ".",
                                                     juce::MessageBoxIconType::WarningIcon);
    note->addButton ("Open folder", 1, juce::KeyPress (juce::KeyPress::returnKey));
    note->addButton ("Close", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return note;
}

bool showCrashNote (const juce::File& reportFolder)
{
    auto note = createCrashNote (reportFolder);

    if (note->runModalLoop() != 1)
        return true;

    // The opener outlives this object and the program: nothing waits for it.
    quorix::SystemDesktopOpener opener;
    return opener.openFolder (reportFolder);
}
