#pragma once

#include "engine/fs/FolderHandles.h"
#include "engine/fs/MountTable.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** The watch folder's input and output folders, resolved when a watch starts (Folder::resolve:
    from "/", following only links that cannot have been planted) and known by their identity
    for the run (FolderHandles::know): the listing, each input's open, its move to
    "Unreadable" and its deletion, the lock file, the folder's writers and the reports in
    "non_compliant" reach them through a handle of the folder known, never by their paths.
    Nothing of them is held between uses: each use resolves the path again by the rule and
    compares it with the folder known (a folder not at its path then reaches nothing), so that
    a disk or share holding one can be unmounted while the watch waits.

    At each reading the configured paths are resolved again (check): where both still lead to
    the folders known, the watch goes on with them. Where one leads to another folder, that
    folder is taken up (the watch starts again on it) only where nobody but root and the
    program's user could have put it there: the folder holding it may be written by them
    only, or it is the root of a mount at that path (a disk or share that came back, a bind
    mount made again), unless that mount is a FUSE file system of another ordinary user.
    Elsewhere (a folder in a share) it is not used: the watch waits for the folder it knows.
    A folder known on a mount that is no longer mounted, or a path missing or refused, counts
    as missing: the watch waits too.

    Thread: made and dropped on the message thread; check() on the listing thread. Nothing
    changes once made. */
class WatchedFolders
{
public:
    /** What a reading found at the configured paths. */
    struct Check
    {
        enum class State
        {
            held,    ///< both paths lead to the folders known
            moved,   ///< another folder the rule lets the watch take up stands at a path (or one came)
            waiting, ///< a path is missing or refused, or another folder not taken up stands there: see problem
        };

        State state = State::held;
        juce::String problem; ///< why the watch waits, for the user: names the folder and its cause
    };

    /** Resolves both folders and knows them; one that cannot be opened is not known (check()
        tells why). An empty output folder is neither known nor looked at. */
    WatchedFolders (const juce::File& inputFolder, const juce::File& outputFolder);

    /** Resolves both paths again and compares them with the folders known (device and inode).
        @param takesWaiting  how many takes the last listing found, told where another folder
                             is not taken up
        @param advice        the sentence that tells how to use another folder instead ("It
                             waits for that folder; ...")
        Blocks on the file system. */
    Check check (int takesWaiting, const juce::String& advice) const;

    /** The input folder reached now (FolderHandles::of): null when it could not be opened
        at the start; fd -1 when another folder, or none, is at its path now. Blocks on the
        file system. */
    std::shared_ptr<const FolderHandles::Handle> input() const;

    /** The output folder reached now, as input() is; null when not set or it could not be
        opened at the start. */
    std::shared_ptr<const FolderHandles::Handle> output() const;

    /** Whether the input folder was opened at the start (and so is known). */
    bool knowsInput() const noexcept { return inputKnown != nullptr; }

    /** The text a missing (or refused) input folder is told with. */
    static juce::String inputProblem (const juce::File& folder, const juce::String& cause);

    /** The advice where another folder is not taken up, in the window. */
    static constexpr const char* chooseAgainAdvice = "It waits for that folder; choose the folder again in the Preferences to use the new one.";

private:
    /** Why another folder open as fd, standing at folder's path, is not taken up; empty when
        it is (see the class comment). */
    static juce::String whyNotTakenUp (const juce::File& folder, int fd);

    const juce::File inputFolder, outputFolder;
    std::shared_ptr<const FolderHandles::Known> inputKnown, outputKnown; // set once, by the constructor
    std::optional<MountTable::Mount> inputMount, outputMount;            // the mounts they lay on at the start
};
