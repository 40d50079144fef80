/*
 * Tells whether a job's input files are still the ones its audio source opened, by comparing the
 * version recorded at opening with the one at the path now. isTheFileRead is the central test and
 * accepts differences that OwnFileChanges or RenewedMount account for. The functions that walk a
 * list of paths report a changed, replaced or in-place altered input; for them a null source, or a
 * path without an opened version, counts as no change.
 */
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
    // Null for a source of another type, which the functions below accept.
    return dynamic_cast<AudioFileSource*> (job.getSource());
}

std::unique_ptr<TrackedFileInputStream> openMeasuredFile (const AudioFileSource* source, const juce::File& input, bool& fromMeasured)
{
    // A negative descriptor means there is none to share: the input is then opened by its path,
    // which may lead to another file by now, and fromMeasured tells the caller which it was.
    const int fd = source != nullptr ? source->duplicateOpenedFile (input) : -1;
    fromMeasured = fd >= 0;
    return fromMeasured ? std::make_unique<TrackedFileInputStream> (input, fd) : std::make_unique<TrackedFileInputStream> (input);
}

bool seenThroughARenewedMount (const juce::File& input, const FileVersion& read, const FileVersion& now)
{
    return now.sizeBytes == read.sizeBytes && now.modifiedNs == read.modifiedNs && now.changedNs == read.changedNs && RenewedMount::sameFile (input, read, now);
}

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

juce::String changedInput (const AudioFileSource* source, const juce::StringArray& inputs)
{
    for (const auto& path : inputs)
    {
        const juce::File input (path);

        // isTheFileRead is false for a path never opened too, so the opened version is asked for
        // first; otherwise such a path would be named as changed.
        if (source != nullptr && source->getOpenedVersion (input).has_value() && !isTheFileRead (source, input))
            return input.getFileName();
    }

    return {};
}

FailedStep inputChangedStep (const AudioFileSource* source, const juce::StringArray& inputs)
{
    const auto changed = changedInput (source, inputs);
    juce::File input (inputs.isEmpty() ? juce::String() : inputs[0]);

    // changedInput gives only a file name, so the path is looked up again; with nothing changed
    // the first input stays, or an empty file for an empty list.
    for (const auto& path : inputs)
        if (changed.isNotEmpty() && juce::File (path).getFileName() == changed)
            input = juce::File (path);

    return FailedStep::of (FailedStep::Step::inputChanged, input, 0);
}

bool anInputChangedInPlace (const AudioFileSource* source, const juce::StringArray& inputs)
{
    for (const auto& path : inputs)
    {
        const juce::File input (path);
        const auto opened = source != nullptr && juce::File::isAbsolutePath (path) ? source->getOpenedVersion (input) : std::nullopt;
        const auto now = opened.has_value() ? FileVersion::of (input) : std::nullopt;

        // The same device and inode mean the same file rather than a swapped one: opened as inode
        // 12 and now inode 15 is left to anInputReplaced. A file that is gone has no version to
        // compare and is passed over.
        if (now.has_value() && now->device == opened->device && now->inode == opened->inode && !isTheFileRead (source, input))
            return true;
    }

    return false;
}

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

bool anInputReplaced (const AudioFileSource* source, const juce::StringArray& inputs)
{
    for (const auto& path : inputs)
    {
        const juce::File input (path);
        const auto opened = source != nullptr ? source->getOpenedVersion (input) : std::nullopt;
        const auto now = opened.has_value() ? FileVersion::of (input) : std::nullopt;

        // Inode numbers repeat between devices, so a difference in either number is enough.
        if (now.has_value() && (now->device != opened->device || now->inode != opened->inode))
            return true;
    }

    return false;
}
} // namespace InputsRead
