#pragma once

#include <juce_core/juce_core.h>

/** Writes a report file whole or not at all: the bytes go into a hidden staging file beside
    the report's name (named as the outputs' staging copies, so that a start after a run that
    died removes it), are synced to disk, and the file is then moved onto the name. A program
    that collects reports from a folder never reads one half written, and a failure leaves
    nothing behind.

    Thread: any; blocks on the file system. */
class ReportFileWriter
{
public:
    enum class Outcome
    {
        written,
        nameTaken, ///< without replaceExisting, a file had the name: nothing written
        failed
    };

    struct Result
    {
        Outcome outcome = Outcome::failed;
        juce::String error; ///< for failed: what failed and the system's cause
    };

    /** Writes the bytes to target, creating its folder when needed. With replaceExisting a
        file at target is replaced in one step, unless this batch placed it (PlacedFiles);
        without, nothing there is ever replaced. folderDescriptor, when not -1, is target's
        folder held open (HeldFolders): the file is looked at, made and moved through it, and
        the folder is never opened by its name.
        @returns written; nameTaken; or failed with the error: the folder's or the file's
                 creation error ("Not a directory", "Permission denied", ...), or
                 writeFailureText and the cause ("... No space left on device") when
                 writing, syncing or moving the file failed. */
    static Result write (const juce::File& target, const void* data, size_t numBytes, bool replaceExisting,
                         const juce::String& writeFailureText, int folderDescriptor = -1);

    /** The system's text for an error number ("No space left on device"). */
    static juce::String describeError (int errorNumber);
};
