// Damage inside an MP3 or WMA stream fails the read ("damaged data at ..."), an MP3 whose
// last frame is broken off, or short of its header's frame count with nothing after it,
// ends cut, and the bytes a valid file may hold around its frames (tags, junk before the
// first frame, a tag between frames) are neither. A frame that is no frame of its stream
// (its channels changed) or fails its CRC is damage at its time.

#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/ContainerLength.h"
#include "engine/io/FileProbe.h"
#include "support/CompressedFixtures.h"
#include "support/CompressedReads.h"
#include "support/Mp3Frames.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace mp3_damage_test
{
using fixtures::TempFolder;
using Bytes = juce::MemoryBlock;
using compressed_reads::decodeAll;
using compressed_reads::Decoded;
using compressed_reads::id3v2;
using compressed_reads::join;
using compressed_reads::slice;

/** Where each frame starts: after the leading ID3v2 tag, header to header, to the end. */
std::vector<size_t> frameStarts (const Bytes& file)
{
    const auto* data = static_cast<const juce::uint8*> (file.getData());
    size_t at = 0;

    if (file.getSize() > 10 && std::memcmp (data, "ID3", 3) == 0)
        at = 10 + (size_t)((data[6] & 0x7f) << 21 | (data[7] & 0x7f) << 14 | (data[8] & 0x7f) << 7 | (data[9] & 0x7f));

    std::vector<size_t> starts;
    for (; at + 4 <= file.getSize() && test_support::layer3FrameSize (data + at) > 0; at += test_support::layer3FrameSize (data + at))
        starts.push_back (at);

    return starts;
}

Bytes id3v1()
{
    Bytes tag (128, true);
    std::memcpy (tag.getData(), "TAGtitle", 8);
    return tag;
}

Bytes apev2 (bool withHeader)
{
    juce::MemoryOutputStream out;
    const char item[] = "Title";
    const auto itemsBytes = (int)(8 + sizeof (item) + 4);
    const auto headerOrFooter = [&] (juce::uint32 flags)
    {
        out.write ("APETAGEX", 8);
        out.writeInt (2000);
        out.writeInt (itemsBytes + 32);
        out.writeInt (1);
        out.writeInt ((int)flags);
        out.writeInt64 (0);
    };
    if (withHeader)
        headerOrFooter (0xA0000000u);
    out.writeInt (4);
    out.writeInt (0);
    out.write (item, sizeof (item));
    out.write ("take", 4);
    headerOrFooter (withHeader ? 0x80000000u : 0u);
    return out.getMemoryBlock();
}

Bytes lyrics3v2()
{
    const juce::String fields = "LYRICSBEGININD0000210LYR00005hello";
    return Bytes ((fields + juce::String::formatted ("%06d", fields.length()) + "LYRICS200").toRawUTF8(), (size_t)fields.length() + 15);
}

Bytes zeroed (Bytes bytes, size_t from, size_t count)
{
    std::memset (static_cast<char*> (bytes.getData()) + from, 0, count);
    return bytes;
}

Bytes flipped (Bytes bytes, size_t at, juce::uint8 mask)
{
    static_cast<juce::uint8*> (bytes.getData())[at] ^= mask;
    return bytes;
}

/** The bytes with the 64-bit little-endian size field of the ASF object at objectStart set. */
Bytes withAsfObjectSize (Bytes bytes, size_t objectStart, juce::uint64 size)
{
    for (int i = 0; i < 8; ++i)
        static_cast<juce::uint8*> (bytes.getData())[objectStart + 16 + (size_t)i] = (juce::uint8) (size >> (8 * i));
    return bytes;
}

/** Where an ASF file's data object starts: after the header object, whose size it gives. */
size_t asfDataObject (const Bytes& bytes)
{
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    size_t size = 0;
    for (int i = 8; --i >= 0;)
        size = size << 8 | b[16 + i];
    return size;
}

/** How a file reads: to its end whole, to its end cut, or failing. */
struct Read
{
    juce::String failure;
    bool cut = false;
    juce::int64 frames = 0;
};

Read readAll (const juce::File& file)
{
    CompressedAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {"not opened"};

    const auto& decoding = dynamic_cast<const CompressedAudioFormatReader&> (*reader);
    juce::AudioBuffer<float> block ((int)reader->numChannels, 4096);

    // The length is found when the read reaches the end; a bound keeps a fault from looping.
    for (juce::int64 at = 0; !decoding.hasFoundEnd() && at < 100000000; at += 4096)
        if (!reader->read (&block, 0, 4096, at, true, true))
            return {decoding.getFailure()};

    return {{}, decoding.endsCut(), reader->lengthInSamples};
}

enum class Expect
{
    whole,    ///< reads to its end, as long as the plain file
    wholeAny, ///< reads to its end whole (its length differs from the plain file's)
    cut,
    damaged,
    damagedOrCut, ///< an error either way: which depends on what the end alone shows
    anyEnd,       ///< any outcome (open or not, whole or failing), as long as the read ends
    noError       ///< reads to its end, cut or not (a stream whose frames are not followed)
};

struct Case
{
    const char* name;
    const char* plain; // the file it is made from
    Expect expect;
    std::function<Bytes (const Bytes& plain, const std::vector<size_t>& frames)> make;
};

const Case cases[] = {
    // Damage that can be seen.
    {"xingless cut inside a frame", "xingless", Expect::cut, [] (const Bytes& b, const auto& f)
     { return slice (b, 0, f[f.size() / 2] + 100); }},
    {"xingless zeroed 4 kB", "xingless", Expect::damaged, [] (const Bytes& b, const auto&)
     { return zeroed (b, b.getSize() / 2, 4096); }},
    {"xingless header byte flipped", "xingless", Expect::damaged, [] (const Bytes& b, const auto& f)
     { return flipped (b, f[f.size() / 2] + 1, 0x10); }},
    {"xingless second frame's header byte flipped", "xingless", Expect::damaged, [] (const Bytes& b, const auto& f)
     { return flipped (b, f[1] + 1, 0x10); }},
    {"xingless sync byte flipped", "xingless", Expect::damaged, [] (const Bytes& b, const auto& f)
     { return flipped (b, f[f.size() / 2], 0xff); }},
    {"xing zeroed 4 kB", "xing", Expect::damaged, [] (const Bytes& b, const auto&)
     { return zeroed (b, b.getSize() / 2, 4096); }},
    {"xing frame removed", "xing", Expect::damagedOrCut, [] (const Bytes& b, const auto& f)
     { return join ({slice (b, 0, f[f.size() / 2]), slice (b, f[f.size() / 2 + 1], b.getSize())}); }},
    {"xing frame removed, tags after", "xing", Expect::damaged, [] (const Bytes& b, const auto& f)
     { return join ({slice (b, 0, f[f.size() / 2]), slice (b, f[f.size() / 2 + 1], b.getSize()), apev2 (true), id3v1()}); }},
    {"xing cut at a frame boundary", "xing", Expect::cut, [] (const Bytes& b, const auto& f)
     { return slice (b, 0, f[f.size() * 2 / 3]); }},
    {"xing cut inside a frame", "xing", Expect::cut, [] (const Bytes& b, const auto& f)
     { return slice (b, 0, f[f.size() * 2 / 3] + 50); }},
    {"xing joined to itself", "xing", Expect::damaged, [] (const Bytes& b, const auto&)
     { return join ({b, b}); }},
    {"xing header byte flipped", "xing", Expect::damaged, [] (const Bytes& b, const auto& f)
     { return flipped (b, f[2] + 2, 0xf0); }},
    {"wma cut", "wma", Expect::damaged, [] (const Bytes& b, const auto&)
     { return slice (b, 0, b.getSize() * 6 / 10); }},
    {"wma zeroed 4 kB", "wma", Expect::damaged, [] (const Bytes& b, const auto&)
     { return zeroed (b, b.getSize() / 2, 4096); }},
    {"wma data object larger than any file", "wma", Expect::damaged, [] (const Bytes& b, const auto&)
     { return withAsfObjectSize (b, asfDataObject (b), 0x7ffffffffffffff0ull); }},
    {"wma header's first object near 2^63 bytes", "wma", Expect::anyEnd, [] (const Bytes& b, const auto&)
     { return withAsfObjectSize (b, 30, 0x7ffffffffffffff0ull); }},

    {"layer II cut inside a frame's header", "layer2", Expect::noError, [] (const Bytes& b, const auto&)
     {
         // Two bytes of the first Layer II sync (0xfffd: MPEG-1, no CRC) after the middle.
         const auto* d = static_cast<const juce::uint8*> (b.getData());
         auto at = b.getSize() / 2;
         while (at + 2 < b.getSize() && !(d[at] == 0xff && d[at + 1] == 0xfd))
             ++at;
         return slice (b, 0, at + 2);
     }},

    // Valid files.
    {"plain xing", "xing", Expect::whole, [] (const Bytes& b, const auto&)
     { return b; }},
    {"plain wma", "wma", Expect::whole, [] (const Bytes& b, const auto&)
     { return b; }},
    {"ID3v2 of 1 MB before", "xing", Expect::whole, [] (const Bytes& b, const auto& f)
     { return join ({id3v2 (1 << 20), slice (b, f[0], b.getSize())}); }},
    {"APEv2 after", "xing", Expect::whole, [] (const Bytes& b, const auto&)
     { return join ({b, apev2 (true)}); }},
    {"APEv2 and ID3v1 after", "xing", Expect::whole, [] (const Bytes& b, const auto&)
     { return join ({b, apev2 (false), id3v1()}); }},
    {"Lyrics3v2 and ID3v1 after", "xing", Expect::whole, [] (const Bytes& b, const auto&)
     { return join ({b, lyrics3v2(), id3v1()}); }},
    {"1 kB of junk before the first frame", "xingless", Expect::whole, [] (const Bytes& b, const auto& f)
     {
         Bytes junk (1024, false);
         juce::Random random (71);
         for (size_t i = 0; i < junk.getSize(); ++i)
             static_cast<juce::uint8*> (junk.getData())[i] = (juce::uint8)random.nextInt (0xff); // never a sync byte
         return join ({slice (b, 0, f[0]), junk, slice (b, f[0], b.getSize())});
     }},
    {"ID3v2 between frames", "xing", Expect::whole, [] (const Bytes& b, const auto& f)
     { return join ({slice (b, 0, f[f.size() / 2]), id3v2 (300), slice (b, f[f.size() / 2], b.getSize())}); }},
    {"front cut at a frame boundary, its reservoir before it", "xingless", Expect::wholeAny, [] (const Bytes& b, const auto& f)
     { return slice (b, f[10], b.getSize()); }},
    {"MPEG-2.5 at 8 kHz", "mpeg25", Expect::wholeAny, [] (const Bytes& b, const auto&)
     { return b; }},
};

class Mp3Damage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TempFolder>();
        const auto make = [] (const char* name, int rate, const juce::StringArray& arguments)
        {
            const auto file = folder->file (juce::String ("plain-") + name + (juce::String (name) == "wma" ? ".wma" : ".mp3"));
            ASSERT_TRUE (fixtures::encodeWithFfmpeg (file, 2, rate, rate * 4, arguments)) << name;
            ASSERT_TRUE (file.loadFileAsData (plains[name]));
        };
        make ("xing", 44100, {"-c:a", "libmp3lame", "-b:a", "128k"});
        make ("xingless", 44100, {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"});
        make ("mpeg25", 8000, {"-c:a", "libmp3lame", "-b:a", "16k"});
        make ("wma", 44100, {"-c:a", "wmav2"});
        make ("layer2", 44100, {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
    }

    static void TearDownTestSuite()
    {
        plains.clear();
        folder.reset();
    }

    static juce::File write (const juce::String& name, const Bytes& bytes, const juce::String& extension)
    {
        const auto file = folder->file (name.replaceCharacters (" ,", "__") + extension);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    static inline std::unique_ptr<TempFolder> folder;
    static inline std::map<juce::String, Bytes> plains;
};

TEST_F (Mp3Damage, DamageFailsTheReadACutEndsCutAndValidFilesStayWhole)
{
    std::map<juce::String, juce::int64> plainFrames;

    for (const auto& [name, bytes] : plains)
    {
        const auto read = readAll (write ("plain " + name, bytes, name == "wma" ? ".wma" : ".mp3"));
        ASSERT_TRUE (read.failure.isEmpty() && !read.cut) << name << ": " << read.failure;
        plainFrames[name] = read.frames;
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& plain = plains[c.plain];
        const auto frames = frameStarts (plain);
        ASSERT_TRUE (juce::String (c.plain) == "wma" || juce::String (c.plain) == "layer2" || frames.size() > 20);

        const auto file = write (c.name, c.make (plain, frames), juce::String (c.plain) == "wma" ? ".wma" : ".mp3");
        const auto read = readAll (file);

        switch (c.expect)
        {
            case Expect::whole:
                EXPECT_EQ (read.frames, plainFrames[c.plain]);
                [[fallthrough]];
            case Expect::wholeAny:
                EXPECT_TRUE (read.failure.isEmpty()) << read.failure;
                EXPECT_FALSE (read.cut);
                EXPECT_GT (read.frames, 0);
                break;
            case Expect::cut:
                EXPECT_TRUE (read.failure.isEmpty()) << read.failure;
                EXPECT_TRUE (read.cut);
                EXPECT_LT (read.frames, plainFrames[c.plain]);
                break;
            case Expect::damaged:
            {
                EXPECT_TRUE (read.failure.startsWith ("damaged data at 00:00:0")) << read.failure;

                // The probe reads the first block: damage there is named, not an unknown format.
                const auto probe = probeAudioFile (file);
                EXPECT_TRUE (!probe.failed() || probe.error.detail.startsWith ("damaged data at 00:00:0")) << probe.error.describe();
                break;
            }
            case Expect::damagedOrCut:
                EXPECT_TRUE (read.cut || read.failure.startsWith ("damaged data at 00:00:0")) << read.failure;
                break;
            case Expect::anyEnd:
                break;
            case Expect::noError:
                EXPECT_TRUE (read.failure.isEmpty()) << read.failure;
                EXPECT_GT (read.frames, 0);
                break;
        }
    }
}

// Tags after the bytes an MP3's header counts leave it provably whole (no wait in the watch
// folder); a byte count a tag editor left too large, with every frame there, is no cut:
// the frames counted decide, and the reader counts them.
TEST_F (Mp3Damage, TagsAfterTheCountedBytesProveItWholeAndFramesDecideACut)
{
    const auto& plain = plains["xing"];
    const auto judge = [] (const juce::String& name, const Bytes& bytes)
    {
        return ContainerLength::judge (write (name, bytes, ".mp3")).verdict;
    };

    for (const auto& [name, tags] : {std::pair<const char*, Bytes> ("ape", apev2 (true)),
                                     std::pair<const char*, Bytes> ("ape-id3v1", join ({apev2 (false), id3v1()})),
                                     std::pair<const char*, Bytes> ("lyrics-id3v1", join ({lyrics3v2(), id3v1()}))})
        EXPECT_EQ (judge (juce::String ("tagged-") + name, join ({plain, tags})), ContainerLength::Verdict::provenWhole) << name;

    // The Info header's byte count, raised by 1920.
    const auto frames = frameStarts (plain);
    auto edited = plain;
    auto* info = static_cast<juce::uint8*> (edited.getData()) + frames[0] + 4 + 32;
    ASSERT_EQ (std::memcmp (info, "Info", 4), 0);
    ASSERT_EQ (info[7] & 3, 3) << "frames and bytes counted";
    juce::uint32 counted = (juce::uint32)info[12] << 24 | (juce::uint32)info[13] << 16 | (juce::uint32)info[14] << 8 | info[15];
    counted += 1920;
    for (int i = 0; i < 4; ++i)
        info[12 + i] = (juce::uint8) (counted >> (24 - 8 * i));

    EXPECT_NE (judge ("edited", edited), ContainerLength::Verdict::promisesMore);
    const auto read = readAll (write ("edited", edited, ".mp3"));
    EXPECT_TRUE (read.failure.isEmpty()) << read.failure;
    EXPECT_FALSE (read.cut);

    // A cut file's reader promises what the whole file decodes to: the frames counted
    // less LAME's delay and padding.
    CompressedAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> whole (format.createReaderFor (write ("whole", plain, ".mp3").createInputStream().release(), true));
    ASSERT_NE (whole, nullptr);
    const auto wholeRead = readAll (write ("whole", plain, ".mp3"));
    std::unique_ptr<juce::AudioFormatReader> cut (format.createReaderFor (write ("cut", slice (plain, 0, frames[frames.size() / 2]), ".mp3").createInputStream().release(), true));
    ASSERT_NE (cut, nullptr);
    EXPECT_EQ (dynamic_cast<const CompressedAudioFormatReader&> (*cut).getPromisedLength(), wholeRead.frames);
}

/** The bytes with every frame at index % 2 == 1 taken from other (encoded alike, so that
    both hold as many frames). */
Bytes interleaved (const Bytes& bytes, const Bytes& other)
{
    const auto frames = frameStarts (bytes), otherFrames = frameStarts (other);
    Bytes joined;
    for (size_t i = 0; i < frames.size() && i < otherFrames.size(); ++i)
    {
        const auto& from = i % 2 == 0 ? bytes : other;
        const auto& starts = i % 2 == 0 ? frames : otherFrames;
        joined.append (static_cast<const char*> (from.getData()) + starts[i], (i + 1 < starts.size() ? starts[i + 1] : from.getSize()) - starts[i]);
    }
    return joined;
}

/** An ID3v2.3 tag holding one frame of the given id and body. */
Bytes id3v2Holding (const char* frameId, const Bytes& body)
{
    juce::MemoryOutputStream frame;
    frame.write (frameId, 4);
    frame.writeIntBigEndian ((int)body.getSize());
    frame.writeShort (0);
    frame.write (body.getData(), body.getSize());

    auto tag = id3v2 (frame.getDataSize());
    tag.copyFrom (frame.getData(), 10, frame.getDataSize());
    return tag;
}

/** Bytes before a first frame: zeros, or seeded noise of every byte value with a frame sync
    of the stream (FF FB 90 64) planted every kilobyte or so, away from both ends. */
Bytes leadingBytes (size_t count, bool junk)
{
    Bytes bytes (count, true);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    juce::Random random ((juce::int64)count);

    for (size_t i = 0; junk && i < count; ++i)
        b[i] = (juce::uint8)random.nextInt (256);

    for (size_t at = 100; junk && at + 2048 < count; at += 900 + (size_t)random.nextInt (200))
        std::memcpy (b + at, "\xff\xfb\x90\x64", 4);

    return bytes;
}

class Mp3Streams : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TempFolder>();
        const auto source = folder->file ("source.wav");
        ASSERT_TRUE (fixtures::encodeWithFfmpeg (source, 2, 44100, 6 * 44100, {"-c:a", "pcm_s16le"}));

        const auto make = [&] (const char* name, const juce::StringArray& options)
        {
            const auto file = folder->file (juce::String ("plain-") + name + ".mp3");
            juce::StringArray arguments{"lame", "--quiet"};
            arguments.addArray (options);
            arguments.addArray ({source.getFullPathName(), file.getFullPathName()});
            ASSERT_TRUE (fixtures::runTool (arguments)) << name;
            ASSERT_TRUE (file.loadFileAsData (plains[name]));
        };
        make ("mpeg1", {"-b", "128"});
        make ("mpeg1 without Info", {"-t", "-b", "128"});
        make ("mpeg2", {"--resample", "22.05", "-b", "64"});
        make ("mpeg2.5 8 kHz", {"--resample", "8", "-b", "16"});
        make ("mpeg2.5 11.025 kHz", {"--resample", "11.025", "-b", "24"});
        make ("mono", {"-m", "m", "-b", "64"});
        make ("dual channel", {"-m", "d", "-b", "128"});
        make ("stereo frames", {"--nores", "-m", "s", "-t", "-b", "128"});
        make ("joint frames", {"--nores", "-m", "j", "-t", "-b", "128"});
        make ("mpeg1 with CRCs", {"-p", "-b", "128"});
        make ("mpeg2 with CRCs", {"-p", "--resample", "22.05", "-b", "64"});

        const auto ffmpegs = folder->file ("plain-ffmpeg.mp3");
        ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", source.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "128k", ffmpegs.getFullPathName()}));
        ASSERT_TRUE (ffmpegs.loadFileAsData (plains["ffmpeg"]));
    }

    static void TearDownTestSuite()
    {
        plains.clear();
        folder.reset();
    }

    static juce::File write (const juce::String& name, const Bytes& bytes)
    {
        const auto file = folder->file (name.replaceCharacters (" ,.", "___") + ".mp3");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    /** The index of the frame that holds the time (seconds), counting a length header's frame. */
    static size_t frameAtTime (const Bytes& plain, double seconds)
    {
        const auto* h = static_cast<const juce::uint8*> (plain.getData()) + frameStarts (plain)[0];
        const bool mpeg1 = ((h[1] >> 3) & 3) == 3;
        const double rate = (mpeg1 ? 44100.0 : ((h[1] >> 3) & 3) == 2 ? 22050.0
                                           : ((h[2] >> 2) & 3) == 2   ? 8000.0
                                                                      : 11025.0);
        return 1 + (size_t)(seconds * rate / (mpeg1 ? 1152.0 : 576.0));
    }

    static inline std::unique_ptr<TempFolder> folder;
    static inline std::map<juce::String, Bytes> plains;
};

// One frame's channel mode set to mono (the same frame length), at several places, and a
// side-information byte of a frame that carries a CRC flipped: each fails the read at the
// frame's time, beside its clean twin that reads whole.
TEST_F (Mp3Streams, AFrameOfOtherChannelsOrFailingItsCrcIsDamageAtItsTime)
{
    struct Damage
    {
        const char* plain;
        double seconds;
        bool crc; // a side-information byte flipped, else the channel mode set to mono
    };

    const Damage damages[] = {
        {"mpeg1", 0.5, false},
        {"mpeg1", 2.5, false},
        {"mpeg1", 4.5, false},
        {"mpeg2", 0.5, false},
        {"mpeg2", 2.5, false},
        {"mpeg2", 4.5, false},
        {"mpeg2.5 11.025 kHz", 1.5, false},
        {"mpeg2.5 11.025 kHz", 3.5, false},
        {"mpeg1 with CRCs", 2.5, true},
        {"mpeg1 with CRCs", 4.5, true},
        {"mpeg2 with CRCs", 1.5, true},
        {"mpeg1 with CRCs", -1.0, true}, // the Info frame
    };

    for (const auto& damage : damages)
    {
        const auto name = juce::String (damage.plain) + " at " + juce::String (damage.seconds) + (damage.crc ? " crc" : " mono");
        SCOPED_TRACE (name);
        const auto& plain = plains[damage.plain];
        const auto clean = readAll (write (juce::String ("clean ") + damage.plain, plain));
        ASSERT_TRUE (clean.failure.isEmpty() && !clean.cut) << clean.failure;

        const auto frames = frameStarts (plain);
        const auto frame = frames[damage.seconds < 0 ? 0 : frameAtTime (plain, damage.seconds)];
        auto bytes = plain;
        auto* b = static_cast<juce::uint8*> (bytes.getData()) + frame;

        if (damage.crc)
        {
            ASSERT_EQ (b[1] & 1, 0) << "a CRC follows the header";
            b[6 + 5] ^= 0x10;
        }
        else
        {
            ASSERT_NE (b[3] >> 6, 3);
            b[3] |= 0xc0;
        }

        const auto read = readAll (write (name, bytes));
        EXPECT_EQ (read.failure, "damaged data at 00:00:0" + juce::String (juce::jmax (0, (int)damage.seconds))) << read.frames;
    }
}

// Valid streams read whole, as long as the file they are made from: frames that change
// between stereo, joint stereo and dual channel, low MPEG-2.5 rates, mono, CRCs, a Xing
// frame of FFmpeg's; zeros or junk before the first frame (up to the 64 KiB a reader
// searches, with a length header or not, after an ID3v2 tag or not), with the same
// samples; ID3v2 tags between frames holding false frame syncs or a picture.
TEST_F (Mp3Streams, ValidStreamsReadWholeWithTheirFilesSamples)
{
    struct Valid
    {
        juce::String name;
        const char* plain;
        Bytes bytes;
    };

    std::vector<Valid> valids;
    for (const auto& [name, bytes] : plains)
        if (name != "joint frames")
            valids.push_back ({"plain " + name, name.toRawUTF8(), bytes});

    valids.push_back ({"stereo and joint stereo alternating", "stereo frames", interleaved (plains["stereo frames"], plains["joint frames"])});

    // An encoder that writes every CRC wrong: they are taken as not written.
    auto wrongCrcs = plains["mpeg1 with CRCs"];
    for (const auto frame : frameStarts (wrongCrcs))
        static_cast<juce::uint8*> (wrongCrcs.getData())[frame + 4] ^= 0x5a;
    valids.push_back ({"every CRC wrong", "mpeg1 with CRCs", wrongCrcs});

    for (const auto* plainName : {"mpeg1", "mpeg1 without Info"})
    {
        const auto& plain = plains[plainName];
        for (const auto count : {1, 417, 4096, 60000})
            for (const bool junk : {false, true})
                valids.push_back ({juce::String (count) + (junk ? " junk " : " zeros ") + plainName, plainName, join ({leadingBytes ((size_t)count, junk), plain})});

        valids.push_back ({juce::String ("tag and junk ") + plainName, plainName, join ({id3v2 (500), leadingBytes (4096, true), plain})});
    }

    const auto& plain = plains["mpeg1"];
    const auto frames = frameStarts (plain);
    const auto between = [&] (const Bytes& tag)
    { return join ({slice (plain, 0, frames[frames.size() / 2]), tag, slice (plain, frames[frames.size() / 2], plain.getSize())}); };

    Bytes comment ("\x00eng\x00", 5);
    comment.append ("\xff\xfb\x90\x00", 4);
    comment.append ("a comment after a false sync", 28);
    valids.push_back ({"tag with a false sync between frames", "mpeg1", between (id3v2Holding ("COMM", comment))});

    Bytes endsInSync ("\x00eng\x00", 5);
    endsInSync.append ("\xff\xfb\x90\x00", 4);
    valids.push_back ({"tag ending in a false sync between frames", "mpeg1", between (id3v2Holding ("COMM", endsInSync))});

    const auto jpeg = folder->file ("picture.jpg");
    Bytes picture;
    ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", jpeg.getFullPathName()}));
    ASSERT_TRUE (jpeg.loadFileAsData (picture));
    Bytes apic ("\x00image/jpeg\x00\x03\x00", 14);
    apic.append (picture.getData(), picture.getSize());
    valids.push_back ({"tag with a picture between frames", "mpeg1", between (id3v2Holding ("APIC", apic))});

    std::map<juce::String, Decoded> cleans;

    for (const auto& valid : valids)
    {
        SCOPED_TRACE (valid.name);
        if (cleans.count (valid.plain) == 0)
            cleans[valid.plain] = decodeAll (write (juce::String ("clean ") + valid.plain, plains[valid.plain]));

        const auto& clean = cleans[valid.plain];
        ASSERT_TRUE (clean.failure.isEmpty()) << clean.failure;
        ASSERT_GT (clean.samples.getNumSamples(), 0);

        const auto read = readAll (write (valid.name, valid.bytes));
        EXPECT_TRUE (read.failure.isEmpty()) << read.failure;
        EXPECT_FALSE (read.cut);
        EXPECT_EQ (read.frames, clean.samples.getNumSamples());

        // Bytes in front change nothing of the audio: the same samples.
        if (valid.name.contains ("zeros") || valid.name.contains ("junk"))
        {
            const auto decoded = decodeAll (write (valid.name, valid.bytes));
            ASSERT_EQ (decoded.samples.getNumSamples(), clean.samples.getNumSamples());
            for (int ch = 0; ch < clean.samples.getNumChannels(); ++ch)
                EXPECT_EQ (std::memcmp (decoded.samples.getReadPointer (ch), clean.samples.getReadPointer (ch), sizeof (float) * (size_t)clean.samples.getNumSamples()), 0) << ch;
        }
    }
}

// A tag between frames whose size leads to no frame (one byte short of the next) is damage,
// as the same tag with its size right is not.
TEST_F (Mp3Streams, ATagBetweenFramesThatLeadsToNoFrameIsDamage)
{
    const auto& plain = plains["mpeg1"];
    const auto frames = frameStarts (plain);
    const auto at = frames[frameAtTime (plain, 2.5)];
    Bytes comment ("\x00eng\x00", 5);
    comment.append ("\xff\xfb\x90\x00 text", 9);
    const auto tag = id3v2Holding ("COMM", comment);

    EXPECT_EQ (readAll (write ("tag right", join ({slice (plain, 0, at), tag, slice (plain, at, plain.getSize())}))).failure, "");
    EXPECT_EQ (readAll (write ("tag short", join ({slice (plain, 0, at), tag, Bytes ("x", 1), slice (plain, at, plain.getSize())}))).failure, "damaged data at 00:00:02");
}
} // namespace mp3_damage_test
