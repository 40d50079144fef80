#include "toolkit/components/OpenWith.h"

#include <unistd.h>

namespace quorix
{
namespace
{
    const char* const placeholder = "%s";
    const char* const quotedPlaceholder = "\"%s\"";

    bool isExecutableFile (const juce::File& file)
    {
        return file.existsAsFile() && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
    }

    /** True when program names an executable file: a path when it holds a "/", else a name
        looked up on PATH as the system would. */
    bool programExists (const juce::String& program)
    {
        if (program.isEmpty())
            return false;

        if (program.containsChar ('/'))
            return isExecutableFile (juce::File::getCurrentWorkingDirectory().getChildFile (program));

        juce::StringArray folders;
        folders.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

        for (auto& folder : folders)
            if (juce::File::isAbsolutePath (folder) && isExecutableFile (juce::File (folder).getChildFile (program)))
                return true;

        return false;
    }

    /** A whole argument written in double quotes loses them; quotes inside an argument
    (--file="%s") stay for the placeholder rule. */
    juce::String stripEnclosingQuotes (const juce::String& argument)
    {
        if (argument.length() >= 2 && argument.startsWithChar ('"') && argument.endsWithChar ('"'))
            return argument.substring (1, argument.length() - 1);

        return argument;
    }
} // namespace

std::unique_ptr<juce::ChildProcess> SystemProgramLauncher::start (const juce::StringArray& arguments)
{
    auto process = std::make_unique<juce::ChildProcess>();

    if (!process->start (arguments, 0))
        return {};

    return process;
}

bool SystemProgramLauncher::startDetached (const juce::StringArray& arguments)
{
    const std::lock_guard<std::mutex> guard (lock);

    // isRunning() collects an ended child, so none is left behind as a zombie.
    for (int i = detached.size(); --i >= 0;)
        if (!detached.getUnchecked (i)->isRunning())
            detached.remove (i);

    auto process = start (arguments);

    if (process == nullptr)
        return false;

    detached.add (process.release());
    return true;
}

SystemProgramLauncher& SystemProgramLauncher::getInstance()
{
    static SystemProgramLauncher instance;
    return instance;
}

juce::StringArray buildOpenWithArguments (const juce::String& command, const juce::String& path)
{
    if (command.isEmpty())
        return {};

    if (!command.contains (placeholder))
        return {command, path};

    juce::StringArray arguments;
    arguments.addTokens (command, " \t", "\"");
    arguments.removeEmptyStrings();

    for (auto& argument : arguments)
    {
        argument = stripEnclosingQuotes (argument);

        if (argument.contains (quotedPlaceholder))
            argument = argument.replace (quotedPlaceholder, path);
        else
            argument = argument.replace (placeholder, path);
    }

    return arguments;
}

void showOpenWithDialog (const juce::File& file, ProgramLauncher& launcher)
{
    // The folder is one argument of its own: no character of it reaches a shell.
    launcher.startDetached ({"xdg-open", file.getParentDirectory().getFullPathName()});
}

void showOpenWithDialog (const juce::File& file) { showOpenWithDialog (file, SystemProgramLauncher::getInstance()); }

std::unique_ptr<juce::ChildProcess> openWith (const juce::String& command, const juce::File& file,
                                              ProgramLauncher& launcher)
{
    const auto arguments = buildOpenWithArguments (command, file.getFullPathName());

    // A missing program would still "start" (the child fails only after the fork), so it is
    // looked for first.
    if (!arguments.isEmpty() && programExists (arguments[0]))
        if (auto process = launcher.start (arguments))
            return process;

    showOpenWithDialog (file, launcher);
    return {};
}

std::unique_ptr<juce::ChildProcess> openWith (const juce::String& command, const juce::File& file)
{
    return openWith (command, file, SystemProgramLauncher::getInstance());
}
} // namespace quorix
