#pragma once

// Reading compressed files whole through the program's reader (CompressedAudioFormat), and the
// byte surgery the tests of MP3 and WMA files make them with. Header only, so that the tests
// of every folder can use it.

#include "engine/formats/CompressedAudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace compressed_reads
{
using Bytes = juce::MemoryBlock;

/** How a file reads to its end: the failure, or whole or cut with every sample. */
struct Decoded
{
    juce::String failure; ///< "not opened" where the reader refused it
    bool cut = false;
    juce::AudioBuffer<float> samples;
};

/** Reads through the reader (one of CompressedAudioFormat's, or createCompressedFlacReader's) until
    it has found the end, keeping every sample (a bound keeps a fault from looping). */
inline Decoded decodeAll (std::unique_ptr<juce::AudioFormatReader> reader)
{
    if (reader == nullptr)
        return {"not opened", false, {}};

    const auto& decoding = dynamic_cast<const CompressedAudioFormatReader&> (*reader);
    Decoded decoded;
    constexpr int blockFrames = 65536;
    juce::AudioBuffer<float> block ((int)reader->numChannels, blockFrames);

    for (juce::int64 at = 0; !decoding.hasFoundEnd() && at < 400000000; at += blockFrames)
    {
        if (!reader->read (&block, 0, blockFrames, at, true, true))
            return {decoding.getFailure(), false, {}};

        const auto count = (int)juce::jmin ((juce::int64)blockFrames, reader->lengthInSamples - at);
        decoded.samples.setSize (block.getNumChannels(), (int)at + juce::jmax (0, count), true);
        for (int ch = 0; ch < block.getNumChannels() && count > 0; ++ch)
            decoded.samples.copyFrom (ch, (int)at, block, ch, 0, count);
    }

    decoded.cut = decoding.endsCut();
    return decoded;
}

/** decodeAll through the reader the program uses for MP3 and WMA (or Ogg Vorbis). */
inline Decoded decodeAll (const juce::File& file, CompressedAudioFormat::Kind kind = CompressedAudioFormat::Kind::windowsMedia)
{
    CompressedAudioFormat format (kind);
    return decodeAll (std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true)));
}

/** Whether two decodes hold the same samples, bit for bit. */
inline bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;

    return true;
}

/** The bytes this process has read from files so far (the kernel's count of read calls). */
inline juce::int64 bytesReadSoFar()
{
    const auto counts = juce::File ("/proc/self/io").loadFileAsString();
    return counts.fromFirstOccurrenceOf ("rchar:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getLargeIntValue();
}

inline Bytes slice (const Bytes& bytes, size_t from, size_t to)
{
    return Bytes (static_cast<const char*> (bytes.getData()) + from, to - from);
}

inline Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const auto& part : parts)
        joined.append (part.getData(), part.getSize());
    return joined;
}

/** An ID3v2.3 tag whose body is bodyBytes of zeros (padding). */
inline Bytes id3v2 (size_t bodyBytes)
{
    Bytes tag (10 + bodyBytes, true);
    auto* t = static_cast<juce::uint8*> (tag.getData());
    std::memcpy (t, "ID3\x03", 4);
    for (int i = 0; i < 4; ++i)
        t[9 - i] = (juce::uint8) ((bodyBytes >> (7 * i)) & 0x7f);
    return tag;
}
} // namespace compressed_reads
