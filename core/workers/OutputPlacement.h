#pragma once

#include "core/workers/JobFailure.h"
#include "engine/formats/riff/ContainerLayout.h"
#include "engine/fs/FailedStep.h"
#include "engine/fs/FileVersion.h"
#include "engine/naming/AudioFileLocationSet.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AudioFileSource;
class HeldFolders;
class ProcessingJob;
class TrackedFileInputStream;

/** How a job's inputs become its copied outputs. A copy is the input byte for byte, unless
    the input's header and data disagree (a WAV or AIFF file cut short, a stream written to
    a pipe with sizes of 0xFFFFFFFF, a count past its chunk): such a copy would stand as a
    damaged file under a final name, so the input's checked file is written instead, a
    well-formed file of the audio the job measured.

    A copy is made of the file the job measured: read through another descriptor of the
    file its source opened, never by the input's name, which another file may have been
    renamed onto since. That file's version is compared with the measured one before and
    after the copy (==: any change of size, times, device or inode, whatever its link count
    did), so a file written to in place is not published either, not even one whose times
    were set back and that was given another name to account for its change time. */
struct InputCopies
{
    juce::String refusal;                                      ///< why no copy may be made; empty when it may
    juce::Array<juce::int64> sizes;                            ///< the size of each copy, in bytes
    std::vector<std::pair<juce::File, ContainerLayout>> fixed; ///< inputs written as their checked file

    /** Writes the copy of one input: its checked file where it has one, else its bytes, from
        the file source measured (see above; opened by name only where source read it through
        no tracked stream). In a batch the input's name must still hold that file when the
        copy is done: a file renamed onto it fails the copy, "<name> is not the file read any
        more". In the watch folder too, a file renamed onto the name changed the change
        time of the file measured: the copy fails, and what has the name stays for the
        watch folder to take as a new file.
        @returns ok, or why the copy is not whole (the system's words for a file error, whose
                 step and error number go to failure where known). */
    juce::Result write (const juce::File& input, const juce::File& copy, FailedStep* failure, const AudioFileSource* source, bool watchInput) const;

private:
    juce::Result writeFrom (TrackedFileInputStream& stream, const juce::File& input, const juce::File& copy, FailedStep* failure) const;
    static bool isAtItsName (const juce::File& input, const FileVersion& measured);
    static juce::Result wholeCopy (const juce::Result& written, const juce::File& input, const juce::File& copy, juce::int64 expectedBytes);
};

/** Puts a job's outputs in place: the copies of its inputs (InputCopies) or its finished
    pass files, under its output names, never over another job's input (isOtherInput).
    Where the output goes into the watch output, nothing there is replaced and the outputs
    take the first number free for all of their names (ProcessingJob::claimWatchFolderNames);
    elsewhere an earlier file may be replaced, but none that this batch placed (PlacedFiles:
    on a disk that ignores case, another spelling is the same name), and the outputs take
    the next number free. The files are placed on a copy of the job's locations, so that
    nobody who reads the job's own waits for a long copy, through the folders the job holds
    (its HeldFolders), and only a placement that succeeded sets the job's output path.

    One object per placement, made by the worker that holds the job, on its thread. The
    static functions act on a job's placed files later: its folders synced before its watch
    inputs go, its outputs taken back when a later step fails outside its input. */
class OutputPlacement
{
public:
    /** Whether a file is an input of another job (WorkerListener::isInputOfAnotherJob). */
    using IsOtherInput = AudioFileLocationSet::IsOtherInput;

    OutputPlacement (ProcessingJob& job, IsOtherInput isOtherInput);

    /** Whether every copy of the inputs would be the input itself: a failing input scanned in
        the non_compliant folder its copy goes to is that copy already. */
    bool copiesAreTheInputs() const;

    /** Places the copies of the inputs as copies plans them (copyInputs), or the pass files
        (their writers closed). A written output is named ".wav", a copy takes the input's
        extension.
        @returns none when every output is in place; else why the job fails. */
    std::optional<JobFailure> place (bool copyInputs, std::shared_ptr<const InputCopies> copies);

    /** After place(): whether every output of the job is the file placed, with the size
        written (looked at through its folder's handle).
        @returns none when they are; else the failure, outside the input. */
    std::optional<JobFailure> checkPlaced() const;

    /** Puts the entries of the folders holding the files on the disk, through the handles held
        of them. @returns ok, or the first failure, naming the folder (its step in failure). */
    static juce::Result syncFoldersOf (const juce::StringArray& files, const HeldFolders& held, FailedStep& failure);

    /** Deletes the outputs a watch-folder job placed before a later step failed outside its
        input (the retry takes their number): through the folder's handle, and only while
        the name holds the file placed. Nothing for another job, or a failure of the input. */
    static void takeBackWatchOutputs (ProcessingJob& job, const juce::StringArray& outputs);

private:
    juce::Result writeIntoWatchOutput (AudioFileLocationSet& locations, bool copyInputs, const AudioFileLocationSet::CopyWriter& writeCopy);
    juce::Result writeBesideThisBatchsFiles (AudioFileLocationSet& locations, bool copyInputs, bool& nameTaken,
                                             const AudioFileLocationSet::CopyWriter& writeCopy);

    ProcessingJob& job;
    IsOtherInput isOtherInput;
    std::shared_ptr<HeldFolders> heldFolders;
    juce::Array<juce::int64> expectedSizes;
};
