#pragma once

#include "engine/naming/FolderHandles.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The watch folder's input and output folders, opened when a watch starts (FolderResolver:
    from "/", following only links that cannot be planted) and held for the run, registered
    (FolderHandles) so that the listing, each input's open, its move to "Unreadable" and its
    deletion, the lock file, the folder's writers and the reports in "non_compliant" reach
    them through the folders held, never by their paths.

    At each reading the configured paths are resolved again (check): where both still lead to
    the folders held, the watch goes on with them; where one leads to another folder the rule
    accepts (a disk back on another device, the folder renamed and made again), the watch
    starts again on the folders there; where one is missing or refused, it waits.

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
            held,   ///< both paths lead to the folders held
            moved,  ///< another folder the rule accepts stands at a path (or one came)
            waiting ///< a path is missing or refused: see problem
        };

        State state = State::held;
        juce::String problem; ///< why the watch waits, for the user: names the folder and its cause
    };

    /** Opens and holds both folders; one that cannot be opened is not held (check() tells
        why). An empty output folder is neither held nor looked at. */
    WatchedFolders (const juce::File& inputFolder, const juce::File& outputFolder);

    /** Resolves both paths again and compares them with the folders held (device and inode).
        Blocks on the file system. */
    Check check() const;

    /** The input folder held; null when it could not be opened. */
    const std::shared_ptr<const FolderHandles::Handle>& input() const noexcept { return inputHeld; }

    /** The output folder held; null when not set or it could not be opened. */
    const std::shared_ptr<const FolderHandles::Handle>& output() const noexcept { return outputHeld; }

    /** The text a missing (or refused) input folder is told with. */
    static juce::String inputProblem (const juce::File& folder, const juce::String& cause);

private:
    const juce::File inputFolder, outputFolder;
    std::shared_ptr<const FolderHandles::Handle> inputHeld, outputHeld;
};
