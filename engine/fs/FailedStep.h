#pragma once

#include <juce_core/juce_core.h>

/** A step of reading or placing a job's files that failed for a cause outside the input's
    own content: what the step did, the file or folder it acted on and the system's error
    number. A job keeps the first one with its failure (ProcessingJob::noteFailure), so that
    a cause can be told once: two failures are the same cause when their step, folder and
    error number agree (isSameCause), since the file names differ from try to try (a new pass
    file, a new staging copy).

    Thread: a plain value; copy freely. */
struct FailedStep
{
    /** What was being done. */
    enum class Step
    {
        none,        ///< nothing failed
        read,        ///< reading a file (an input on a share, a file being copied)
        write,       ///< writing a pass file
        copy,        ///< copying a file beside its output
        move,        ///< renaming a finished file onto its output name
        sync,        ///< putting a file or a folder's entries on the disk
        makeFolder,  ///< making an output folder
        inputChanged ///< reading an input that changed meanwhile (its size, times, owner or mode): a new
                     ///< version, taken again once it stays unchanged; path is the input
    };

    Step step = Step::none;

    /** The file or folder the step acted on (for a copy or move, the output it was for). */
    juce::String path;

    /** The system's error number (errno); 0 when the step gave none. */
    int errorNumber = 0;

    /** The disk refuses the name of path (nameRefusedBy); told as such and never retried,
        since the same name fails the same way on every try. */
    bool nameRefused = false;

    /** The step acted on the folder path itself (a sync of its entries), not on a file in it. */
    bool folderStep = false;

    /** Whether a step failed. */
    bool failed() const noexcept { return step != Step::none; }

    /** The folder the step acted in: path's parent, or path itself for makeFolder and for
        a sync of a folder (folderStep). */
    juce::File getFolder() const;

    /** Whether both failed in the same step, in the same folder, with the same error
        number: one cause, to be told once. */
    bool isSameCause (const FailedStep& other) const;

    /** The text of a refused name: "the disk of <folder> does not accept this name (too
        long, or characters such as : ? * \" < > | or a trailing dot or space)". */
    static juce::String refusedNameText (const juce::File& folder);

    /** Whether the error number that an attempt to make or rename onto file gave means that
        the disk refuses the file's name: EINVAL, ENOENT or ENAMETOOLONG while a plain name
        can be made in the same folder at that moment (one hidden file is made and deleted
        there to see it). Thread: any; blocks on the file system. */
    static bool nameRefusedBy (const juce::File& file, int errorNumber);

    /** Whether the system, not the file, refused: the process or the machine ran out of
        descriptors or buffers (EMFILE, ENFILE, ENOBUFS), a share's connection dropped or went
        stale (ENOTCONN, ECONNABORTED, ESTALE), or a resource is busy for now (EAGAIN). Such a
        failure lies outside the input: the step is kept and tried again, as for a full disk.
        The one place that tells these causes apart. Thread: any. */
    static bool isRefusalOfTheSystem (int errorNumber) noexcept;

    /** A failure of the step on the path with the error number. */
    static FailedStep of (Step step, const juce::File& file, int errorNumber);
};
