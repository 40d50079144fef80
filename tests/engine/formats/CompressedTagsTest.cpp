// The tags of MP3 and WMA files, read by the program's own parsers (ID3v2 at the start,
// ID3v1 and APEv2 after the frames, ASF's content descriptions), under the names FFmpeg's
// demuxers gave them when they read these files: what ffprobe shows.

#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/tags/Id3v2Tag.h"
#include "support/CompressedFixtures.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace compressed_tags_test
{
using Texts = std::map<juce::String, juce::String>;

/** What ffprobe shows as the file's tags. */
Texts ffprobeTags (const juce::File& file)
{
    juce::ChildProcess probe;
    Texts tags;

    // When ffprobe can't be started the map comes back empty, which the caller must check for,
    // since an empty map could otherwise equal an empty result of our own.
    if (!probe.start (juce::StringArray{"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", file.getFullPathName()}))
        return tags;

    // Reading the whole output waits for ffprobe to finish. Output that isn't JSON, or holds no
    // tags, gives no object below, so the map stays empty here too.
    const auto json = juce::JSON::parse (probe.readAllProcessOutput());
    if (auto* found = json["format"]["tags"].getDynamicObject())
        for (const auto& property : found->getProperties())
            tags[property.name.toString()] = property.value.toString();

    return tags;
}

/** The tags the program's reader gives the file. */
Texts ourTags (const juce::File& file)
{
    CompressedAudioFormat format;
    // The stream's ownership passes to the format, and the true has it deleted if no reader can be
    // made.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    Texts tags;

    if (reader != nullptr)
        for (int i = 0; i < reader->metadataValues.size(); ++i)
            tags[reader->metadataValues.getAllKeys()[i]] = reader->metadataValues.getAllValues()[i];

    return tags;
}

// What is expected isn't spelled out: ffprobe and our reader read the same file and must agree, so
// ffmpeg and ffprobe have to be installed.
TEST (CompressedTags, AreNamedAsFfmpegNamedThem)
{
    fixtures::TempFolder temp;
    // The title ends in a letter outside ASCII, so the text encoding matters as well. ID3v2 has no
    // frame for "catalog", which goes into a user text frame (TXXX).
    const juce::StringArray metadata{"-metadata", "title=Take " + juce::String::charToString (0xe9), "-metadata", "artist=Someone", "-metadata", "album=An album",
                                     "-metadata", "date=2024", "-metadata", "track=3", "-metadata", "genre=Speech", "-metadata", "comment=A comment",
                                     "-metadata", "album_artist=Others", "-metadata", "composer=A composer", "-metadata", "catalog=XY-1"};

    // An ID3v1.1 tag of the test's own (ffmpeg writes one only beside ID3v2): title, artist,
    // album, year, comment, track, no genre.
    juce::MemoryBlock id3v1 (128, true);
    auto* v1 = static_cast<char*> (id3v1.getData());
    // ID3v1 fields sit at fixed offsets: title at 3, artist at 33, album at 63, year at 93,
    // comment at 97. The comment's trailing spaces test that padding is dropped or kept just as
    // ffprobe does.
    std::memcpy (v1, "TAGTake", 7);
    std::memcpy (v1 + 33, "Someone", 7);
    std::memcpy (v1 + 63, "An album", 8);
    std::memcpy (v1 + 93, "2024A comment   ", 16);
    // Byte 125, left zero by the cleared block, together with a byte 126 that isn't zero makes
    // this version 1.1: byte 126 is then the track, not the comment's last letter.
    v1[126] = 7;
    v1[127] = (char)0xff;

    struct Case
    {
        const char* name;
        const char* extension;
        juce::StringArray codec;
        // Bytes put after the finished file. When there are some, ffmpeg is given no metadata, so
        // these bytes are the source of the tags compared.
        juce::MemoryBlock appended;
    };

    // An ID3v2 version of 0 makes ffmpeg write no such tag, which leaves the appended ID3v1 tag to
    // be found by itself.
    const Case cases[] = {
        {"ID3v2.4", ".mp3", {"-c:a", "libmp3lame"}, {}},
        {"ID3v2.3 and ID3v1", ".mp3", {"-c:a", "libmp3lame", "-id3v2_version", "3", "-write_id3v1", "1"}, {}},
        {"ID3v1 alone", ".mp3", {"-c:a", "libmp3lame", "-id3v2_version", "0"}, id3v1},
        {"ASF", ".wma", {"-c:a", "wmav2"}, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file (juce::String ("tagged") + c.extension);
        juce::StringArray arguments{"-f", "lavfi", "-i", "sine=f=440:d=1", "-ac", "2"};
        arguments.addArray (c.codec);
        arguments.addArray (c.appended.isEmpty() ? metadata : juce::StringArray());
        arguments.add (file.getFullPathName());
        ASSERT_TRUE (compressed_fixtures::runFfmpeg (arguments));
        // Appending an empty block succeeds and changes nothing, so the cases without a tag of
        // their own pass through here too.
        ASSERT_TRUE (file.appendData (c.appended.getData(), c.appended.getSize()));

        const auto expected = ffprobeTags (file);
        // Guards the comparison below: were ffprobe missing or the tags not written, two empty
        // maps would be equal and the test would pass without testing anything.
        ASSERT_GE (expected.size(), 5u);
        EXPECT_EQ (ourTags (file), expected);
    }
}

/** An ID3v2 tag of the version with the frames given (their headers included), its size
    set; flags as given. */
juce::MemoryBlock tagOf (int version, int flags, const juce::MemoryBlock& frames)
{
    // The size leaves out the tag's own 10-byte header and is synchsafe: seven bits a byte, so no
    // size byte can look like part of a sync code. 5026 bytes of frames are written as 0, 0, 39,
    // 34 (39 * 128 + 34).
    juce::MemoryBlock tag ("ID3", 3);
    const juce::uint8 head[] = {(juce::uint8)version, 0, (juce::uint8)flags,
                                (juce::uint8) ((frames.getSize() >> 21) & 0x7f), (juce::uint8) ((frames.getSize() >> 14) & 0x7f),
                                (juce::uint8) ((frames.getSize() >> 7) & 0x7f), (juce::uint8) (frames.getSize() & 0x7f)};
    tag.append (head, sizeof (head));
    tag.append (frames.getData(), frames.getSize());
    return tag;
}

/** A frame of version 2.3 or 2.4 (size big-endian or synchsafe) or 2.2 (three-letter id). */
juce::MemoryBlock frameOf (int version, const char* id, const juce::MemoryBlock& body, int flags = 0)
{
    juce::MemoryOutputStream out;
    const auto size = body.getSize();
    out.write (id, version == 2 ? 3 : 4);

    if (version == 2)
    {
        // Version 2.2 has a 6-byte header: the id and a three-byte size, with no flags, so the
        // flags argument has no effect here.
        for (int shift = 16; shift >= 0; shift -= 8)
            out.writeByte ((char)((size >> shift) & 0xff));
    }
    else
    {
        // Version 2.4 takes seven bits a byte (shifts 21, 14, 7, 0), 2.3 eight (24, 16, 8, 0). A
        // body of 3000 bytes is 0, 0, 23, 56 in 2.4; read as 2.3 that would be 5944, and the
        // frames after it would be missed.
        for (int shift = version == 4 ? 21 : 24; shift >= 0; shift -= version == 4 ? 7 : 8)
            out.writeByte ((char)((size >> shift) & (version == 4 ? 0x7f : 0xff)));
        out.writeByte (0);
        out.writeByte ((char)flags);
    }

    out.write (body.getData(), body.getSize());
    return out.getMemoryBlock();
}

juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    // Takes the first byte of each int in memory, which is its low byte on a little-endian
    // machine.
    for (const auto value : values)
        block.append (&value, 1);
    return block;
}

juce::MemoryBlock text (int encoding, const juce::MemoryBlock& encoded)
{
    // A text frame's body starts with its encoding: 0 is Latin-1, 1 UTF-16 with a byte order mark,
    // 2 big-endian UTF-16 without one, 3 UTF-8.
    auto body = bytesOf ({encoding});
    body.append (encoded.getData(), encoded.getSize());
    return body;
}

juce::MemoryBlock ascii (const char* s)
{
    return juce::MemoryBlock (s, std::strlen (s));
}

TEST (CompressedTags, Id3v2FramesOfEveryVersionAndEncodingRead)
{
    using Pairs = std::vector<std::pair<juce::String, juce::String>>;
    const auto picture = frameOf (3, "APIC", juce::MemoryBlock (5000, true));

    struct Case
    {
        const char* name;
        juce::MemoryBlock tag;
        // A list rather than a map, so the order of the texts and any repeated one count in the
        // comparison.
        Pairs texts;
    };

    // A user text frame holds a description, a zero and the value; the description becomes the
    // tag's name. The length is passed because the literal starts with a zero, which would end it
    // as a C string.
    auto txxx = text (3, ascii ("catalog"));
    txxx.append ("\0XY-1", 5);
    // A comment has a three-letter language before its description. The description is empty here,
    // so the zero follows "eng" at once.
    auto comment = text (0, ascii ("eng"));
    comment.append ("\0Nice", 5);

    const Case cases[] = {
        {"padding alone", tagOf (3, 0, juce::MemoryBlock (100, true)), {}},
        {"2.3 title, artist, user text, comment, year and day", tagOf (3, 0, [&]
                                                                       {
             // TDAT holds the day, then the month: "3105" with the year 2024 from TYER must come
             // out as the one date 2024-05-31.
             juce::MemoryBlock frames;
             for (const auto& frame : {frameOf (3, "TIT2", text (0, bytesOf ({'C', 'a', 'f', 0xe9}))), frameOf (3, "TPE1", text (3, ascii ("Someone"))),
                                       frameOf (3, "TXXX", txxx), frameOf (3, "COMM", comment), frameOf (3, "TYER", text (0, ascii ("2024"))),
                                       frameOf (3, "TDAT", text (0, ascii ("3105")))})
                 frames.append (frame.getData(), frame.getSize());
             return frames; }()),
         {{"title", "Caf" + juce::String::charToString (0xe9)}, {"artist", "Someone"}, {"catalog", "XY-1"}, {"comment", "Nice"}, {"date", "2024-05-31"}}},
        {"2.2 three-letter frames", tagOf (2, 0, frameOf (2, "TT2", text (0, ascii ("Short")))), {{"title", "Short"}}},
        {"2.4 UTF-16 with either byte order, a data length, a picture passed over", tagOf (4, 0, [&]
                                                                                           {
             juce::MemoryBlock frames;
             // Flag 0x01 on TALB says that four bytes of data length precede the text. A reader
             // that didn't pass over them would take the first, a 0, for the encoding.
             auto withLength = bytesOf ({0, 0, 0, 7});
             withLength.append (text (3, ascii ("Album")).getData(), 6);
             for (const auto& frame : {frameOf (4, "TIT2", text (1, bytesOf ({0xff, 0xfe, 'H', 0, 'i', 0}))), frameOf (4, "TPE1", text (1, bytesOf ({0xfe, 0xff, 0, 'Y', 0, 'o'}))),
                                       frameOf (4, "APIC", juce::MemoryBlock (3000, true)), frameOf (4, "TALB", withLength, 0x01), frameOf (4, "TDRC", text (2, bytesOf ({0, '1', 0, '9', 0, '9', 0, '9'})))})
                 frames.append (frame.getData(), frame.getSize());
             return frames; }()),
         {{"title", "Hi"}, {"artist", "Yo"}, {"album", "Album"}, {"date", "1999"}}},
        {"2.3 unsynchronised as a whole", tagOf (3, 0x80, [&]
                                                 {
             // FF E0 in a text would be a false sync: FF 00 E0 once unsynchronised.
             auto frames = frameOf (3, "TIT2", text (0, bytesOf ({'a', 0xff, 0xe0, 'b'})));
             frames.append (frameOf (3, "TPE1", text (0, ascii ("Someone"))).getData(), 18);
             juce::MemoryBlock unsynchronised;
             // Frame sizes in 2.3 count the bytes before the zeros went in: TIT2 says 5 but takes
             // up 6 here. The zeros must be removed before the frames are walked, or TPE1 would be
             // looked for one byte early.
             for (size_t i = 0; i < frames.getSize(); ++i)
             {
                 unsynchronised.append (static_cast<const char*> (frames.getData()) + i, 1);
                 if (frames[i] == (char)0xff)
                     unsynchronised.append ("", 1);
             }
             return unsynchronised; }()),
         {{"title", "a" + juce::String::charToString (0xff) + juce::String::charToString (0xe0) + "b"}, {"artist", "Someone"}}},
        {"overlong UTF-8, compressed and encrypted frames left out", tagOf (3, 0, [&]
                                                                            {
             juce::MemoryBlock frames;
             // C0 80 is a two-byte form of zero that UTF-8 forbids. In 2.3 the flag 0x80 marks a
             // compressed frame and 0x40 an encrypted one. Each is passed over by its size, so the
             // artist after them is still found.
             for (const auto& frame : {frameOf (3, "TIT2", text (3, bytesOf ({'a', 0xc0, 0x80}))), frameOf (3, "TALB", text (0, ascii ("Packed")), 0x80),
                                       frameOf (3, "TCOM", text (0, ascii ("Secret")), 0x40), frameOf (3, "TPE1", text (0, ascii ("Kept")))})
                 frames.append (frame.getData(), frame.getSize());
             return frames; }()),
         {{"artist", "Kept"}}},
        {"a frame running past its tag", tagOf (3, 0, [&]
                                                {
             auto frames = frameOf (3, "TPE1", text (0, ascii ("Kept")));
             auto cut = frameOf (3, "TIT2", text (0, ascii ("Too long for the tag")));
             // The header still says 21 bytes while 16 are left in the tag; the frame read before
             // it must survive.
             frames.append (cut.getData(), cut.getSize() - 5);
             return frames; }()),
         {{"artist", "Kept"}}},
    };

    for (const auto& c : cases)
    {
        const auto read = Id3v2Tag::readTexts (static_cast<const juce::uint8*> (c.tag.getData()), c.tag.getSize());
        EXPECT_EQ (read, c.texts) << c.name;
    }

    // A picture's bytes are never read: only the frame headers around it.
    const auto large = tagOf (3, 0, [&]
                              {
        auto frames = picture;
        frames.append (frameOf (3, "TIT2", text (0, ascii ("After"))).getData(), 16);
        return frames; }());
    juce::int64 bytesRead = 0;
    const auto read = Id3v2Tag::readTexts ([&] (juce::int64 at, void* destination, int numBytes)
                                           {
                                               // A read reaching outside the tag is refused whole,
                                               // with nothing copied or counted.
                                               if (at < 0 || at + numBytes > (juce::int64)large.getSize())
                                                   return false;
                                               bytesRead += numBytes;
                                               std::memcpy (destination, static_cast<const char*> (large.getData()) + at, (size_t)numBytes);
                                               return true; },
                                           0, (juce::int64)large.getSize());
    EXPECT_EQ (read, (Pairs{{"title", "After"}}));
    // The three headers and the title's body come to 36 bytes, so the limit leaves some room,
    // while reading the picture would add 5000.
    EXPECT_LT (bytesRead, 100);
}
} // namespace compressed_tags_test
