#pragma once

#include "engine/fs/FailedStep.h"
#include "engine/fs/FileVersion.h"

#include <juce_core/juce_core.h>

#include <memory>

class AudioFileSource;
class ProcessingJob;
class TrackedFileInputStream;

/** Whether a job's inputs are still the files its source read: what the placement of its
    copies, the disposal of a watch input and a failed read each ask before they act on an
    input by its name. Thread: the worker holding the job. */
namespace InputsRead
{
/** The job's file source; null when it reads no file. */
AudioFileSource* fileSourceOf (const ProcessingJob& job);

/** The file the job's source measured as input, read through another descriptor of it;
    where the source read it through no tracked stream, the input opened by name (which
    the caller compares with what was measured). fromMeasured tells which. The stream
    tells why it did not open. */
std::unique_ptr<TrackedFileInputStream> openMeasuredFile (const AudioFileSource* source, const juce::File& input, bool& fromMeasured);

/** Whether the input's version now is the one read seen through a share that reconnected
    (RenewedMount: a new device and inode, its size and times unchanged, where its folder's
    device changed too, which no other user can do). */
bool seenThroughARenewedMount (const juce::File& input, const FileVersion& read, const FileVersion& now);

/** Whether the file at the input's path is still the one the job's source read: the same
    version but for the program's own steps (OwnFileChanges), or seenThroughARenewedMount. Not when the source did not open it, or the path holds nothing now. */
bool isTheFileRead (const AudioFileSource* source, const juce::File& input);

/** The first input that is known to have changed since the job's source opened it (another
    file renamed onto its path, or written to); empty when none is. An input the source did
    not open through a tracked stream counts as unchanged. */
juce::String changedInput (const AudioFileSource* source, const juce::StringArray& inputs);

/** The failure of a job whose input changed while it was read: the first input that is
    not the version its source opened (the first input where none is any more). */
FailedStep inputChangedStep (const AudioFileSource* source, const juce::StringArray& inputs);

/** Whether an input is the file its source opened (device and inode) but another version of
    it now: written to, cut, touched, or given another owner or mode since. */
bool anInputChangedInPlace (const AudioFileSource* source, const juce::StringArray& inputs);

/** "take.wav: its modification time changed", for the first input changed in place. */
juce::String describeChangeInPlace (const AudioFileSource* source, const juce::StringArray& inputs);

/** Whether another file than the one the job's source opened lies at an input's path now
    (another device or inode: a file renamed onto it). */
bool anInputReplaced (const AudioFileSource* source, const juce::StringArray& inputs);
} // namespace InputsRead
