// A FLAC file's stream information is read one way: the bytes the whole-or-cut proof holds
// give the same fields as libFLAC gives the decoders, and a block cut before its total
// gives nothing.

#include "engine/formats/flac/FlacStreamInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace flac_stream_info
{
/** The fields packed as a stream information block's contents (34 bytes, MD5 of zeros). */
std::vector<juce::uint8> packedBlock (const FlacStreamInfo& info)
{
    std::vector<juce::uint8> block (34, 0);
    int bit = 0;

    const auto put = [&block, &bit] (juce::uint64 value, int numBits)
    {
        for (int i = numBits - 1; i >= 0; --i, ++bit)
            if (((value >> i) & 1) != 0)
                block[(size_t)(bit / 8)] |= (juce::uint8) (0x80 >> (bit % 8));
    };

    put (info.minBlockFrames, 16);
    put (info.maxBlockFrames, 16);
    put (info.minFrameBytes, 24);
    put (info.maxFrameBytes, 24);
    put (info.sampleRate, 20);
    put (info.numChannels - 1, 3);
    put (info.bitsPerSample - 1, 5);
    put (info.totalFrames, 36);
    return block;
}

/** A FLAC file of nothing but "fLaC" and the block (the last metadata block), cut to
    keptBytes of the block. */
juce::File writeFlacHead (const juce::File& folder, const std::vector<juce::uint8>& block, size_t keptBytes)
{
    juce::MemoryOutputStream bytes;
    bytes.write ("fLaC", 4);
    const juce::uint8 header[] = {0x80, 0, 0, 34};
    bytes.write (header, sizeof (header));
    bytes.write (block.data(), keptBytes);

    const auto file = folder.getChildFile ("head.flac");
    file.replaceWithData (bytes.getData(), bytes.getDataSize());
    return file;
}

void expectSameFields (const FlacStreamInfo& read, const FlacStreamInfo& expected)
{
    EXPECT_EQ (read.minBlockFrames, expected.minBlockFrames);
    EXPECT_EQ (read.maxBlockFrames, expected.maxBlockFrames);
    EXPECT_EQ (read.minFrameBytes, expected.minFrameBytes);
    EXPECT_EQ (read.maxFrameBytes, expected.maxFrameBytes);
    EXPECT_EQ (read.sampleRate, expected.sampleRate);
    EXPECT_EQ (read.numChannels, expected.numChannels);
    EXPECT_EQ (read.bitsPerSample, expected.bitsPerSample);
    EXPECT_EQ (read.totalFrames, expected.totalFrames);
}

TEST (FlacStreamInfo, BytesAndLibFlacGiveTheSameFieldsAndACutBlockGivesNone)
{
    struct Case
    {
        const char* what;
        FlacStreamInfo info;
    };

    const Case cases[] = {
        {"CD audio", {4096, 4096, 14, 13000, 44100, 2, 16, 441000}},
        {"every field at its largest", {65535, 65535, 0xffffff, 0xffffff, 0xfffff, 8, 32, 0xfffffffffull}},
        {"an unknown total and frame sizes", {16, 1152, 0, 0, 8000, 1, 4, 0}},
        {"a largest block below the smallest", {4608, 16, 20, 10, 192000, 6, 24, 1ull << 35}},
    };

    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto block = packedBlock (c.info);

        const auto parsed = FlacStreamInfo::parse (block.data(), (juce::int64)block.size());
        ASSERT_TRUE (parsed.has_value());
        expectSameFields (*parsed, c.info);

        // The fields before the MD5 signature are all it reads.
        EXPECT_TRUE (FlacStreamInfo::parse (block.data(), FlacStreamInfo::fieldBytes).has_value());

        const auto throughLibFlac = FlacStreamInfo::readFile (writeFlacHead (folder.getFile(), block, block.size()));
        ASSERT_TRUE (throughLibFlac.has_value());
        expectSameFields (*throughLibFlac, c.info);

        // The damaged twin: the block cut inside the total.
        EXPECT_FALSE (FlacStreamInfo::parse (block.data(), FlacStreamInfo::fieldBytes - 1).has_value());
        EXPECT_FALSE (FlacStreamInfo::readFile (writeFlacHead (folder.getFile(), block, FlacStreamInfo::fieldBytes - 1)).has_value());
    }

    EXPECT_FALSE (FlacStreamInfo::parse (nullptr, 34).has_value());
}
} // namespace flac_stream_info
