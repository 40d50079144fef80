#include "toolkit/support/DesktopOpener.h"

namespace quorix
{
bool openOnDesktop (const juce::String& target, ProgramLauncher& launcher, const juce::String& program)
{
    if (target.isEmpty() || target.startsWithChar ('-'))
        return false;

    // The target is one argument of its own: no character of it reaches a shell.
    return launcher.startDetached ({program, target});
}

SystemDesktopOpener::SystemDesktopOpener (juce::String programToRun)
    : openerProgram (std::move (programToRun))
{
}

SystemDesktopOpener::~SystemDesktopOpener() = default;

bool SystemDesktopOpener::openDocument (const juce::File& document)
{
    return document.existsAsFile() && openOnDesktop (document.getFullPathName(), launcher, openerProgram);
}

bool SystemDesktopOpener::openUrl (const juce::String& address)
{
    return openOnDesktop (address.trim(), launcher, openerProgram);
}

bool SystemDesktopOpener::openFolder (const juce::File& folder)
{
    return folder.isDirectory() && openOnDesktop (folder.getFullPathName(), launcher, openerProgram);
}

bool SystemDesktopOpener::waitForStartedOpeners (int timeoutMs) { return launcher.waitForDetached (timeoutMs); }

SystemDesktopOpener& SystemDesktopOpener::getInstance()
{
    static SystemDesktopOpener instance;
    return instance;
}

juce::String SystemDesktopOpener::findOnPath (const juce::String& program) { return findProgram (program); }
} // namespace quorix
