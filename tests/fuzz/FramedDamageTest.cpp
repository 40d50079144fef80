// Seeded damage to MP3 and WMA files, judged by the test's own reading of their structure
// (not by FFmpeg's error count, which flags valid files and misses cuts): every file whose
// structure the damage broke is read with an error (a failed read or a cut end), and no
// file of the valid kinds (tags before, between and after the frames, junk before the first
// frame, a front cut at a frame boundary) is called damaged or cut.
//
// MP3: from the first frame after the Xing/Info frame, each Layer III header's size leads
// to the next header of the stream (its version, layer, rate and mono or not) or to an
// ID3v2 tag; the chain reaches the tags at the end (ID3v1,
// APEv2, Lyrics3v2) or zeros after the last frame, with no second Xing/Info frame, and
// holds as many frames as the Xing/Info header counts. WMA: every ASF data packet the data
// object counts is held, each starting with its own first byte, in its order (a packet
// removed with the counts made to fit, the first and the last among them, packets swapped
// and a media object's number changed break it); WMA 1, WMA 2 and MP3 in ASF.
//
// Environment: SONORELL_FUZZ_SEED (default 1), SONORELL_FRAMED_FUZZ_CASES cases per seed
// file (default 250). A failure names the seed file, the case and the damage.

#include "support/Mp3Frames.h"
#include "tests/engine/support/AudioFixtures.h"

#include "engine/formats/CompressedAudioFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace framed_damage
{
using Bytes = std::vector<juce::uint8>;

int environmentInt (const char* name, int fallback)
{
    const auto* value = std::getenv (name);
    return value != nullptr ? std::atoi (value) : fallback;
}

size_t id3v2Size (const Bytes& b, size_t at)
{
    if (at + 10 > b.size() || std::memcmp (b.data() + at, "ID3", 3) != 0)
        return 0;
    return 10 + (size_t)((b[at + 6] & 0x7f) << 21 | (b[at + 7] & 0x7f) << 14 | (b[at + 8] & 0x7f) << 7 | (b[at + 9] & 0x7f)) + ((b[at + 5] & 0x10) != 0 ? 10 : 0);
}

bool holdsXingOrInfo (const Bytes& b, size_t frame)
{
    for (const size_t offset : {4 + 9, 4 + 17, 4 + 32})
        if (frame + offset + 4 <= b.size() && (std::memcmp (b.data() + frame + offset, "Xing", 4) == 0 || std::memcmp (b.data() + frame + offset, "Info", 4) == 0))
            return true;
    return false;
}

juce::uint32 bigEndian (const Bytes& b, size_t at)
{
    return (juce::uint32)b[at] << 24 | (juce::uint32)b[at + 1] << 16 | (juce::uint32)b[at + 2] << 8 | b[at + 3];
}

juce::uint64 littleEndian (const Bytes& b, size_t at, int n)
{
    juce::uint64 v = 0;
    for (int i = n; --i >= 0;)
        v = (v << 8) | b[at + (size_t)i];
    return v;
}

/** Where the frames end before the tags that may follow them. */
size_t endBeforeTags (const Bytes& b)
{
    auto end = b.size();

    for (bool found = true; found;)
    {
        found = false;

        if (end >= 128 && std::memcmp (b.data() + end - 128, "TAG", 3) == 0)
        {
            end -= 128;
            found = true;
        }
        else if (end >= 32 && std::memcmp (b.data() + end - 32, "APETAGEX", 8) == 0)
        {
            const auto size = littleEndian (b, end - 20, 4) + ((littleEndian (b, end - 12, 4) & 0x80000000u) != 0 ? 32 : 0);
            found = size <= end;
            end -= found ? (size_t)size : 0;
        }
        else if (end >= 15 && std::memcmp (b.data() + end - 9, "LYRICS200", 9) == 0)
        {
            const auto size = (size_t)std::atoi (std::string (b.begin() + (long)end - 15, b.begin() + (long)end - 9).c_str()) + 15;
            found = size <= end;
            end -= found ? size : 0;
        }
    }

    return end;
}

/** What the MP3's structure says of it: whole, or damaged or cut. */
bool mp3StructureHolds (const Bytes& b, size_t firstFrame, long countedFrames)
{
    const auto end = endBeforeTags (b);
    size_t at = firstFrame;
    long frames = 0;

    while (at < end)
    {
        if (std::all_of (b.begin() + (long)at, b.begin() + (long)end, [] (juce::uint8 x)
                         { return x == 0; }))
            break; // zeros after the last frame

        if (const auto tag = id3v2Size (b, at); tag > 0 && at + tag <= end)
        {
            at += tag;
            continue;
        }

        const auto size = at + 4 <= end ? test_support::layer3FrameSize (b.data() + at) : 0;
        if (size == 0 || at + size > end || holdsXingOrInfo (b, at) || !test_support::continuesStream (b.data() + at, b.data() + firstFrame))
            return false;

        at += size;
        ++frames;
    }

    return countedFrames < 0 || frames == countedFrames;
}

/** An encoded seed and what the test knows of its structure. */
struct Seed
{
    juce::String name;
    Bytes bytes;
    bool asf = false;
    size_t firstFrame = 0;      // MP3: the first audio frame (after the Xing/Info frame)
    long countedFrames = -1;    // MP3: the Xing/Info frame count, -1 without one
    std::vector<size_t> frames; // MP3: every audio frame's start
    size_t packetBytes = 0;     // ASF: the data packets' size
    size_t dataStart = 0;       // ASF: the first data packet
    size_t numPackets = 0;      // ASF: the data packets the data object counts
    size_t fileProperties = 0;  // ASF: where the file properties object begins
};

Seed describeMp3 (const juce::String& name, Bytes bytes)
{
    Seed seed;
    seed.name = name;
    seed.bytes = std::move (bytes);
    auto at = id3v2Size (seed.bytes, 0);

    if (holdsXingOrInfo (seed.bytes, at))
    {
        const auto xing = at + 4 + 32;
        if ((bigEndian (seed.bytes, xing + 4) & 1) != 0)
            seed.countedFrames = (long)bigEndian (seed.bytes, xing + 8);
        at += test_support::layer3FrameSize (seed.bytes.data() + at);
    }

    seed.firstFrame = at;
    for (; at + 4 <= seed.bytes.size() && test_support::layer3FrameSize (seed.bytes.data() + at) > 0; at += test_support::layer3FrameSize (seed.bytes.data() + at))
        seed.frames.push_back (at);

    return seed;
}

Seed describeAsf (const juce::String& name, Bytes bytes)
{
    Seed seed;
    seed.name = name;
    seed.bytes = std::move (bytes);
    seed.asf = true;
    static constexpr juce::uint8 fileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    const auto headerBytes = (size_t)littleEndian (seed.bytes, 16, 8);

    for (size_t at = 30; at + 24 <= headerBytes;)
    {
        if (std::memcmp (seed.bytes.data() + at, fileProperties, 16) == 0)
        {
            seed.fileProperties = at;
            seed.numPackets = (size_t)littleEndian (seed.bytes, at + 56, 8);
            seed.packetBytes = (size_t)littleEndian (seed.bytes, at + 92, 4);
        }
        at += (size_t)littleEndian (seed.bytes, at + 16, 8);
    }

    seed.dataStart = headerBytes + 50;
    return seed;
}

struct Damage
{
    juce::String what;
    Bytes bytes;
    std::optional<bool> broken; // the structure is broken; nothing: a valid kind (must stay whole)
};

/** One seeded change to the seed: damage (judged by the structure) or a valid kind. */
Damage damage (const Seed& seed, std::mt19937& random)
{
    const auto below = [&random] (size_t n)
    { return n == 0 ? (size_t)0 : (size_t)std::uniform_int_distribution<size_t> (0, n - 1) (random); };
    const auto& b = seed.bytes;
    Damage d;
    d.bytes = b;

    if (seed.asf)
    {
        const auto dataEnd = seed.dataStart + seed.numPackets * seed.packetBytes;
        const auto from = seed.dataStart + below (dataEnd - seed.dataStart);
        const auto touchesAPacketStart = [&] (size_t start, size_t count)
        {
            for (auto at = start; at < start + count; ++at)
                if (at < dataEnd && at >= seed.dataStart && (at - seed.dataStart) % seed.packetBytes == 0)
                    return true;
            return false;
        };

        const auto putLittleEndian = [&d] (size_t at, juce::uint64 value)
        {
            for (int i = 0; i < 8; ++i)
                d.bytes[at + (size_t)i] = (juce::uint8) (value >> (8 * i));
        };
        const auto packet = [&seed] (size_t n)
        { return seed.dataStart + n * seed.packetBytes; };

        switch (below (6))
        {
            case 0:
                d.what = "cut at " + juce::String ((juce::int64)from);
                d.bytes.resize (from);
                d.broken = true;
                break;
            case 3:
            {
                // A packet removed, every count made to fit: the data object's size and
                // count, the file properties' size and count. The first or the last too: the
                // stream then no longer begins or ends its timeline.
                const auto n = below (seed.numPackets);
                d.what = "packet " + juce::String ((int)n) + " removed, the counts made to fit";
                d.bytes.erase (d.bytes.begin() + (long)packet (n), d.bytes.begin() + (long)packet (n + 1));
                const auto dataObject = seed.dataStart - 50;
                putLittleEndian (dataObject + 16, littleEndian (d.bytes, dataObject + 16, 8) - seed.packetBytes);
                putLittleEndian (dataObject + 40, seed.numPackets - 1);
                putLittleEndian (seed.fileProperties + 40, littleEndian (d.bytes, seed.fileProperties + 40, 8) - seed.packetBytes);
                putLittleEndian (seed.fileProperties + 56, littleEndian (d.bytes, seed.fileProperties + 56, 8) - 1);
                d.broken = true;
                break;
            }
            case 4:
            {
                // Two packets swapped.
                const auto n = below (seed.numPackets - 1);
                const auto m = n + 1 + below (seed.numPackets - n - 1);
                d.what = "packets " + juce::String ((int)n) + " and " + juce::String ((int)m) + " swapped";
                std::swap_ranges (d.bytes.begin() + (long)packet (n), d.bytes.begin() + (long)packet (n + 1), d.bytes.begin() + (long)packet (m));
                d.broken = true;
                break;
            }
            case 5:
            {
                // The media object number of a packet's first payload changed (ffmpeg's
                // packets: two bytes of error correction, their length fields, send time and
                // duration, the payload flags, the stream number, then the number).
                const auto at = packet (below (seed.numPackets));
                static constexpr size_t fieldBytes[] = {0, 1, 2, 4};
                const auto lengthTypes = b[at + 3];
                const auto number = at + 3 + 2 + fieldBytes[lengthTypes >> 5 & 3] + fieldBytes[lengthTypes >> 1 & 3] + fieldBytes[lengthTypes >> 3 & 3] + 6 + 1 + 1;
                d.what = "object number at " + juce::String ((juce::int64)number) + " changed";
                d.bytes[number] = (juce::uint8) (d.bytes[number] + 1 + below (3));
                d.broken = true;
                break;
            }
            case 1:
            {
                const auto count = juce::jmin (dataEnd - from, 16 + below (8192));
                d.what = "zeros at " + juce::String ((juce::int64)from) + " for " + juce::String ((juce::int64)count);
                std::fill (d.bytes.begin() + (long)from, d.bytes.begin() + (long)(from + count), 0);
                d.broken = touchesAPacketStart (from, count);
                break;
            }
            default:
            {
                // A packet's first byte (its error correction flags) changed.
                const auto at = packet (below (seed.numPackets));
                d.what = "first byte of the packet at " + juce::String ((juce::int64)at);
                d.bytes[at] ^= (juce::uint8) (1 + below (255));
                d.broken = true;
                break;
            }
        }

        return d;
    }

    // Damage stays off the first two frames: bytes before the first frame that hold none are
    // no damage, and a damaged first frame makes them.
    const auto& f = seed.frames;
    const auto protectedEnd = f[2];
    const auto frameIndex = 2 + below (f.size() - 3);
    const auto at = protectedEnd + below (b.size() - protectedEnd);
    const auto insert = [&d] (size_t where, const Bytes& part)
    { d.bytes.insert (d.bytes.begin() + (long)where, part.begin(), part.end()); };

    switch (below (12))
    {
        case 0:
        {
            const auto count = juce::jmin (b.size() - at, 16 + below (8192));
            d.what = "zeros at " + juce::String ((juce::int64)at) + " for " + juce::String ((juce::int64)count);
            std::fill (d.bytes.begin() + (long)at, d.bytes.begin() + (long)(at + count), 0);
            break;
        }
        case 1:
        {
            const auto byte = f[frameIndex] + below (4);
            d.what = "header byte " + juce::String ((juce::int64)byte) + " flipped";
            d.bytes[byte] ^= (juce::uint8) (1 << below (8));
            break;
        }
        case 2:
        {
            const auto count = 1 + below (64);
            d.what = "garbage at " + juce::String ((juce::int64)at);
            for (size_t i = at; i < juce::jmin (b.size(), at + count); ++i)
                d.bytes[i] = (juce::uint8)below (256);
            break;
        }
        case 3:
            d.what = "frame " + juce::String ((int)frameIndex) + " removed";
            d.bytes.erase (d.bytes.begin() + (long)f[frameIndex], d.bytes.begin() + (long)(frameIndex + 1 < f.size() ? f[frameIndex + 1] : b.size()));
            break;
        case 4:
            d.what = "frame " + juce::String ((int)frameIndex) + " repeated";
            insert (f[frameIndex], Bytes (b.begin() + (long)f[frameIndex], b.begin() + (long)f[frameIndex + 1]));
            break;
        case 5:
            d.what = "cut at " + juce::String ((juce::int64)at);
            d.bytes.resize (at);
            break;
        case 6:
            d.what = "cut before frame " + juce::String ((int)frameIndex);
            d.bytes.resize (f[frameIndex]);
            break;
        case 7:
            d.what = "joined to itself";
            insert (b.size(), b);
            break;
        case 8:
        {
            // Valid kinds: tags after the frames.
            static const char* const tags[] = {"ID3v1", "APEv2", "APEv2 and ID3v1", "Lyrics3v2 and ID3v1"};
            const auto which = below (4);
            d.what = juce::String ("valid: ") + tags[which] + " after";
            const juce::String fields = "LYRICSBEGININD0000210LYR00005hello";
            const auto lyrics = fields + juce::String::formatted ("%06d", fields.length()) + "LYRICS200";
            Bytes ape (32, 0), id3v1 (128, 0);
            std::memcpy (ape.data(), "APETAGEX", 8);
            ape[8] = 0xd0;
            ape[9] = 0x07; // version 2000
            ape[12] = 32;  // the footer alone
            std::memcpy (id3v1.data(), "TAG", 3);
            if (which == 3)
                insert (d.bytes.size(), Bytes (lyrics.toRawUTF8(), lyrics.toRawUTF8() + lyrics.length()));
            if (which == 1 || which == 2)
                insert (d.bytes.size(), ape);
            if (which != 1)
                insert (d.bytes.size(), id3v1);
            return d;
        }
        case 9:
        {
            d.what = "valid: ID3v2 tag before frame " + juce::String ((int)frameIndex);
            Bytes tag (10 + 20 + below (2000), 0);
            const auto body = tag.size() - 10;
            std::memcpy (tag.data(), "ID3\x03", 4);
            for (int i = 0; i < 4; ++i)
                tag[(size_t)(9 - i)] = (juce::uint8) ((body >> (7 * i)) & 0x7f);
            insert (f[frameIndex], tag);
            return d;
        }
        case 10:
        {
            // Before the Xing/Info frame where there is one: it is still the length header.
            d.what = "valid: junk before the first frame";
            Bytes junk (1 + below (2048));
            for (auto& byte : junk)
                byte = (juce::uint8)below (0xff); // never a sync byte
            insert (seed.countedFrames >= 0 ? id3v2Size (b, 0) : seed.firstFrame, junk);
            return d;
        }
        default:
        {
            if (seed.countedFrames >= 0)
                return damage (seed, random); // the header's count makes it short

            d.what = "valid: the first " + juce::String ((int)frameIndex) + " frames cut off";
            d.bytes.erase (d.bytes.begin() + (long)seed.firstFrame, d.bytes.begin() + (long)f[frameIndex]);
            return d;
        }
    }

    d.broken = !mp3StructureHolds (d.bytes, seed.firstFrame, seed.countedFrames);
    return d;
}

/** How the file reads: a failure, a cut end, or whole. */
juce::String readResult (const juce::File& file)
{
    CompressedAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return "refused";

    const auto& decoding = dynamic_cast<const CompressedAudioFormatReader&> (*reader);
    juce::AudioBuffer<float> block ((int)reader->numChannels, 8192);

    // At most 10 minutes of frames: a fault that never ends fails the case.
    for (juce::int64 at = 0; !decoding.hasFoundEnd(); at += 8192)
        if (at > 10 * 60 * 48000 || !reader->read (&block, 0, 8192, at, true, true))
            return "failed: " + decoding.getFailure();

    return decoding.endsCut() ? "cut" : "whole";
}

TEST (FramedDamage, BrokenStructureIsAnErrorAndValidKindsStayWhole)
{
    fixtures::TempFolder temp;
    std::vector<Seed> seeds;

    const auto encode = [&] (const char* name, const char* extension, const juce::StringArray& arguments)
    {
        const auto file = temp.file (juce::String ("seed-") + name + extension);
        juce::MemoryBlock block;
        if (!fixtures::encodeWithFfmpeg (file, 2, 44100, 2 * 44100, arguments) || !file.loadFileAsData (block))
            return false;
        Bytes bytes (static_cast<const juce::uint8*> (block.getData()), static_cast<const juce::uint8*> (block.getData()) + block.getSize());
        seeds.push_back (juce::String (extension) == ".wma" ? describeAsf (name, std::move (bytes)) : describeMp3 (name, std::move (bytes)));
        return true;
    };

    ASSERT_TRUE (encode ("xing-cbr", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}));
    ASSERT_TRUE (encode ("xing-vbr", ".mp3", {"-c:a", "libmp3lame", "-q:a", "4"}));
    ASSERT_TRUE (encode ("xingless", ".mp3", {"-c:a", "libmp3lame", "-b:a", "96k", "-write_xing", "0"}));
    ASSERT_TRUE (encode ("wma", ".wma", {"-c:a", "wmav2"}));
    ASSERT_TRUE (encode ("wma1", ".wma", {"-c:a", "wmav1"}));
    ASSERT_TRUE (encode ("mp3-in-asf", ".wma", {"-c:a", "libmp3lame", "-f", "asf"}));

    for (const auto& seed : seeds)
    {
        if (seed.asf)
            ASSERT_TRUE (seed.packetBytes > 0 && seed.numPackets > 4) << seed.name;
        else
            ASSERT_TRUE (seed.frames.size() > 20 && mp3StructureHolds (seed.bytes, seed.firstFrame, seed.countedFrames)) << seed.name;
    }

    const auto numCases = environmentInt ("SONORELL_FRAMED_FUZZ_CASES", 250);
    const auto baseSeed = (unsigned)environmentInt ("SONORELL_FUZZ_SEED", 1);
    int broken = 0, valid = 0;

    for (size_t s = 0; s < seeds.size(); ++s)
    {
        const auto& seed = seeds[s];
        const auto file = temp.file ("case" + juce::String (seed.asf ? ".wma" : ".mp3"));

        for (int index = 0; index < numCases; ++index)
        {
            std::mt19937 random (baseSeed * 1000003u + (unsigned)s * 10007u + (unsigned)index);
            const auto d = damage (seed, random);
            ASSERT_TRUE (file.replaceWithData (d.bytes.data(), d.bytes.size()));
            const auto result = readResult (file);
            const auto label = seed.name + " case " + juce::String (index) + " (SONORELL_FUZZ_SEED=" + juce::String (baseSeed) + "): " + d.what + " -> " + result;

            if (!d.broken.has_value())
            {
                ++valid;
                ASSERT_EQ (result, "whole") << label;
            }
            else if (*d.broken)
            {
                ++broken;
                ASSERT_NE (result, "whole") << label;
            }
        }
    }

    // The damage must reach both sides, or the run proves nothing.
    EXPECT_GT (broken, numCases);
    EXPECT_GT (valid, numCases / 4);
}
} // namespace framed_damage
