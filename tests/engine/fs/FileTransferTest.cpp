// A copy keeps the holes of a sparse file: it holds the same bytes, and costs the disk about
// what the source costs, wherever the holes lie (before, between and after its data). The
// copy of an open file reads that file, whatever was renamed onto its name since.

#include "engine/fs/FileTransfer.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace file_transfer_test
{
using fixtures::TempFolder;

constexpr off_t mebibyte = 1 << 20;

/** Bytes the file system allocated to the file (st_blocks counts 512-byte units). */
juce::int64 allocatedBytes (const juce::File& file)
{
    struct stat status;
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (juce::int64)status.st_blocks * 512 : -1;
}

/** Whether the folder's file system keeps holes: a file lengthened by ftruncate alone gets no
    block there. */
bool keepsHoles (const juce::File& folder)
{
    const auto probe = folder.getChildFile ("hole-probe");
    const int fd = ::open (probe.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

    if (fd < 0)
        return false;

    const bool lengthened = ::ftruncate (fd, 16 * mebibyte) == 0;
    ::close (fd);
    const bool sparse = lengthened && allocatedBytes (probe) == 0;
    probe.deleteFile();
    return sparse;
}

/** A range of bytes written with a pattern; everything else is left a hole. */
struct DataRange
{
    off_t start;
    off_t numBytes;
};

bool writeSparse (const juce::File& file, off_t length, const std::vector<DataRange>& data)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    bool written = ::ftruncate (fd, length) == 0;

    for (const auto& range : data)
    {
        std::vector<char> bytes ((size_t)range.numBytes);

        // Seeded by the range's start: the same file every run.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = (char)(1 + (range.start + (off_t)i) % 251);

        written = written && ::pwrite (fd, bytes.data(), bytes.size(), range.start) == (ssize_t)bytes.size();
    }

    return ::close (fd) == 0 && written;
}

TEST (FileTransferCopy, KeepsTheHolesOfASparseFile)
{
    TempFolder temp;

    if (!keepsHoles (temp.getFolder()))
        GTEST_SKIP() << "the test folder's file system keeps no holes";

    struct Case
    {
        const char* what;
        off_t length;
        std::vector<DataRange> data;
    };

    const Case cases[] = {
        {"a header, then a hole to the end", 256 * mebibyte, {{0, 4096}}},
        {"a hole, data, a hole", 256 * mebibyte, {{64 * mebibyte, 3 * mebibyte + 17}}},
        {"data between holes, and data at the very end", 256 * mebibyte, {{0, 100}, {100 * mebibyte, mebibyte}, {256 * mebibyte - 5, 5}}},
        {"nothing but a hole", 64 * mebibyte, {}},
        {"no hole at all", 3 * mebibyte + 1, {{0, 3 * mebibyte + 1}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto source = temp.file ("source.wav");
        const auto target = temp.file ("target.wav");
        target.deleteFile();
        ASSERT_TRUE (writeSparse (source, c.length, c.data));

        FailedStep failed;
        const auto copied = FileTransfer::copy (source, target, &failed);
        ASSERT_TRUE (copied.wasOk()) << copied.getErrorMessage();
        EXPECT_TRUE (target.hasIdenticalContentTo (source));

        // Twice the source, and a block or two: the file system may round data up to its
        // own extents.
        EXPECT_LE (allocatedBytes (target), 2 * allocatedBytes (source) + 8192) << allocatedBytes (source) << " bytes in the source";
    }
}

TEST (FileTransferCopy, OfAnOpenFileReadsThatFileAndNotWhatHasItsNameNow)
{
    TempFolder temp;
    const auto source = temp.file ("take.wav");
    const auto other = temp.file ("other.wav");
    const auto target = temp.file ("copy.wav");
    ASSERT_TRUE (writeSparse (source, 3 * mebibyte, {{0, 3 * mebibyte}}));
    ASSERT_TRUE (other.replaceWithText ("another file"));

    juce::MemoryBlock opened;
    ASSERT_TRUE (source.loadFileAsData (opened));
    const int fd = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (std::rename (other.getFullPathName().toRawUTF8(), source.getFullPathName().toRawUTF8()), 0);

    const auto copied = FileTransfer::copyOpened (fd, source, target);
    ::close (fd);
    ASSERT_TRUE (copied.wasOk()) << copied.getErrorMessage();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_TRUE (bytes == opened);
}
} // namespace file_transfer_test
