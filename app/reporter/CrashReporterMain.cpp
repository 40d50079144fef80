// The crash-report program: started by the crash handler of Sonorell after a crash, it
// files the crash record with its annotations in a dated folder, prints that folder's
// path and, on a desktop, tells the user.

#include "app/reporter/CrashNote.h"
#include "app/reporter/CrashReportFiler.h"

#include <cstdlib>
#include <iostream>

int main (int argc, char** argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    ReporterArguments parsed;

    if (const auto result = parseReporterArguments (arguments, parsed); result.failed())
    {
        std::cerr << "CrashReporter: " << result.getErrorMessage() << "\n"
                  << "Usage: CrashReporter --dir=\"<crash folder>\" [--annotation=<key>=\"<value>\"]...\n";
        return 2;
    }

    juce::File reportFolder;

    if (const auto result = fileCrashReport (parsed, reportFolder); result.failed())
    {
        std::cerr << "CrashReporter: " << result.getErrorMessage() << "\n";
        return 1;
    }

    std::cout << reportFolder.getFullPathName() << std::endl;

    const char* display = std::getenv ("DISPLAY");

    if (display != nullptr && *display != 0)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        if (!showCrashNote (reportFolder))
            std::cerr << "CrashReporter: could not open " << reportFolder.getFullPathName() << " (xdg-open is missing or did not start)\n";
    }

    return 0;
}
