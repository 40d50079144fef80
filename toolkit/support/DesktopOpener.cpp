#include "toolkit/support/DesktopOpener.h"

#include "toolkit/components/OpenWith.h"

#include <unistd.h>

namespace quorix
{
bool SystemDesktopOpener::openDocument (const juce::File& document)
{
    return document.existsAsFile() && open (document.getFullPathName());
}

bool SystemDesktopOpener::openUrl (const juce::String& address)
{
    return open (address.trim());
}

bool SystemDesktopOpener::open (const juce::String& target)
{
    if (target.isEmpty() || target.startsWithChar ('-'))
        return false;

    const auto program = findOnPath ("xdg-open");
    if (program.isEmpty())
        return false;

    return SystemProgramLauncher::getInstance().startDetached ({program, target});
}

SystemDesktopOpener& SystemDesktopOpener::getInstance()
{
    static SystemDesktopOpener instance;
    return instance;
}

juce::String SystemDesktopOpener::findOnPath (const juce::String& program)
{
    juce::StringArray folders;
    folders.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    for (const auto& folder : folders)
    {
        if (!juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (program);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName();
    }
    return {};
}
} // namespace quorix
