// The chunk walk of a WAV (RIFF or RF64) or AIFF/AIFC file: odd sizes with their pad byte,
// a size that runs past the end, a container size that lies, a second format or audio
// chunk, and a missing format chunk each give their verdict, and the checked file holds
// the whole frames present. Each file stands beside its damaged twin.

#include "engine/formats/riff/ContainerLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace container_layout_test
{
using Bytes = std::vector<juce::uint8>;

/** Fields in one byte order, one after the other. */
struct Fields
{
    explicit Fields (bool bigEndianOrder = false)
        : bigEndian (bigEndianOrder)
    {
    }

    // Affects only the numeric overload of add; text and ready-made bytes go in as they stand.
    bool bigEndian;
    Bytes bytes;

    // Writes the low numBytes bytes of the value and drops anything above them, so a width that is
    // too small truncates silently. Returns the object itself, which lets a whole header be
    // written as one chain of calls in file order.
    Fields& add (juce::uint64 value, int numBytes)
    {
        // The shift picks the byte to write next. For 0x1234 in two bytes, big-endian order shifts
        // by 8 and then 0, giving 12 34; little-endian order shifts by 0 and then 8, giving 34 12.
        for (int i = 0; i < numBytes; ++i)
            bytes.push_back ((juce::uint8) (value >> (8 * (bigEndian ? numBytes - 1 - i : i))));
        return *this;
    }

    Fields& add (const char* text)
    {
        // The terminating zero is not copied, so a four-letter tag takes exactly four bytes, as
        // the chunk headers need.
        bytes.insert (bytes.end(), text, text + std::strlen (text));
        return *this;
    }

    // Nested bytes must already be in the right order: nothing is swapped here, so a body for an
    // AIFF chunk has to come from a big-endian Fields of its own.
    Fields& add (const Bytes& more)
    {
        bytes.insert (bytes.end(), more.begin(), more.end());
        return *this;
    }
};

/** A chunk: its tag, its size (the body's unless given) and its body, then a pad byte after
    an odd body unless left out. */
Bytes chunk (bool bigEndian, const char* tag, const Bytes& body, juce::int64 statedSize = -1, bool pad = true)
{
    Fields f (bigEndian);
    // Only a negative stated size falls back to the body's, because 0 is a size the cases state on
    // purpose. The size counts neither the eight header bytes nor the pad byte.
    f.add (tag).add ((juce::uint64) (statedSize >= 0 ? statedSize : (juce::int64)body.size()), 4).add (body);
    // The pad follows the length of the real body, not the stated size, so a chunk that lies about
    // its size is still laid out correctly.
    if (pad && (body.size() & 1) != 0)
        f.add (0, 1);
    return f.bytes;
}

// The two wrappers fix the byte order by container: little-endian for WAV, big-endian for AIFF.
Bytes wavChunk (const char* tag, const Bytes& body, juce::int64 statedSize = -1, bool pad = true) { return chunk (false, tag, body, statedSize, pad); }
Bytes aiffChunk (const char* tag, const Bytes& body, juce::int64 statedSize = -1, bool pad = true) { return chunk (true, tag, body, statedSize, pad); }

Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

// The filler is not zero, so audio that a lost walk takes for a chunk header yields a huge size
// instead of an empty chunk.
Bytes audio (size_t numBytes) { return Bytes (numBytes, 0x40); }

// The body is 16 bytes, so the chunk takes 24 with its header. The defaults give four bytes a
// frame, which is why 400 bytes of audio count as 100 frames throughout the WAV cases.
Bytes fmt (int channels = 2, int bits = 16, int encoding = 1)
{
    // Bytes per frame: 2 channels of 16 bits give 4, and 1 channel of 8 bits gives 1, so there 301
    // bytes of audio are 301 frames.
    const auto blockAlign = channels * bits / 8;
    return wavChunk ("fmt ", Fields().add ((juce::uint64)encoding, 2).add ((juce::uint64)channels, 2).add (44100, 4).add ((juce::uint64) (44100 * blockAlign), 4).add ((juce::uint64)blockAlign, 2).add ((juce::uint64)bits, 2).bytes);
}

/** A RIFF file of the chunks; its size the chunks' unless given. */
Bytes riff (const Bytes& chunks, juce::int64 statedSize = -1, const char* form = "RIFF")
{
    // The size counts the four bytes of the form type and the chunks, but not the tag and the size
    // field. A 24-byte format chunk and a 408-byte data chunk give 436 in a file of 444 bytes.
    return Fields().add (form).add ((juce::uint64) (statedSize >= 0 ? statedSize : 4 + (juce::int64)chunks.size()), 4).add ("WAVE").add (chunks).bytes;
}

/** An RF64 file: its ds64 chunk with the RIFF and data sizes, then the chunks. */
Bytes rf64 (const Bytes& chunks, juce::uint64 dataBytes)
{
    // The ds64 body is 8 + 8 + 8 + 4 = 28 bytes, 36 with its header, hence the 36 in the RIFF
    // size. The frame count divides by 4 and so fits only the default format of fmt(). The final
    // zero says that no table of further chunk sizes follows.
    const auto ds64 = wavChunk ("ds64", Fields().add (4 + 36 + chunks.size(), 8).add (dataBytes, 8).add (dataBytes / 4, 8).add (0, 4).bytes);
    // A 32-bit size of 0xffffffff marks the real one as being in ds64, which has to be the first
    // chunk.
    return Fields().add ("RF64").add (0xffffffff, 4).add ("WAVE").add (ds64).add (chunks).bytes;
}

/** COMM: channels, frames, bits, 44.1 kHz as an 80-bit extended number; AIFC's compression after. */
Bytes comm (juce::uint32 frames, juce::int64 statedSize = -1, const Bytes& compression = {})
{
    // The body is 2 + 4 + 2 + 10 = 18 bytes before any compression. In the rate, the exponent
    // 0x400e less the bias 16383 is 15, and the mantissa starts with 0xac44, which is 44100 when
    // read as a 16-bit integer. Two channels of 16 bits make four bytes a frame, so 100 frames
    // match 400 bytes of sound.
    return aiffChunk ("COMM", Fields (true).add (2, 2).add (frames, 4).add (16, 2).add (0x400eac44, 4).add (0, 6).add (compression).bytes, statedSize);
}

/** SSND: offset 0, block size 0, then the audio. */
Bytes ssnd (const Bytes& sound, juce::int64 statedSize = -1)
{
    // The offset and block size belong to the chunk's body, so a stated size includes their eight
    // bytes: 1008 claims 1000 bytes of audio.
    return aiffChunk ("SSND", Fields (true).add (0, 4).add (0, 4).add (sound).bytes, statedSize >= 0 ? statedSize : -1);
}

Bytes form (const Bytes& chunks, const char* type = "AIFF", juce::int64 statedSize = -1)
{
    // Counted as in riff(): the type and the chunks, without the tag and the size field. COMM with
    // 26 bytes and SSND with 416 give 446.
    return Fields (true).add ("FORM").add ((juce::uint64) (statedSize >= 0 ? statedSize : 4 + (juce::int64)chunks.size()), 4).add (type).add (chunks).bytes;
}

struct Case
{
    const char* name;
    ContainerLayout::Kind kind;
    Bytes file;
    // Compared as a whole with the error message, so the wording matters.
    juce::String failure;      // empty: read
    juce::String damage;       // how the damage told begins; empty: none
    // The length of the file rebuilt from the layout, not of the one read: other chunks and
    // partial frames are not in it.
    juce::int64 checkedLength; // 0 where the read failed
    // The frames the sizes in the file claim, which may differ from those present: a data chunk
    // claiming 1000 bytes at four bytes a frame promises 250, though only 100 are there. Left at
    // -1 where the read fails, since check() does not compare it then.
    juce::int64 promisedFrames = -1;
};

// Reads the file's layout and compares it with the case, then writes out the checked file and
// reads that again. The second reading must find nothing to repair and the same length, which
// shows that the rebuilt header agrees with its audio.
void check (const Case& c)
{
    SCOPED_TRACE (c.name);
    juce::MemoryInputStream stream (c.file.data(), c.file.size(), false);
    const auto layout = ContainerLayout::read (stream, c.kind);

    EXPECT_EQ (layout.getResult().getErrorMessage(), c.failure);
    // Damage is matched by its beginning, so a case can leave out a number that comes from misread
    // bytes; where none is expected, the text must be empty.
    if (c.damage.isEmpty())
        EXPECT_EQ (layout.getDamage(), "");
    else
        EXPECT_TRUE (layout.getDamage().startsWith (c.damage)) << layout.getDamage();
    EXPECT_EQ (layout.getCheckedLength(), c.checkedLength);

    if (c.failure.isEmpty())
    {
        EXPECT_EQ (layout.getStatedSizes().promisedFrames, c.promisedFrames);
    }

    // The checked file holds the header and the audio the layout counts, every size agreeing.
    juce::MemoryInputStream source (c.file.data(), c.file.size(), false);

    // The source is a local declared before the checked stream, so it outlives the stream that
    // reads from it. Without a stream there is nothing to read back, and the rest is skipped.
    if (auto checked = layout.createStream (&source, false))
    {
        juce::MemoryBlock bytes;
        checked->readIntoMemoryBlock (bytes);
        EXPECT_EQ ((juce::int64)bytes.getSize(), c.checkedLength);

        juce::MemoryInputStream again (bytes, false);
        const auto reread = ContainerLayout::read (again, c.kind);
        EXPECT_TRUE (reread.getResult().wasOk());
        EXPECT_EQ (reread.getDamage(), "");
        EXPECT_EQ (reread.getCheckedLength(), c.checkedLength);
    }
}

TEST (ContainerLayout, AWavChunkWalkBesideItsDamagedTwin)
{
    using K = ContainerLayout::Kind;
    const auto plain = join ({fmt(), wavChunk ("data", audio (400))});

    // A checked WAV is 12 bytes of RIFF header, 24 of format chunk and 8 of data header, 44 in
    // all, then the audio and a pad byte if that is odd; RF64 input comes out at 44 too. Where the
    // pad byte is missing, the walk skips one byte too many and lands on "ata" and the low size
    // byte 0x90, told as "ata?". When both the RIFF and the data size are too large, the RIFF size
    // is the one told.
    const Case cases[] = {
        {"fmt and data", K::wav, riff (plain), {}, {}, 44 + 400, 100},
        {"an odd chunk and its pad byte before the data", K::wav, riff (join ({fmt(), wavChunk ("junk", audio (3)), wavChunk ("data", audio (400))})), {}, {}, 44 + 400, 100},
        {"an odd chunk without its pad byte: the walk loses the data", K::wav, riff (join ({fmt(), wavChunk ("junk", audio (3), -1, false), wavChunk ("data", audio (400))})), "it holds no audio data", "its \"ata?\" chunk claims ", 0},
        {"odd audio and its pad byte", K::wav, riff (join ({fmt (1, 8), wavChunk ("data", audio (301))})), {}, {}, 44 + 301 + 1, 301},
        {"odd audio, no pad byte at the end of the file", K::wav, riff (join ({fmt (1, 8), wavChunk ("data", audio (301), -1, false)})), {}, {}, 44 + 301 + 1, 301},
        {"audio of a partial frame: whole frames kept", K::wav, riff (join ({fmt(), wavChunk ("data", audio (402))})), {}, {}, 44 + 400, 100},
        {"data that claims more than the file holds", K::wav, riff (join ({fmt(), wavChunk ("data", audio (400), 1000)})), {}, "its \"data\" chunk claims 1000 bytes, 400 are in the file", 44 + 400, 250},
        {"a copy cut short: the RIFF size too", K::wav, riff (join ({fmt(), wavChunk ("data", audio (400), 1000)}), 4 + 24 + 8 + 1000), {}, "its RIFF chunk claims 1036 bytes, 436 are in the file", 44 + 400, 250},
        {"a RIFF size past the end, its chunks whole", K::wav, riff (plain, 5000), {}, "its RIFF chunk claims 5000 bytes, 436 are in the file", 44 + 400, 100},
        {"a RIFF size of 0 (a recording broke off)", K::wav, riff (plain, 0), {}, "its RIFF chunk claims 0 bytes, 436 are in the file", 44 + 400, 100},
        {"a data size of 0, the audio after it (a recording broke off)", K::wav, riff (join ({fmt(), wavChunk ("data", audio (400), 0)})), {}, "its \"data\" chunk claims 0 bytes, 400 are in the file", 44 + 400, 0},
        {"a data size of 0 before a chunk", K::wav, riff (join ({fmt(), wavChunk ("data", {}), wavChunk ("junk", audio (8))})), {}, {}, 44, 0},
        {"a chunk after the data that runs past the end", K::wav, riff (join ({plain, wavChunk ("LIST", audio (10), 1000)})), {}, "its \"LIST\" chunk claims 1000 bytes, 10 are in the file", 44 + 400, 100},
        {"a second data chunk", K::wav, riff (join ({plain, wavChunk ("data", audio (8))})), {}, "it holds a second data chunk", 44 + 400, 100},
        {"a second format chunk", K::wav, riff (join ({fmt(), fmt (1, 8), wavChunk ("data", audio (400))})), {}, "it holds a second format chunk", 44 + 400, 100},
        {"no format chunk", K::wav, riff (wavChunk ("data", audio (400))), "it has no format chunk", {}, 0},
        {"no data chunk", K::wav, riff (fmt()), "it holds no audio data", {}, 0},
        {"a format chunk cut short", K::wav, riff (join ({wavChunk ("fmt ", audio (12)), wavChunk ("data", audio (400))})), "its format chunk is cut short", {}, 0},
        {"an encoding other than PCM or float", K::wav, riff (join ({fmt (2, 4, 2), wavChunk ("data", audio (400))})), "its encoding (2) is neither PCM nor float", {}, 0},
        {"not RIFF", K::wav, riff (plain, -1, "RIFX"), "not a WAV file", {}, 0},
        {"RF64, its sizes in ds64", K::wav, rf64 (join ({fmt(), wavChunk ("data", audio (400), 0xffffffff)}), 400), {}, {}, 44 + 400, 100},
        {"RF64 whose ds64 claims more audio than the file holds", K::wav, rf64 (join ({fmt(), wavChunk ("data", audio (400), 0xffffffff)}), 4000), {}, "its \"data\" chunk claims 4000 bytes, 400 are in the file", 44 + 400, 1000},
        {"RF64 without ds64", K::wav, riff (plain, 0xffffffff, "RF64"), "an RF64 file without its sizes (ds64)", {}, 0},
    };

    for (const auto& c : cases)
        check (c);
}

TEST (ContainerLayout, AnAiffChunkWalkBesideItsDamagedTwin)
{
    using K = ContainerLayout::Kind;
    const auto plain = join ({comm (100), ssnd (audio (400))});
    // The compression name is a length byte, 14 letters and a zero that makes it even. With the
    // four-byte type that is 20 bytes, so this COMM body is 18 + 20 = 38.
    const auto aifcComm = comm (100, -1, Fields (true).add ("NONE").add (14, 1).add ("not compressed").add (0, 1).bytes);

    // A checked AIFF is 12 bytes of FORM header, 26 of COMM and 16 of SSND before the sound, 54 in
    // all; the AIFC case keeps its longer COMM. Frames promised come from COMM, not from SSND: an
    // SSND claiming 1000 bytes still promises the 100 frames COMM announces.
    const Case cases[] = {
        {"COMM and SSND", K::aiff, form (plain), {}, {}, 54 + 400, 100},
        {"AIFC, COMM with its compression", K::aiff, form (join ({aifcComm, ssnd (audio (400))}), "AIFC"), {}, {}, 12 + 8 + 38 + 16 + 400, 100},
        {"an odd chunk and its pad byte before COMM", K::aiff, form (join ({aiffChunk ("NAME", audio (5)), plain})), {}, {}, 54 + 400, 100},
        {"an odd chunk without its pad byte: the walk loses COMM", K::aiff, form (join ({aiffChunk ("NAME", audio (5), -1, false), plain})), "it has no COMM chunk", "its \"OMM?\" chunk claims ", 0},
        {"COMM announcing more frames than SSND holds", K::aiff, form (join ({comm (200), ssnd (audio (400))})), {}, "its COMM chunk announces 200 frames, 100 are in the file", 54 + 400, 200},
        {"SSND claiming more than the file holds", K::aiff, form (join ({comm (100), ssnd (audio (400), 1008)})), {}, "its SSND chunk claims 1000 bytes of audio, 400 are in the file", 54 + 400, 100},
        {"a FORM size past the end", K::aiff, form (plain, "AIFF", 5000), {}, "its FORM chunk claims 5000 bytes, 446 are in the file", 54 + 400, 100},
        {"a second SSND chunk", K::aiff, form (join ({plain, ssnd (audio (8))})), {}, "it holds a second SSND chunk", 54 + 400, 100},
        {"no COMM chunk", K::aiff, form (ssnd (audio (400))), "it has no COMM chunk", {}, 0},
        {"a COMM chunk cut short", K::aiff, form (join ({aiffChunk ("COMM", audio (10)), ssnd (audio (400))})), "its COMM chunk is cut short", {}, 0},
        {"no SSND chunk", K::aiff, form (comm (100)), "it holds no audio data", {}, 0},
        {"not AIFF", K::aiff, form (plain, "WAVE"), "not an AIFF file", {}, 0},
    };

    for (const auto& c : cases)
        check (c);
}
} // namespace container_layout_test
