#include "core/watch/WatchScanner.h"

#include "core/watch/KeptInputs.h"
#include "engine/formats/ContainerLength.h"
#include "engine/fs/MountTable.h"
#include "engine/fs/NameStatus.h"
#include "engine/fs/RenewedMount.h"
#include "engine/naming/ControlCharacters.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
/** The file's version read past any cache of its file system (a share's client asks the
    server); nothing when it is gone. */
std::optional<FileVersion> freshVersionOf (const juce::File& file)
{
    struct statx status;
    if (!NameStatus::of (file, status, NameStatus::Links::followed, STATX_BASIC_STATS, AT_STATX_FORCE_SYNC))
        return std::nullopt;

    return FileVersion::of (status);
}

/** "60 s", "1.5 s": the longer wait in a message. */
juce::String describeWait (int milliseconds)
{
    return milliseconds % 1000 == 0 ? juce::String (milliseconds / 1000) + " s" : juce::String (milliseconds / 1000.0, 1) + " s";
}

bool isOnLocalFileSystem (const juce::File& folder)
{
    const auto mount = MountTable::read().mountOf (folder);
    return mount.has_value() && MountTable::isLocalFileSystemType (mount->fsType);
}
} // namespace

WatchScanner::WatchScanner (const juce::File& folderToList, int incompleteSettleMs, std::shared_ptr<InputWriters> writersToAsk,
                            const juce::File& watchOutputFolder)
    : folder (folderToList)
    , outputFolder (watchOutputFolder)
    , settleMs (incompleteSettleMs)
    , writers (writersToAsk != nullptr ? std::move (writersToAsk) : std::make_shared<InputWriters> (folderToList, isOnLocalFileSystem (folderToList)))
{
}

WatchScanner::Scan WatchScanner::next (juce::int64 nowMs, FolderListing::Cost* cost)
{
    auto listing = FolderListing::read (folder, cost);
    Scan scan;
    scan.pathsNotUtf8 = std::move (listing.pathsNotUtf8);
    scan.complete = listing.complete;
    scan.folderError = listing.folderError;

    if (!listing.complete)
        return scan;

    if (const auto failure = writers->takeWatchFailureToTell(); failure.isNotEmpty() && writers->isFolderLocal())
        juce::Logger::writeToLog ("Watch folder: the writers of the files in " + ControlCharacters::escape (folder.getFullPathName()) + " cannot be watched (" + failure + "): files of other users wait until they have been unchanged for " + describeWait (settleMs) + ". The watch is tried again at each listing.");

    std::vector<Known> current;
    current.reserve (listing.entries.size());
    std::vector<size_t> toJudge; // positions in current of the files listed the same before
    size_t p = 0;

    // Both listings are sorted alike: one walk pairs each file with its entry before.
    for (auto& entry : listing.entries)
    {
        while (p < previous.size() && FolderListing::comesBefore (previous[p].entry.file, entry.file))
            ++p;

        const bool listedBefore = p < previous.size() && previous[p].entry.file == entry.file;
        Known known;

        if (listedBefore && RenewedMount::sameFile (entry.file, previous[p].entry.version, entry.version))
        {
            known = previous[p];
            known.entry = std::move (entry); // the same file, maybe seen through a renewed mount
            known.kept = false;
            toJudge.push_back (current.size());
        }
        else
        {
            known.entry = std::move (entry);
            known.sinceMs = nowMs;
            known.since = juce::Time::getCurrentTime();
            known.waitTold = listedBefore && previous[p].waitTold; // a paused copy is told once
        }

        current.push_back (std::move (known));
    }

    // A file kept as processed is not judged: it was told when its job kept it.
    passOverKeptInputs (current);
    Waits waits;

    for (size_t i = 0; i < toJudge.size(); ++i)
    {
        if ((i & 255) == 255 && juce::Thread::currentThreadShouldExit())
        {
            scan.complete = false;
            return scan;
        }

        if (auto& known = current[toJudge[i]]; !known.kept)
            judge (known, nowMs, scan, waits);
    }

    tellWaits (waits);
    scan.files.reserve (current.size());

    for (const auto& known : current)
        scan.files.push_back ({known.entry, known.ready && !known.kept, known.afterLongerWait, known.kept});

    previous = std::move (current);
    return scan;
}

void WatchScanner::passOverKeptInputs (std::vector<Known>& current)
{
    if (outputFolder == juce::File())
        return;

    // At the first listing: the state folder is made (or told unusable), and the record an
    // earlier release kept in the output folder carried over.
    if (!recordLookedAt)
    {
        recordLookedAt = true;
        KeptInputs::checkRecordFolder();
        KeptInputs::carryOverOldRecord (folder, outputFolder);
    }

    // Entries whose file left the folder or changed are forgotten.
    const auto kept = KeptInputs::keepOnly (folder, [this, &current] (const KeptInputs::Entry& entry)
                                            {
                                                const juce::File file (entry.path);

                                                if (file.getParentDirectory() != folder)
                                                    return false;

                                                const auto found = std::lower_bound (current.begin(), current.end(), file, [] (const Known& k, const juce::File& f)
                                                                                     { return FolderListing::comesBefore (k.entry.file, f); });

                                                if (found == current.end() || found->entry.file != file || !RenewedMount::sameFile (file, entry.version, found->entry.version))
                                                    return false;

                                                found->kept = true;
                                                return true; });

    if (kept.failed())
        juce::Logger::writeToLog ("Watch folder: " + kept.getErrorMessage());
}

void WatchScanner::tellWaits (const Waits& waits) const
{
    // One line per cause, however many files a listing finds waiting for it (a flood whose
    // events the kernel dropped would otherwise tell each of thousands of files).
    for (const auto& [reason, names] : waits)
    {
        if (names.size() == 1)
        {
            juce::Logger::writeToLog ("Watch folder: " + names[0] + " waits until it has been unchanged for " + describeWait (settleMs) + ": " + reason);
            continue;
        }

        const auto theirReason = reason.replace ("it lies", "they lie").replace ("its writer", "their writers").replace ("it cannot prove itself", "they cannot prove themselves");
        juce::Logger::writeToLog ("Watch folder: " + juce::String (names.size()) + " files wait until they have been unchanged for " + describeWait (settleMs) + ": " + theirReason + " (" + names[0] + ", " + names[1] + (names.size() > 2 ? ", ..." : "") + ")");
    }
}

void WatchScanner::judge (Known& known, juce::int64 nowMs, Scan& scan, Waits& waits) const
{
    if (known.ready)
        return;

    if (!known.entry.isRegular || known.entry.linkOfOtherUser)
    {
        known.ready = true;
        return;
    }

    const auto writer = writers->of (known.entry.file);
    const bool waitedLong = nowMs - known.sinceMs >= settleMs;

    if (writer == InputWriters::Writer::open)
    {
        if (waitedLong && !known.heldLongTold)
        {
            known.heldLongTold = true;
            scan.heldLong.push_back ({known.entry.file, known.since});
        }

        return;
    }

    if (writer == InputWriters::Writer::none && writers->isFolderLocal())
    {
        if (known.provenWhole < 0)
            known.provenWhole = ContainerLength::judge (known.entry.file).verdict == ContainerLength::Verdict::provenWhole ? 1 : 0;

        if (known.provenWhole == 1)
        {
            known.ready = true;
            return;
        }
    }

    if (!waitedLong)
    {
        if (!known.waitTold)
        {
            known.waitTold = true;
            const auto reason = !writers->isFolderLocal()                    ? "it lies on a share"
                                : writer == InputWriters::Writer::cannotTell ? "its writer cannot be told"
                                                                             : "it cannot prove itself whole";
            waits[reason].add (ControlCharacters::escape (known.entry.file.getFileName()));
        }

        return;
    }

    // The listing's status may be a cache's (a share's client): the file's own decides.
    if (freshVersionOf (known.entry.file) != std::optional<FileVersion> (known.entry.version))
    {
        known.sinceMs = nowMs;
        return;
    }

    known.ready = true;
    known.afterLongerWait = true;
}
