// The tags appended after a file's audio are found from their footers and count only where
// their starts prove them: a footer whose size leads to no tag start leaves its bytes to
// the frames. An MP3 or FLAC followed by a proved APEv2 tag of any size proves itself whole
// and reads whole, and a false APEv2 footer after its frames is damage. Their texts come
// from proved tags only: ID3v1 (1.0 and 1.1) and APEv2's text items.

#include "engine/formats/tags/TrailingTags.h"
#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/ContainerLength.h"
#include "engine/io/OpenedAudioFileSource.h"
#include "support/CompressedFixtures.h"
#include "support/CompressedReads.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace trailing_tags_test
{
using compressed_reads::bytesReadSoFar;
using compressed_reads::join;
using Bytes = juce::MemoryBlock;

Bytes text (const juce::String& s)
{
    return Bytes (s.toRawUTF8(), (size_t)s.getNumBytesAsUTF8());
}

/** An APEv2 header or footer. */
Bytes apeFrame (int version, juce::uint32 size, juce::uint32 items, juce::uint32 flags)
{
    juce::MemoryOutputStream out;
    out.write ("APETAGEX", 8);
    out.writeInt (version);
    out.writeInt ((int)size);
    out.writeInt ((int)items);
    out.writeInt ((int)flags);
    out.writeInt64 (0);
    return out.getMemoryBlock();
}

/** One APEv2 item: value size, flags, key, zero byte, value. */
Bytes apeItem (const char* key, const juce::String& value)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int)value.getNumBytesAsUTF8());
    out.writeInt (0);
    out.write (key, std::strlen (key) + 1);
    out.write (value.toRawUTF8(), value.getNumBytesAsUTF8());
    return out.getMemoryBlock();
}

constexpr juce::uint32 hasHeader = 0x80000000u, isHeader = 0x20000000u;

Bytes apev2 (bool withHeader)
{
    const auto items = join ({apeItem ("Title", "take"), apeItem ("Artist", "someone")});
    const auto size = (juce::uint32)items.getSize() + 32;
    const auto footer = apeFrame (2000, size, 2, withHeader ? hasHeader : 0);
    return withHeader ? join ({apeFrame (2000, size, 2, hasHeader | isHeader), items, footer}) : join ({items, footer});
}

Bytes id3v1()
{
    Bytes tag (128, true);
    std::memcpy (tag.getData(), "TAGtitle", 8);
    return tag;
}

Bytes lyrics3v2()
{
    const juce::String fields = "LYRICSBEGININD0000210LYR00005hello";
    return text (fields + juce::String::formatted ("%06d", fields.length()) + "LYRICS200");
}

/** An ID3v2.4 tag with its footer, bodyBytes of padding after its header. */
Bytes appendedId3v2 (size_t bodyBytes, size_t footerBodyBytes)
{
    const auto sizeField = [] (juce::uint8* at, size_t size)
    {
        for (int i = 0; i < 4; ++i)
            at[3 - i] = (juce::uint8) ((size >> (7 * i)) & 0x7f);
    };
    Bytes tag (20 + bodyBytes, true);
    auto* t = static_cast<juce::uint8*> (tag.getData());
    std::memcpy (t, "ID3\x04\x00\x10", 6);
    sizeField (t + 6, bodyBytes);
    std::memcpy (t + 10 + bodyBytes, "3DI\x04\x00\x10", 6);
    sizeField (t + 16 + bodyBytes, footerBodyBytes);
    return tag;
}

TEST (TrailingTags, EachTagCountsOnlyWhereItsStartProvesIt)
{
    Bytes audio (3000, false);
    for (size_t i = 0; i < audio.getSize(); ++i)
        static_cast<juce::uint8*> (audio.getData())[i] = (juce::uint8) (0x11 + i % 0x50); // holds no tag mark

    const auto ape = apev2 (true);
    const auto items = join ({apeItem ("Title", "take")});
    const auto itemsSize = (juce::uint32)items.getSize() + 32;

    struct Case
    {
        const char* name;
        Bytes tags;
        size_t provedBytes; // how many of the bytes at the end are proved tags
    };

    const Case cases[] = {
        {"none", {}, 0},
        {"ID3v1", id3v1(), 128},
        {"APEv2 with its header", ape, ape.getSize()},
        {"APEv2 without a header", apev2 (false), apev2 (false).getSize()},
        {"Lyrics3v2", lyrics3v2(), lyrics3v2().getSize()},
        {"appended ID3v2", appendedId3v2 (100, 100), 120},
        {"APEv2, Lyrics3v2, ID3v1", join ({ape, lyrics3v2(), id3v1()}), ape.getSize() + lyrics3v2().getSize() + 128},
        {"ID3v1 before APEv2", join ({id3v1(), apev2 (false)}), 128 + apev2 (false).getSize()},
        {"appended ID3v2 and APEv2", join ({appendedId3v2 (40, 40), ape}), 60 + ape.getSize()},
        // Footers whose size leads to no start of a tag.
        {"APEv2 footer reaching into the audio, no header", apeFrame (2000, 1000, 1, 0), 0},
        {"APEv2 footer announcing a header that is not there", join ({items, apeFrame (2000, itemsSize, 1, hasHeader)}), 0},
        {"APEv2 header of another version", join ({apeFrame (1000, itemsSize, 1, hasHeader | isHeader), items, apeFrame (2000, itemsSize, 1, hasHeader)}), 0},
        {"APEv2 header of another size", join ({apeFrame (2000, itemsSize + 4, 1, hasHeader | isHeader), items, apeFrame (2000, itemsSize, 1, hasHeader)}), 0},
        {"APEv2 items that miss the footer", join ({items, Bytes (3, true), apeFrame (2000, itemsSize + 3, 1, 0)}), 0},
        {"APEv2 size past the file's start", apeFrame (2000, 0x7fffffff, 1, hasHeader), 0},
        {"Lyrics3v2 without its start", text ("LYRICSBOGININD0000210LYR00005hello000034LYRICS200"), 0},
        {"Lyrics3v2 size past the file's start", text ("999999LYRICS200"), 0},
        {"appended ID3v2 whose header gives another size", appendedId3v2 (100, 90), 0},
        {"appended ID3v2 size past the file's start", appendedId3v2 (0, 0x0fffffff), 0},
        {"a proved tag before a false one", join ({ape, apeFrame (2000, 1000, 1, 0)}), 0},
    };

    for (const auto& c : cases)
    {
        const auto file = join ({audio, c.tags});
        const auto readAt = [&file] (juce::int64 at, void* destination, int numBytes)
        {
            if (at < 0 || at + numBytes > (juce::int64)file.getSize())
                return false;
            std::memcpy (destination, static_cast<const char*> (file.getData()) + at, (size_t)numBytes);
            return true;
        };

        const auto end = (juce::int64)file.getSize();
        EXPECT_EQ (TrailingTags::findStart (readAt, 0, end), end - (juce::int64)c.provedBytes) << c.name;
    }
}

/** Writes audio followed by an APEv2 tag (with its header) of about tagBytes whose one
    binary item's value is left a hole: large tags cost no writing. */
void writeWithApeTag (const juce::File& file, const Bytes& audio, size_t tagBytes)
{
    const char key[] = "Cover Art (Front)";
    const auto valueBytes = tagBytes - 64 - 8 - sizeof (key);
    const auto size = (juce::uint32) (8 + sizeof (key) + valueBytes + 32);

    juce::MemoryOutputStream itemHeader;
    itemHeader.writeInt ((int)valueBytes);
    itemHeader.writeInt (2); // binary
    itemHeader.write (key, sizeof (key));

    const auto head = join ({audio, apeFrame (2000, size, 1, hasHeader | isHeader), itemHeader.getMemoryBlock()});
    const auto footer = apeFrame (2000, size, 1, hasHeader);

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (fd, 0);
    EXPECT_EQ (::pwrite (fd, head.getData(), head.getSize(), 0), (ssize_t)head.getSize());
    EXPECT_EQ (::pwrite (fd, footer.getData(), footer.getSize(), (off_t)(head.getSize() + valueBytes)), (ssize_t)footer.getSize());
    ::close (fd);
}

/** The frames a read through the chain's source gives, or its error. */
std::pair<juce::int64, juce::String> readThrough (const juce::File& file)
{
    auto opened = openAudioFileSource (file);
    if (opened.source == nullptr)
        return {0, "refused: " + opened.error.detail};

    auto& source = *opened.source;
    source.prepare (opened.info);
    juce::AudioBuffer<float> block (opened.info.getNumChannels(), 65536);
    juce::int64 frames = 0;

    for (int blocks = 0; source.hasMoreData() && blocks < 10000; ++blocks)
    {
        juce::AudioSourceChannelInfo request (&block, 0, block.getNumSamples());
        source.produceBlock (request);
        frames += request.numSamples;
    }

    return {frames, source.getResult().failed() ? source.getResult().getErrorMessage() : juce::String()};
}

TEST (TrailingTags, AnMp3OrFlacFollowedByAnApeTagOfAnySizeIsWholeAndReadsWhole)
{
    fixtures::TempFolder temp;

    for (const auto& encoding : {compressed_fixtures::Encoding{"mp3", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
                                 compressed_fixtures::Encoding{"flac", ".flac", {"-c:a", "flac"}}})
    {
        SCOPED_TRACE (encoding.name);
        const auto plainFile = temp.file (juce::String ("plain") + encoding.extension);
        ASSERT_TRUE (compressed_fixtures::encode (plainFile, encoding, 3.0));
        Bytes plain;
        ASSERT_TRUE (plainFile.loadFileAsData (plain));
        const auto clean = readThrough (plainFile);
        ASSERT_TRUE (clean.second.isEmpty()) << clean.second;
        ASSERT_EQ (ContainerLength::judge (plainFile).verdict, ContainerLength::Verdict::provenWhole);

        for (const size_t mebibytes : {1, 20, 60})
        {
            SCOPED_TRACE (juce::String (mebibytes) + " MiB");
            const auto file = temp.file (juce::String ("tagged") + encoding.extension);
            writeWithApeTag (file, plain, mebibytes << 20);

            EXPECT_EQ (ContainerLength::judge (file).verdict, ContainerLength::Verdict::provenWhole);
            const auto before = bytesReadSoFar();
            const auto read = readThrough (file);
            EXPECT_TRUE (read.second.isEmpty()) << read.second;

            // The tag is proved from its ends, never read through: the reading ends with the
            // last frame (a demuxer left to go on after it searched all of it for frames).
            EXPECT_LT (bytesReadSoFar() - before, (juce::int64)plain.getSize() + (1 << 19));

            EXPECT_EQ (read.first, clean.first);
        }

        // A false footer after the frames, its size reaching into them: no tag, and its bytes
        // after the last frame are judged as the frames are (damage), never dropped.
        const auto falseFooter = temp.file (juce::String ("false-footer") + encoding.extension);
        const auto bytes = join ({plain, apeFrame (2000, (juce::uint32) (plain.getSize() / 2), 1, 0)});
        ASSERT_TRUE (falseFooter.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto read = readThrough (falseFooter);
        EXPECT_TRUE (read.second.endsWith ("damaged data at 00:00:03")) << read.second;
        EXPECT_NE (ContainerLength::judge (falseFooter).verdict, ContainerLength::Verdict::provenWhole);
    }
}

/** An APEv2 item of any flags (bits 1-2: 0 text, 1 binary, 2 a locator). */
Bytes apeItemOf (const char* key, const Bytes& value, juce::uint32 flags)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int)value.getSize());
    out.writeInt ((int)flags);
    out.write (key, std::strlen (key) + 1);
    out.write (value.getData(), value.getSize());
    return out.getMemoryBlock();
}

/** An APEv2 tag of the items (with its header where asked), its footer counting count items. */
Bytes apeTagOf (const Bytes& items, juce::uint32 count, bool withHeader)
{
    const auto size = (juce::uint32)items.getSize() + 32;
    const auto footer = apeFrame (2000, size, count, withHeader ? hasHeader : 0);
    return withHeader ? join ({apeFrame (2000, size, count, hasHeader | isHeader), items, footer}) : join ({items, footer});
}

/** An ID3v1 tag of the fields, each padded with spaces as taggers write them; a track number
    (ID3v1.1) after a zero byte that ends the comment where one is given. */
Bytes id3v1Of (const juce::String& title, const char* artist, const char* comment, int track)
{
    Bytes tag (128, false);
    auto* t = static_cast<juce::uint8*> (tag.getData());
    std::memset (t, ' ', 127);
    std::memcpy (t, "TAG", 3);
    const auto put = [t] (int at, const juce::String& field)
    {
        for (int i = 0; i < field.length(); ++i)
            t[at + i] = (juce::uint8)field[i]; // ISO-8859-1
    };
    put (3, title);
    put (33, artist);
    put (93, "1999");
    put (97, comment);
    if (track > 0)
        t[125] = 0, t[126] = (juce::uint8)track;
    t[127] = 12; // genre
    return tag;
}

/** Reads the bytes as the file they stand for: a read past either end fails. */
TrailingTags::ReadAt readerOf (const Bytes& file)
{
    return [&file] (juce::int64 at, void* destination, int numBytes)
    {
        const auto fits = at >= 0 && numBytes >= 0 && at + numBytes <= (juce::int64)file.getSize();
        if (fits)
            std::memcpy (destination, static_cast<const char*> (file.getData()) + at, (size_t)numBytes);
        return fits;
    };
}

TEST (TrailingTags, TextsComeFromProvedTagsOnlyBesideTheirDamagedTwins)
{
    using Pairs = std::vector<std::pair<juce::String, juce::String>>;
    Bytes audio (3000, false);
    for (size_t i = 0; i < audio.getSize(); ++i)
        static_cast<juce::uint8*> (audio.getData())[i] = (juce::uint8) (0x11 + i % 0x50);

    const auto cafe = "Caf" + juce::String::charToString (0xe9);
    const auto v10 = id3v1Of (cafe, "Someone", "a comment", 0);
    const auto v11 = id3v1Of ("Take", "", "short", 7);
    auto brokenMark = v10;
    static_cast<char*> (brokenMark.getData())[2] = 'X';

    const Bytes notUtf8 ("\xc3\x28", 2);
    const auto items = join ({apeItem ("Title", "take"), apeItemOf ("Cover Art (Front)", Bytes (100, true), 2), apeItemOf ("Album", notUtf8, 0),
                              apeItemOf ("Artist", Bytes ("one\0two", 7), 0)});
    const Pairs apeTexts{{"Title", "take"}, {"Artist", "one"}};
    auto itemPastFooter = apeItem ("Artist", "someone");
    static_cast<juce::uint8*> (itemPastFooter.getData())[0] = 200;
    const auto withItemPastFooter = apeTagOf (join ({apeItem ("Title", "take"), itemPastFooter}), 2, true);

    struct Case
    {
        const char* name;
        Bytes tags;
        Pairs id3v1, ape;
        juce::int64 lastTagBytes; // sizeOfTagEndingAt at the end
    };

    const Case cases[] = {
        {"ID3v1: ISO-8859-1 text, trailing spaces left out", v10, {{"title", cafe}, {"artist", "Someone"}, {"date", "1999"}, {"comment", "a comment"}}, {}, 128},
        {"ID3v1.1: a track number after the comment", v11, {{"title", "Take"}, {"date", "1999"}, {"comment", "short"}, {"track", "7"}}, {}, 128},
        {"ID3v1 without its mark", brokenMark, {}, {}, 0},
        {"APEv2 with its header: text items only, the first of a list", apeTagOf (items, 4, true), {}, apeTexts, (juce::int64)items.getSize() + 64},
        {"APEv2 without a header", apeTagOf (items, 4, false), {}, apeTexts, (juce::int64)items.getSize() + 32},
        {"APEv2 counting more items than it holds: the items up to its footer", apeTagOf (items, 40, true), {}, apeTexts, (juce::int64)items.getSize() + 64},
        {"APEv2 whose second item runs past its footer: the first only", withItemPastFooter, {}, {{"Title", "take"}}, (juce::int64)withItemPastFooter.getSize()},
        {"APEv2 whose footer's size lies", join ({items, apeFrame (2000, (juce::uint32)items.getSize() + 20, 4, 0)}), {}, {}, 0},
        {"APEv2, Lyrics3v2 and ID3v1", join ({apeTagOf (items, 4, true), lyrics3v2(), v11}), {{"title", "Take"}, {"date", "1999"}, {"comment", "short"}, {"track", "7"}}, apeTexts, 128},
        {"ID3v1 behind a Lyrics3v2 tag whose start is missing: the ID3v1 only", join ({apeTagOf (items, 4, true), text ("LYRICSBOGININD0000210LYR00005hello000034LYRICS200"), v11}), {{"title", "Take"}, {"date", "1999"}, {"comment", "short"}, {"track", "7"}}, {}, 128},
        {"an appended ID3v2 tag holds no texts read here", appendedId3v2 (40, 40), {}, {}, 60},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = join ({audio, c.tags});
        const auto readAt = readerOf (file);
        const auto end = (juce::int64)file.getSize();
        const auto texts = TrailingTags::readTexts (readAt, 0, end);
        EXPECT_EQ (texts.id3v1, c.id3v1);
        EXPECT_EQ (texts.ape, c.ape);
        EXPECT_EQ (TrailingTags::sizeOfTagEndingAt (readAt, 0, end), c.lastTagBytes);

        // No tag reaches below the floor: one that would is no tag.
        const auto floor = end - (juce::int64)c.tags.getSize() + 1;
        EXPECT_EQ (TrailingTags::sizeOfTagEndingAt (readAt, floor, end), c.lastTagBytes < (juce::int64)c.tags.getSize() ? c.lastTagBytes : 0);
    }
}
} // namespace trailing_tags_test
