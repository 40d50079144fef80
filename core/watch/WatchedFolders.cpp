/*
 * Remembers which input and output folder stood at the configured paths at construction, and later
 * decides whether a watch can go on with them. The constructor records each folder's identity and
 * mount; check() resolves the paths afresh and compares device and inode with that record. A
 * mismatch goes through the mount test first and whyNotTakenUp after it, and ends as moved or as
 * waiting with a text for the user. A check changes nothing in the record, so another folder keeps
 * being reported as long as it stands there.
 */
#include "core/watch/WatchedFolders.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/Folder.h"
#include "engine/fs/LinkRule.h"
#include "engine/naming/ControlCharacters.h"
#include "engine/naming/IOProvider.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Resolves the folder by the rule and knows it for the run (nothing held between uses);
    with the mount it lies on. Nothing for an unset folder or one that cannot be opened. */
void resolveAndKnow (const juce::File& folder, std::shared_ptr<const FolderHandles::Known>& known, std::optional<MountTable::Mount>& mount)
{
    if (folder == juce::File())
        return;

    auto result = juce::Result::ok();
    const auto opened = Folder::resolve (folder, result);

    if (!opened)
        return;

    // Identity and mount are both taken from the one open descriptor, so they describe the same
    // folder even if the path is changed meanwhile.
    known = FolderHandles::know (folder, opened.fd(), false);
    mount = MountTable::read().mountOfOpen (opened.fd());
}

juce::String missingProblem (bool isInput, const juce::File& folder, const juce::String& cause, bool missing)
{
    // With missing set the cause is not used, which is why check() can pass an empty one for a
    // folder whose mount is gone.
    return isInput ? WatchedFolders::inputProblem (folder, missing ? FileTransfer::describeError (ENOENT) : cause)
                   : "The watch folder takes no files: " + (missing ? ConfiguredFolders::missingText (IOProvider::watchOutputFolderLabel, folder) : "its output folder is not used: " + cause) + ". They are taken once the folder is there again.";
}

// The verb changes with the count: 0 gives "No take waits in ...", 1 gives "1 take waits in ..."
// and 3 gives "3 takes wait in ...".
juce::String takesWaitingText (int takes, const juce::String& where)
{
    if (takes == 0)
        return "No take waits in " + where + ".";

    return juce::String (takes) + (takes == 1 ? " take waits in " : " takes wait in ") + where + ".";
}
} // namespace

WatchedFolders::WatchedFolders (const juce::File& input, const juce::File& output)
    : inputFolder (input)
    , outputFolder (output)
{
    // A folder that cannot be opened leaves its pointer null and its mount empty; check() counts
    // it as moved once its path opens.
    resolveAndKnow (inputFolder, inputKnown, inputMount);
    resolveAndKnow (outputFolder, outputKnown, outputMount);
}

juce::String WatchedFolders::inputProblem (const juce::File& folder, const juce::String& cause)
{
    return "The input folder " + ControlCharacters::escape (folder.getFullPathName()) + " cannot be listed: " + ControlCharacters::escape (cause) + ". Files put there are processed once it can be listed again.";
}

std::shared_ptr<const FolderHandles::Handle> WatchedFolders::input() const
{
    return inputKnown != nullptr ? FolderHandles::of (inputFolder) : nullptr;
}

std::shared_ptr<const FolderHandles::Handle> WatchedFolders::output() const
{
    return outputKnown != nullptr ? FolderHandles::of (outputFolder) : nullptr;
}

juce::String WatchedFolders::whyNotTakenUp (const juce::File& folder, int fd)
{
    struct stat status;
    const auto owner = ::fstat (fd, &status) == 0 ? ConfiguredFolders::userNameOf (LinkRule::ownerAsCounted (fd, status)) : juce::String ("an unknown user");

    // What such a file system shows is its user's to choose, a folder of this program's user too.
    if (const auto fuseUser = MountTable::foreignFuseUserOf (fd))
        return "a FUSE file system of " + ConfiguredFolders::userNameOf (*fuseUser) + ": it is not used, as its user decides what it shows";

    auto parentResult = juce::Result::ok();
    const auto parent = Folder::resolve (folder.getParentDirectory(), parentResult);

    if (!parent)
        return "of " + owner + ": it is not used, as its folder cannot be looked at (" + parentResult.getErrorMessage() + ")";

    // A disk or share mounted at the path (back again, or a bind mount made again) was put
    // there by root; a folder only root and the user may write holds nobody else's doing.
    const bool mountRoot = MountTable::mountIdOf (fd) != MountTable::mountIdOf (parent.fd());
    const bool trusted = LinkRule::onlyTrustedMayWrite (parent.fd());

    // Either one is enough, and the empty text means the folder is taken up. The FUSE test has to
    // come before this, since the root of such a mount would pass as mountRoot.
    if (mountRoot || trusted)
        return {};

    return "of " + owner + ", in a folder others may write: it is not used, as any of them could have put it there";
}

WatchedFolders::Check WatchedFolders::check (int takesWaiting, const juce::String& advice) const
{
    Check check;
    bool moved = false;

    // The first path that makes the watch wait ends the check, so its problem is the one told and
    // a move found before it is dropped: a moved input with a missing output gives waiting, not
    // moved.
    for (const bool isInput : {true, false})
    {
        const auto& folder = isInput ? inputFolder : outputFolder;
        const auto& known = isInput ? inputKnown : outputKnown;
        const auto& mount = isInput ? inputMount : outputMount;

        if (folder == juce::File())
            continue;

        auto why = juce::Result::ok();
        bool missing = false;
        const auto now = Folder::resolve (folder, why, &missing);

        if (!now)
        {
            check.state = Check::State::waiting;
            check.problem = missingProblem (isInput, folder, why.getErrorMessage(), missing);
            return check;
        }

        struct stat status;
        const bool same = known != nullptr && ::fstat (now.fd(), &status) == 0 && status.st_dev == known->device && status.st_ino == known->inode;

        if (same || known == nullptr)
        {
            // A folder never known cannot be compared, so its opening now counts as a move; one
            // found the same leaves moved as it was.
            moved = moved || known == nullptr;
            continue;
        }

        // Its disk or share is gone: what stands there is the mount point left, not the folder.
        if (mount.has_value() && !MountTable::read().isMounted (*mount))
        {
            check.state = Check::State::waiting;
            check.problem = missingProblem (isInput, folder, {}, true);
            return check;
        }

        // Only a different folder gets here, with the mount recorded at the start, if any, still
        // mounted.
        const auto notTakenUp = whyNotTakenUp (folder, now.fd());

        if (notTakenUp.isEmpty())
        {
            moved = true;
            continue;
        }

        check.state = Check::State::waiting;
        check.problem = "The " + juce::String (isInput ? "input" : "output") + " folder " + ControlCharacters::escape (folder.getFullPathName()) + " is another folder now, " + ControlCharacters::escape (notTakenUp) + ". " + takesWaitingText (takesWaiting, isInput ? "the folder watched until now" : "the input folder") + " " + advice;
        return check;
    }

    check.state = moved ? Check::State::moved : Check::State::held;
    return check;
}
