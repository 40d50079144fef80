#include "toolkit/components/OpenWith.h"

#include "toolkit/support/DesktopOpener.h"

namespace quorix
{
namespace
{
    const char* const placeholder = "%s";
    const char* const quotedPlaceholder = "\"%s\"";

    /** A whole argument written in double quotes loses them; quotes inside an argument
    (--file="%s") stay for the placeholder rule. */
    juce::String stripEnclosingQuotes (const juce::String& argument)
    {
        if (argument.length() >= 2 && argument.startsWithChar ('"') && argument.endsWithChar ('"'))
            return argument.substring (1, argument.length() - 1);

        return argument;
    }
} // namespace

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

bool showOpenWithDialog (const juce::File& file, ProgramLauncher& launcher)
{
    return openOnDesktop (file.getParentDirectory().getFullPathName(), launcher);
}

bool showOpenWithDialog (const juce::File& file) { return showOpenWithDialog (file, SystemProgramLauncher::getInstance()); }

std::unique_ptr<juce::ChildProcess> openWith (const juce::String& command, const juce::File& file,
                                              ProgramLauncher& launcher)
{
    const auto arguments = buildOpenWithArguments (command, file.getFullPathName());

    // Looked for here as well as by the system launcher, so that any launcher falls back to
    // showing the file when the program is missing.
    if (!arguments.isEmpty() && findProgram (arguments[0]).isNotEmpty())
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
