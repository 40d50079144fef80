#pragma once

// FLAC files written frame by frame (blocks of any size, above the stream information's
// largest among them) and what libFLAC itself decodes of a file.

#include <FLAC/stream_decoder.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace FlacFrames
{
/** FLAC's frame header CRC-8 (polynomial 0x07) or frame CRC-16 (polynomial 0x8005), both
    without reflection, from 0. */
inline unsigned int flacCrc (const juce::MemoryOutputStream& bytes, size_t from, int numBits, unsigned int polynomial)
{
    const unsigned int top = 1u << (numBits - 1), mask = (1u << numBits) - 1;
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    unsigned int crc = 0;

    for (auto i = from; i < bytes.getDataSize(); ++i)
    {
        crc ^= (unsigned int)data[i] << (numBits - 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = ((crc & top) != 0 ? (crc << 1) ^ polynomial : crc << 1) & mask;
    }

    return crc;
}

/** A 16-bit stereo 44.1 kHz FLAC file written frame by frame (variable block sizes, each
    frame's samples stored verbatim) with the given blocks, whose stream information gives
    largestBlockGiven as its maximum block size. The samples: sample (channel, frame).
    frameOffsets, when given, receives where each frame begins in the file. */
inline bool writeVariableBlockFlac (const juce::File& target, const std::vector<int>& blocks, int largestBlockGiven,
                                    const std::function<juce::int16 (int, juce::int64)>& sample,
                                    std::vector<size_t>* frameOffsets = nullptr)
{
    constexpr int numChannels = 2, sampleRate = 44100;
    juce::MemoryOutputStream bytes;
    juce::int64 first = 0;

    auto put = [&bytes] (std::initializer_list<int> values)
    {
        for (auto value : values)
            bytes.writeByte ((char)value);
    };

    juce::int64 totalFrames = 0;
    for (auto block : blocks)
        totalFrames += block;

    // "fLaC", then the stream information as the last metadata block (RFC 9639, 8.2).
    bytes.write ("fLaC", 4);
    put ({0x80, 0, 0, 34});
    put ({(int)(blocks.front() >> 8), blocks.front() & 0xFF, largestBlockGiven >> 8, largestBlockGiven & 0xFF});
    put ({0, 0, 0, 0, 0, 0}); // frame sizes unknown
    const auto packed = ((juce::uint64)sampleRate << 44) | ((juce::uint64) (numChannels - 1) << 41) | ((juce::uint64)15 << 36) | (juce::uint64)totalFrames;
    for (int shift = 56; shift >= 0; shift -= 8)
        put ({(int)((packed >> shift) & 0xFF)});
    bytes.writeRepeatedByte (0, 16); // no MD5 signature

    for (auto block : blocks)
    {
        const auto frameStart = bytes.getDataSize();
        if (frameOffsets != nullptr)
            frameOffsets->push_back (frameStart);
        // Variable block sizes, a 16-bit block size after the header, 44.1 kHz; two
        // independent channels of 16 bits; the first sample's number (UTF-8's form).
        put ({0xFF, 0xF9, 0x79, 0x18});
        if (first < 0x80)
            put ({(int)first});
        else if (first < 0x800)
            put ({(int)(0xC0 | (first >> 6)), (int)(0x80 | (first & 0x3F))});
        else if (first < 0x10000)
            put ({(int)(0xE0 | (first >> 12)), (int)(0x80 | ((first >> 6) & 0x3F)), (int)(0x80 | (first & 0x3F))});
        else
            put ({(int)(0xF0 | (first >> 18)), (int)(0x80 | ((first >> 12) & 0x3F)), (int)(0x80 | ((first >> 6) & 0x3F)), (int)(0x80 | (first & 0x3F))});
        put ({(block - 1) >> 8, (block - 1) & 0xFF});
        put ({(int)flacCrc (bytes, frameStart, 8, 0x07)});

        for (int ch = 0; ch < numChannels; ++ch)
        {
            put ({0x02}); // a verbatim subframe
            for (int i = 0; i < block; ++i)
            {
                const auto value = (juce::uint16)sample (ch, first + i);
                put ({value >> 8, value & 0xFF});
            }
        }

        const auto crc = flacCrc (bytes, frameStart, 16, 0x8005);
        put ({(int)(crc >> 8), (int)(crc & 0xFF)});
        first += block;
    }

    return target.replaceWithData (bytes.getData(), bytes.getDataSize());
}

/** The frames libFLAC decodes of the file, or -1 when a frame fails or the file does not
    open. */
inline juce::int64 framesLibFlacDecodes (const juce::File& flac)
{
    struct Count
    {
        juce::int64 frames = 0;
        bool failed = false;
    } count;

    auto* decoder = FLAC__stream_decoder_new();
    const auto onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* client)
    {
        static_cast<Count*> (client)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
    { static_cast<Count*> (client)->failed = true; };

    const bool decoded = FLAC__stream_decoder_init_file (decoder, flac.getFullPathName().toRawUTF8(), onFrame, nullptr, onError, &count) == FLAC__STREAM_DECODER_INIT_STATUS_OK && FLAC__stream_decoder_process_until_end_of_stream (decoder) != 0;
    FLAC__stream_decoder_delete (decoder);
    return decoded && !count.failed ? count.frames : -1;
}
} // namespace FlacFrames
