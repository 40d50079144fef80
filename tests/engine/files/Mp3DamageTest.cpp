// Damage inside an MP3 or WMA stream fails the read ("damaged data at ..."), an MP3 whose
// last frame is broken off, or short of its header's frame count with nothing after it,
// ends cut, and the bytes a valid file may hold around its frames (tags, junk before the
// first frame, a tag between frames) are neither.

#include "engine/files/ContainerLength.h"
#include "engine/files/FFmpegAudioFormat.h"
#include "engine/files/FileProbe.h"
#include "support/Mp3Frames.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace mp3_damage_test
{
using fixtures::TempFolder;
using Bytes = juce::MemoryBlock;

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

Bytes slice (const Bytes& bytes, size_t from, size_t to)
{
    return Bytes (static_cast<const char*> (bytes.getData()) + from, to - from);
}

Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const auto& part : parts)
        joined.append (part.getData(), part.getSize());
    return joined;
}

Bytes id3v2 (size_t bodyBytes)
{
    Bytes tag (10 + bodyBytes, true);
    auto* t = static_cast<juce::uint8*> (tag.getData());
    std::memcpy (t, "ID3\x03", 4);
    for (int i = 0; i < 4; ++i)
        t[9 - i] = (juce::uint8) ((bodyBytes >> (7 * i)) & 0x7f);
    return tag;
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
    FFmpegAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {"not opened"};

    const auto& decoding = dynamic_cast<const FFmpegAudioFormatReader&> (*reader);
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
    FFmpegAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> whole (format.createReaderFor (write ("whole", plain, ".mp3").createInputStream().release(), true));
    ASSERT_NE (whole, nullptr);
    const auto wholeRead = readAll (write ("whole", plain, ".mp3"));
    std::unique_ptr<juce::AudioFormatReader> cut (format.createReaderFor (write ("cut", slice (plain, 0, frames[frames.size() / 2]), ".mp3").createInputStream().release(), true));
    ASSERT_NE (cut, nullptr);
    EXPECT_EQ (dynamic_cast<const FFmpegAudioFormatReader&> (*cut).getPromisedLength(), wholeRead.frames);
}
} // namespace mp3_damage_test
