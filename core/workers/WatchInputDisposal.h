#pragma once

#include "core/jobs/ProcessingJob.h"
#include "core/workers/JobFailure.h"
#include "engine/fs/FileVersion.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class InputWriters;

/** What becomes of a watch folder's input once its job placed its outputs and reports, or
    ended without them: deleted, or kept where it is, recorded as processed (KeptInputs).

    Deleted only once the outputs' folders are synced to the disk, never when an output is
    an input, and only while its name holds the version the job read (renamed aside,
    compared, then deleted, or renamed back), through the input folder known for the run or
    the one the job read it from; one that a writer still holds open, one changed in place
    or replaced since, stays. A cut take, a take whose data could not be read, one whose
    verdict left it without an output (silence, too short, never complied), and one that
    this user may not delete for a cause the user can mend (an immutable file, a folder not
    writable, another owner's file in a sticky folder) stay, kept as processed, and the
    last two are told once (takeNotes).

    One object per finished watch job, made by the worker that holds it, on its thread. */
class WatchInputDisposal
{
public:
    /** The inputs read as these versions whose data failed. */
    using DamagedInputs = std::vector<std::pair<juce::File, FileVersion>>;

    /** writers: the writers of the job's input folder, registered at its start (null: asked
        of the folder now); cut: an input's container promised more than it holds. */
    WatchInputDisposal (ProcessingJob& job, std::shared_ptr<InputWriters> writers, bool cut);

    /** Keeps the damaged inputs, then deletes the inputs where written (outputs: the ones
        placed) or keeps those judged without an output (missingReason) where not.
        @returns none, or why the job fails now (with takeBackOutputs where its outputs must
                 go back for a retry). */
    std::optional<JobFailure> dispose (bool written, const juce::StringArray& outputs, MissingOutput missingReason,
                                       const DamagedInputs& damagedInputs);

    /** What the user is told of the inputs that stay though the job is done, one text per
        input, and forgets them. */
    juce::StringArray takeNotes() { return std::exchange (notes, {}); }

private:
    std::optional<JobFailure> deleteInputs (const juce::StringArray& outputs);
    void keepInputsJudged (MissingOutput missingReason);
    bool mayDeleteInputRead (const juce::File& input, const FileVersion& opened) const;
    void keepInput (const juce::File& input, const FileVersion& read, const juce::String& note, const juce::String& judgement = {});

    ProcessingJob& job;
    std::shared_ptr<InputWriters> inputWriters;
    bool inputCut;
    juce::StringArray notes;
};
