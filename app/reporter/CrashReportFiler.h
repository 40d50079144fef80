#pragma once

#include "app/reporter/ReporterArguments.h"

/** Files a crash report: makes "<crash folder>/<crash time>_<pid>/" (the time as
    yyyy-mm-dd_hh-mm-ss from the "crashTime" annotation), moves every record of
    "<crash folder>/Pending" into it and writes "annotations.txt" (one "key: value" line
    per annotation) and "report.txt" (signal, address, thread and the call stack as
    "<module path>+0x<offset>", the offset counted from the module's load base, ready for
    addr2line). Thread: any.
    @param reportFolder  receives the folder made
    @returns an error when the folder or a file could not be written */
juce::Result fileCrashReport (const ReporterArguments& arguments, juce::File& reportFolder);

/** The folder-name form of an ISO 8601 time: "2025-01-31T14:05:09.123+01:00" gives
    "2025-01-31_14-05-09". @returns "" when the text does not start with such a time. */
juce::String folderTimeStamp (const juce::String& isoTime);
