#pragma once

#include "Mutator.h"
#include "SeedFiles.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace fuzz
{
/** Names that are not UTF-8 (NameMaker) met by the real job core, one seeded case at a time,
    in one of three places:
    - InputKind::pathNames: PATHs handed to the import as the window's import task hands them
      (expandFilePaths, then importPaths into the Core) or, in a third of the cases, as
      arguments of the sonorell-bench program: names of files and folders that are not UTF-8,
      files inside such folders, missing such paths, names that decode to another path
      (an existing file beside them, "../", an absolute path outside the case), valid files
      and folders;
    - InputKind::folderNames: the same kinds of names in a tree of folders up to three deep,
      imported as one folder (now and then with one of its subfolders given again);
    - InputKind::watchFolderNames: such names in the input of the real watch folder, among a
      few valid files, while it starts and lists the folder.
    Every name that is not UTF-8 must be refused as "the file name is not UTF-8" under its
    escaped bytes (the watch folder: named once to the user), and every valid file processed
    (scan or normalise, chosen by the case); nothing may be deleted or changed but the watch
    folder's valid inputs, and nothing written but outputs in the case's output folder (so
    never under a decoded path such as "a/b.wav", nor outside the case).

    Thread: the message thread (the test's); runs the message loop while it waits. */
class NameCases
{
public:
    /** @param kind        one of the three kinds above
        @param folder      an empty folder for the cases
        @param audioFiles  the bytes of valid audio files, copied under the names */
    NameCases (InputKind kind, const juce::File& folder, std::vector<juce::MemoryBlock> audioFiles);
    ~NameCases();

    /** Runs one case, all its choices from the mutator; a fault is a GoogleTest failure. */
    void run (Mutator& mutator);

private:
    struct Runner;
    std::unique_ptr<Runner> runner;
};
} // namespace fuzz
