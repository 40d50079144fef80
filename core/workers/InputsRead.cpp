#include "core/workers/InputsRead.h"

#include "core/jobs/ProcessingJob.h"
#include "engine/fs/OwnFileChanges.h"
#include "engine/fs/RenewedMount.h"
#include "engine/io/AudioFileSource.h"
#include "engine/io/TrackedFileInputStream.h"

namespace InputsRead
{
AudioFileSource* fileSourceOf (const ProcessingJob& job)
{
    return dynamic_cast<AudioFileSource*> (job.getSource());
}

/** The file the job's source measured as input, read through another descriptor of it;
    where the source read it through no tracked stream, the input opened by name (which
    the caller compares with what was measured). fromMeasured tells which. The stream
    tells why it did not open. */
std::unique_ptr<TrackedFileInputStream> openMeasuredFile (const AudioFileSource* source, const juce::File& input, bool& fromMeasured)
{
    const int fd = source != nullptr ? source->duplicateOpenedFile (input) : -1;
    fromMeasured = fd >= 0;
    return fromMeasured ? std::make_unique<TrackedFileInputStream> (input, fd) : std::make_unique<TrackedFileInputStream> (input);
}

/** Whether the input's version now is the one read seen through a share that reconnected
    (RenewedMount: a new device and inode, its size and times unchanged, where its folder's
    device changed too, which no other user can do). */
bool seenThroughARenewedMount (const juce::File& input, const FileVersion& read, const FileVersion& now)
{
    return now.sizeBytes == read.sizeBytes && now.modifiedNs == read.modifiedNs && now.changedNs == read.changedNs && RenewedMount::sameFile (input, read, now);
}

/** Whether the file at the input's path is still the one the job's source read: the same
    version but for the program's own steps (OwnFileChanges), or seenThroughARenewedMount. Not when the source did not open it, or the path holds nothing now. */
bool isTheFileRead (const AudioFileSource* source, const juce::File& input)
{
    const auto opened = source != nullptr ? source->getOpenedVersion (input) : std::nullopt;

    if (!opened.has_value())
        return false;

    if (OwnFileChanges::holdsWhatItHeldAt ([&input]
                                           { return FileVersion::of (input); },
                                           *opened))
        return true;

    const auto now = FileVersion::of (input);
    return now.has_value() && seenThroughARenewedMount (input, *opened, *now);
}

/** The first input that is known to have changed since the job's source opened it (another
    file renamed onto its path, or written to); empty when none is. An input the source did
    not open through a tracked stream counts as unchanged. */
juce::String changedInput (const AudioFileSource* source, const juce::StringArray& inputs)
{
    for (const auto& path : inputs)
    {
        const juce::File input (path);

        if (source != nullptr && source->getOpenedVersion (input).has_value() && !isTheFileRead (source, input))
            return input.getFileName();
    }

    return {};
}

/** The failure of a job whose input changed while it was read: the first input that is
    not the version its source opened (the first input where none is any more). */
FailedStep inputChangedStep (const AudioFileSource* source, const juce::StringArray& inputs)
{
    const auto changed = changedInput (source, inputs);
    juce::File input (inputs.isEmpty() ? juce::String() : inputs[0]);

    for (const auto& path : inputs)
        if (changed.isNotEmpty() && juce::File (path).getFileName() == changed)
            input = juce::File (path);

    return FailedStep::of (FailedStep::Step::inputChanged, input, 0);
}

/** Whether an input is the file its source opened (device and inode) but another version of
    it now: written to, cut, touched, or given another owner or mode since. */
bool anInputChangedInPlace (const AudioFileSource* source, const juce::StringArray& inputs)
{
    for (const auto& path : inputs)
    {
        const juce::File input (path);
        const auto opened = source != nullptr && juce::File::isAbsolutePath (path) ? source->getOpenedVersion (input) : std::nullopt;
        const auto now = opened.has_value() ? FileVersion::of (input) : std::nullopt;

        if (now.has_value() && now->device == opened->device && now->inode == opened->inode && !isTheFileRead (source, input))
            return true;
    }

    return false;
}

/** "take.wav: its modification time changed", for the first input changed in place. */
juce::String describeChangeInPlace (const AudioFileSource* source, const juce::StringArray& inputs)
{
    for (const auto& path : inputs)
    {
        const juce::File input (path);
        const auto opened = source != nullptr && juce::File::isAbsolutePath (path) ? source->getOpenedVersion (input) : std::nullopt;
        const auto now = opened.has_value() ? FileVersion::of (input) : std::nullopt;

        if (now.has_value() && *now != *opened)
            return input.getFileName() + ": " + now->describeChangeSince (*opened);
    }

    return {};
}

/** Whether another file than the one the job's source opened lies at an input's path now
    (another device or inode: a file renamed onto it). */
bool anInputReplaced (const AudioFileSource* source, const juce::StringArray& inputs)
{
    for (const auto& path : inputs)
    {
        const juce::File input (path);
        const auto opened = source != nullptr ? source->getOpenedVersion (input) : std::nullopt;
        const auto now = opened.has_value() ? FileVersion::of (input) : std::nullopt;

        if (now.has_value() && (now->device != opened->device || now->inode != opened->inode))
            return true;
    }

    return false;
}
} // namespace InputsRead
