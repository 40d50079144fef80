#include "core/watch/FolderListing.h"
#include "core/watch/WatchScanner.h"

#include "core/support/WorkerFixtures.h"

#include <cmath>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

// A folder of thousands of files is read once and sorted once per listing; JUCE's folder
// list re-sorted all it had after each file it added.

namespace folder_listing_test
{
using namespace WorkerFixtures;

constexpr int numFiles = 3000;

/** numFiles empty files named in an order unlike the sorted one, a hidden file, a folder and
    a name that is not UTF-8. */
void fillFolder (const juce::File& folder)
{
    juce::Random random (53);

    for (int i = 0; i < numFiles; ++i)
    {
        const auto name = juce::String (random.nextInt (1000000)).paddedLeft ('0', 7) + "-" + juce::String (i) + (i % 2 == 0 ? ".WAV" : ".wav");
        ASSERT_TRUE (folder.getChildFile (name).create());
    }

    ASSERT_TRUE (folder.getChildFile (".hidden.wav").create());
    ASSERT_TRUE (folder.getChildFile ("a folder").createDirectory());
    const auto notUtf8 = folder.getFullPathName() + "/caf\xe9.wav";
    const int fd = ::open (notUtf8.toRawUTF8(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE (fd, 0);
    ::close (fd);
}
} // namespace folder_listing_test

using namespace folder_listing_test;

TEST (FolderListing, AFolderOfThousandsOfFilesIsReadOnceAndSortedOnce)
{
    TempFolder temp;
    fillFolder (temp.get());

    FolderListing::Cost cost;
    const auto listing = FolderListing::read (temp.get(), &cost);

    ASSERT_TRUE (listing.complete);
    ASSERT_EQ ((int)listing.entries.size(), numFiles);
    EXPECT_EQ (listing.pathsNotUtf8.size(), 1);
    EXPECT_EQ (cost.folderReads, 1);
    EXPECT_EQ (cost.sorts, 1);

    // One sort of n names: a small multiple of n log2 n comparisons (std::sort stays below
    // 2 n log2 n); sorting the whole list again after each name would take thousands of times more.
    const auto bound = (juce::int64) (2.0 * numFiles * std::log2 ((double)numFiles));
    EXPECT_LE (cost.comparisons, bound);

    for (size_t i = 1; i < listing.entries.size(); ++i)
        ASSERT_TRUE (FolderListing::comesBefore (listing.entries[i - 1].file, listing.entries[i].file)) << i;

    for (const auto& entry : listing.entries)
    {
        ASSERT_EQ (FolderListing::find (listing.entries, entry.file), &entry);
        ASSERT_TRUE (entry.isRegular);
    }

    // Each listing of the watch folder's scanner costs one reading and one sort as well, also
    // when the files are judged ready (the second listing opens each once).
    WatchScanner scanner (temp.get(), 0);
    FolderListing::Cost scanCost;

    for (int i = 0; i < 3; ++i)
    {
        const auto scan = scanner.next (1000 * i, &scanCost);
        ASSERT_TRUE (scan.complete);
        ASSERT_EQ ((int)scan.files.size(), numFiles);
        EXPECT_EQ (scan.files.front().ready, i > 0) << "listing " << i;
    }

    EXPECT_EQ (scanCost.folderReads, 3);
    EXPECT_EQ (scanCost.sorts, 3);
    EXPECT_LE (scanCost.comparisons, 3 * bound);
}
