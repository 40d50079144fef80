#pragma once

#include "toolkit/support/ProgramLauncher.h"

#include <memory>

namespace quorix
{
/** Shows the file in the desktop's file manager (the desktop's opener, openOnDesktop, on the
    file's folder), since Linux desktops have no open-with dialog.
    @returns false when the opener could not be started. Thread: any. */
bool showOpenWithDialog (const juce::File& file);
bool showOpenWithDialog (const juce::File& file, ProgramLauncher& launcher);

/** Starts a program on the file, its command line written as a template.

    The template is split into arguments first (blanks separate, double-quoted parts stay
    together, the enclosing quotes are dropped); then "\"%s\"" or "%s" inside an argument is
    replaced by the file's full path, which thus stays one argument whatever it holds. A
    template without "%s" is the program itself, the path its one argument.

    The program must exist: a path (absolute, or relative to the working folder when it
    holds a "/") to an executable file, or a name found as an executable file on PATH.
    When the template is empty, the program is missing or does not start, nothing is
    started, the file is shown as by showOpenWithDialog and the result is null.
    @returns the started process, owned by the caller. Thread: any. */
std::unique_ptr<juce::ChildProcess> openWith (const juce::String& command, const juce::File& file);
std::unique_ptr<juce::ChildProcess> openWith (const juce::String& command, const juce::File& file,
                                              ProgramLauncher& launcher);

/** The argument list that openWith starts for command and path (empty for an empty command). */
juce::StringArray buildOpenWithArguments (const juce::String& command, const juce::String& path);
} // namespace quorix
