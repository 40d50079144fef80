/*
 * Turns the stream information block into one struct by two routes: parse unpacks the raw
 * big-endian bytes, while from copies the fields libFLAC has already decoded, which readFile gets
 * from a file on disk.
 */
#include "engine/formats/flac/FlacStreamInfo.h"

#include <FLAC/metadata.h>

namespace
{
juce::uint64 bigEndian (const juce::uint8* bytes, int n) noexcept
{
    juce::uint64 value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 8) | bytes[i];
    return value;
}
} // namespace

std::optional<FlacStreamInfo> FlacStreamInfo::parse (const juce::uint8* block, juce::int64 available) noexcept
{
    if (block == nullptr || available < fieldBytes)
        return std::nullopt;

    // Rate (20 bits), channels less one (3), bits per sample less one (5), total (36).
    const auto packed = bigEndian (block + 10, 8);

    FlacStreamInfo info;
    info.minBlockFrames = (juce::uint32)bigEndian (block, 2);
    info.maxBlockFrames = (juce::uint32)bigEndian (block + 2, 2);
    info.minFrameBytes = (juce::uint32)bigEndian (block + 4, 3);
    info.maxFrameBytes = (juce::uint32)bigEndian (block + 7, 3);
    // Where the eight bytes begin 0A C4 42 F0, the top 20 bits give 0xAC44 = 44100 Hz, the next
    // three 1 + 1 = 2 channels and the next five 15 + 1 = 16 bits.
    info.sampleRate = (juce::uint32) (packed >> 44);
    info.numChannels = (juce::uint32) ((packed >> 41) & 0x7) + 1;
    info.bitsPerSample = (juce::uint32) ((packed >> 36) & 0x1f) + 1;
    info.totalFrames = packed & 0xfffffffffull;
    return info;
}

FlacStreamInfo FlacStreamInfo::from (const FLAC__StreamMetadata_StreamInfo& block) noexcept
{
    // In the order of the fields, which is the block's own.
    return {block.min_blocksize, block.max_blocksize, block.min_framesize, block.max_framesize,
            block.sample_rate, block.channels, block.bits_per_sample, block.total_samples};
}

std::optional<FlacStreamInfo> FlacStreamInfo::readFile (const juce::File& file)
{
    // libFLAC fills this in place; a stream information block owns no memory of its own, so
    // nothing needs freeing.
    FLAC__StreamMetadata block;

    if (!FLAC__metadata_get_streaminfo (file.getFullPathName().toRawUTF8(), &block))
        return std::nullopt;

    return from (block.data.stream_info);
}
