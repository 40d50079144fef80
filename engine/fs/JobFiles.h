#pragma once

#include <juce_core/juce_core.h>

/** The disk side of the files a job's names lead to (AudioFileLocationSet computes the names):
    its pass files made new in the system's temporary folder and removed again, its inputs
    deleted once the job may, and whether a folder it names is there (its output folder, to
    be shown; the folder holding every input, IOProvider's root folder).

    Thread: any. Each call blocks on the file system. */
namespace JobFiles
{
/** A pass file made for a run. */
struct PassFile
{
    juce::String path;   ///< always a name of this process's (StagingFileName), made or not
    int descriptor = -1; ///< open for writing, the caller's to close; -1 when none was made or kept open
};

/** Makes a new, empty pass file in the system's temporary folder under StagingFileName's
    next pass-file name (NewFile: a name anything has already is passed over). Where none can
    be made, a fresh name is still given, so that the pass that opens it says why. With
    keepOpen the file is handed over open, so that no pass need open it by its name; without,
    it is closed here. */
PassFile createPassFile (bool keepOpen);

/** Removes a pass file of this process; a path that is not absolute, or a file that is gone
    already, is passed over. */
void removePassFile (const juce::String& path);

/** Deletes an input file. @returns whether it was deleted (false for a default File). */
bool deleteInput (const juce::File& input);

/** Whether a folder is at the path, a link at its name followed (as stat does). */
bool isFolder (const juce::File& folder);
} // namespace JobFiles
