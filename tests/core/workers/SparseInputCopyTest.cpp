// A sparse input (a WAV of 1 GB whose silence is a hole, a few kilobytes on the disk) copied
// in scan mode costs the output disk what it costs the input disk, not its whole length.

#include "core/support/WorkerFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sparse_input_copy
{
using namespace WorkerFixtures;

constexpr juce::int64 dataBytes = (juce::int64)1 << 30;

juce::int64 allocatedBytes (const juce::File& file)
{
    struct stat status;
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (juce::int64)status.st_blocks * 512 : -1;
}

void putLittleEndian (juce::MemoryOutputStream& out, juce::uint32 value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        out.writeByte ((char)((value >> (8 * i)) & 0xff));
}

/** A stereo 32-bit float WAV (the most bytes per sample: the fewest samples to measure for
    its size) whose data chunk holds dataBytes: a second of a quiet tone, then a hole. */
bool writeSparseWav (const juce::File& file)
{
    constexpr int channels = 2, bytesPerSample = 4;
    constexpr juce::uint32 rate = 48000;
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    putLittleEndian (header, (juce::uint32) (4 + 8 + 16 + 8 + dataBytes), 4);
    header.write ("WAVEfmt ", 8);
    putLittleEndian (header, 16, 4);
    putLittleEndian (header, 3, 2); // IEEE float
    putLittleEndian (header, channels, 2);
    putLittleEndian (header, rate, 4);
    putLittleEndian (header, rate * channels * bytesPerSample, 4);
    putLittleEndian (header, channels * bytesPerSample, 2);
    putLittleEndian (header, 8 * bytesPerSample, 2);
    header.write ("data", 4);
    putLittleEndian (header, (juce::uint32)dataBytes, 4);

    const auto tone = sine (rate, 997.0, -20.0f);

    for (juce::int64 frame = 0; frame < rate; ++frame)
        for (int c = 0; c < channels; ++c)
            header.writeFloat (tone (c, frame));

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    const bool written = ::write (fd, header.getData(), header.getDataSize()) == (ssize_t)header.getDataSize() && ::ftruncate (fd, (off_t)(44 + dataBytes)) == 0;
    return ::close (fd) == 0 && written;
}

TEST (SparseInputCopiedInScanMode, KeepsItsHoles)
{
    TempFolder temp;
    const auto input = temp.file ("sparse.wav");
    ASSERT_TRUE (writeSparseWav (input));

    if (allocatedBytes (input) >= dataBytes / 2)
        GTEST_SKIP() << "the test folder's file system keeps no holes";

    JobSetup setup;
    setup.input = input;
    setup.output = temp.file ("out/sparse_Compliant.wav");
    setup.normalize = false;
    setup.noCopyOnScan = false;
    auto job = makeWorkerJob (setup);
    ASSERT_NE (job, nullptr);

    WorkerFixtures::RecordingListener listener;
    ASSERT_TRUE (runToCompletion (*job, listener));
    EXPECT_FALSE (job->hasErrorsOccured()) << job->getFailureReason();
    ASSERT_TRUE (setup.output.existsAsFile());
    EXPECT_EQ (setup.output.getSize(), input.getSize());

    // Twice the input's blocks: the file system may round data up to its own extents.
    EXPECT_LE (allocatedBytes (setup.output), 2 * allocatedBytes (input)) << allocatedBytes (input) << " bytes allocated to the input";

    // The start, which holds the header and the tone, is the input's.
    juce::FileInputStream copied (setup.output), original (input);
    juce::MemoryBlock copiedStart, originalStart;
    copied.readIntoMemoryBlock (copiedStart, 4 << 20);
    original.readIntoMemoryBlock (originalStart, 4 << 20);
    EXPECT_TRUE (copiedStart == originalStart);
}
} // namespace sparse_input_copy
