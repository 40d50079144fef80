#include "engine/fs/OwnFileChanges.h"

#include <gtest/gtest.h>

namespace own_file_changes_test
{
FileVersion version (juce::uint64 inode, juce::int64 changedNs, juce::uint64 links)
{
    FileVersion v;
    v.device = 0xfd01;
    v.inode = inode;
    v.sizeBytes = 4096;
    v.modifiedNs = 1765700000000000000;
    v.changedNs = changedNs;
    v.linkCount = links;
    return v;
}

// Three links of one take: the program deletes two names one after the other, each step
// noted. A job that measured the take before either still holds what it measured; a change
// by anyone else (a link added, a rewrite with its times set back: another change time)
// between or after those steps is a change, and so is any other field.
TEST (OwnFileChanges, ExcuseOnlyTheProgramsOwnRemovalsOfANameInARow)
{
    const auto measured = version (11, 100, 3);
    OwnFileChanges::noteNameRemoved (measured, version (11, 200, 2));
    OwnFileChanges::noteNameRemoved (version (11, 200, 2), version (11, 300, 1));

    EXPECT_TRUE (OwnFileChanges::holdsWhatItHeldAt (version (11, 300, 1), measured));
    EXPECT_TRUE (OwnFileChanges::holdsWhatItHeldAt (version (11, 300, 1), version (11, 200, 2)));
    EXPECT_FALSE (OwnFileChanges::holdsWhatItHeldAt (version (11, 350, 2), measured)) << "a link added after the program's steps";
    EXPECT_FALSE (OwnFileChanges::holdsWhatItHeldAt (version (11, 300, 2), measured)) << "another link count than the program left";
    EXPECT_FALSE (OwnFileChanges::holdsWhatItHeldAt (version (11, 300, 1), version (11, 150, 3))) << "a version the program never saw";

    auto rewritten = version (11, 300, 1);
    rewritten.sizeBytes = 8192;
    EXPECT_FALSE (OwnFileChanges::holdsWhatItHeldAt (rewritten, measured));

    // Someone else changed the file between two steps: the chain starts again after her change.
    const auto first = version (12, 100, 3);
    OwnFileChanges::noteNameRemoved (first, version (12, 200, 2));
    OwnFileChanges::noteNameRemoved (version (12, 250, 3), version (12, 300, 2));
    EXPECT_FALSE (OwnFileChanges::holdsWhatItHeldAt (version (12, 300, 2), first));
    EXPECT_TRUE (OwnFileChanges::holdsWhatItHeldAt (version (12, 300, 2), version (12, 250, 3)));
}
} // namespace own_file_changes_test
