// An ASF header object is walked object by object by their sizes: the file properties give
// the packets' size, duration and preroll, each audio stream properties object its
// WAVEFORMATEX and audio spread, the content descriptions their texts, and the data object
// after the header where the packets lie. A count or size that lies is bounded by the
// bytes there: each header stands beside its damaged twin.

#include "engine/formats/asf/AsfHeader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace asf_header_test
{
using Bytes = std::vector<juce::uint8>;
using Guid = std::array<juce::uint8, 16>;

// The GUIDs as the bytes hold them (ASF 1.2, 10.1 and 10.4), written out here apart from
// the parser's own.
constexpr Guid headerGuid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// This differs from the header object's GUID in its first byte only, and from the content
// description's likewise. A comparison that skipped that byte would take one object for another,
// which the last test of the file checks with the header and data GUIDs.
constexpr Guid dataGuid = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid filePropertiesGuid = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid streamPropertiesGuid = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid audioMediaGuid = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
constexpr Guid videoMediaGuid = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
constexpr Guid audioSpreadGuid = {0x50, 0xCD, 0xC3, 0xBF, 0x8F, 0x61, 0xCF, 0x11, 0x8B, 0xB2, 0x00, 0xAA, 0x00, 0xB4, 0xE2, 0x20};
constexpr Guid contentDescriptionGuid = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid extendedContentDescriptionGuid = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11, 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr Guid paddingGuid = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45, 0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};
// The first two bytes hold the wave format tag, 1 here, and the other fourteen are the tail shared
// by sub-formats that stand for a wave tag. The WAVE_FORMAT_EXTENSIBLE cases rely on both parts.
constexpr Guid pcmSubformatGuid = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

/** Little-endian fields, one after the other. */
struct Fields
{
    Bytes bytes;

    // Appends the low numBytes bytes of the value, lowest first, and drops the rest: add (2973, 2)
    // gives 0x9D 0x0B. numBytes has to stay within 8, as a shift by 64 bits or more is undefined.
    // The returned reference lets calls be chained on a temporary, so a caller must copy bytes out
    // within the same expression, as the builders below do.
    Fields& add (juce::uint64 value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            bytes.push_back ((juce::uint8) (value >> (8 * i)));
        return *this;
    }

    Fields& add (const Guid& guid)
    {
        bytes.insert (bytes.end(), guid.begin(), guid.end());
        return *this;
    }

    // Takes the bytes as they are and writes no length before them. A length field is always a
    // separate add, which is what lets a test state one that does not match.
    Fields& add (const Bytes& more)
    {
        bytes.insert (bytes.end(), more.begin(), more.end());
        return *this;
    }
};

/** An object: its GUID, its size (24 + the body's unless given) and its body. */
Bytes object (const Guid& guid, const Bytes& body, juce::uint64 statedSize = 0)
{
    // A stated size changes only the size field; the body is written in full either way. As 0
    // stands for the true size, this helper cannot write an object that declares a size of 0.
    return Fields{}.add (guid).add (statedSize != 0 ? statedSize : 24 + body.size(), 8).add (body).bytes;
}

// Writes each character as one 16-bit unit and ends with a zero unit, so "Take" becomes 10 bytes,
// the terminator counted. A character above 0xFFFF would lose its high bits here, so the surrogate
// cases write their units by hand.
Bytes utf16 (const juce::String& text)
{
    Fields fields;
    for (auto c : text)
        fields.add ((juce::uint64)c, 2);
    return fields.add (0, 2).bytes;
}

// The body is 80 bytes, so the object is 104. The play duration (12345678, in units of 100 ns) and
// the send duration (12000000) differ, so a parser that read the wrong one of the two would fail
// the test. Equal smallest and largest packet sizes mean packets of one size. In flags, bit 0
// marks a broadcast and bit 1 a seekable file.
Bytes fileProperties (juce::uint32 smallestPacket = 64, juce::uint32 largestPacket = 64, juce::uint32 flags = 2)
{
    return object (filePropertiesGuid, Fields{}
                                           .add (Guid{})
                                           .add (0, 8) // file size
                                           .add (0, 8) // creation date
                                           .add (3, 8) // packets
                                           .add (12345678, 8)
                                           .add (12000000, 8) // send duration
                                           .add (3100, 8)
                                           .add (flags, 4)
                                           .add (smallestPacket, 4)
                                           .add (largestPacket, 4)
                                           .add (128000, 4)
                                           .bytes);
}

/** WAVEFORMATEX of WMA 2 (0x161), stereo, 44.1 kHz, 16 kB/s, with cbSize extra bytes. */
Bytes waveFormat (int formatTag = 0x161, const Bytes& extra = Bytes (10, 0x7a), int cbSize = 10)
{
    // The fixed part is 18 bytes, cbSize included. cbSize is given apart from extra, so the two
    // can disagree: extra bytes of 4 with a cbSize of 10 make a format that claims 6 bytes more
    // than it has.
    return Fields{}.add ((juce::uint64)formatTag, 2).add (2, 2).add (44100, 4).add (16000, 4).add (2973, 2).add (16, 2).add ((juce::uint64)cbSize, 2).add (extra).bytes;
}

// The fixed fields take 54 bytes, then come the format and the error correction data. typeBytes,
// unless 0, replaces the stated length of the format without changing its bytes. The error
// correction type names audio spread only when correction data is given; otherwise it stays zero.
// The stream number is the low 7 bits of 0x8002, so the flag in the top bit must be masked off to
// get 2.
Bytes streamProperties (const Bytes& format, const Guid& type = audioMediaGuid, const Bytes& correction = {}, juce::uint32 typeBytes = 0)
{
    return object (streamPropertiesGuid, Fields{}
                                             .add (type)
                                             .add (correction.empty() ? Guid{} : audioSpreadGuid)
                                             .add (5000, 8) // time offset
                                             .add (typeBytes != 0 ? typeBytes : format.size(), 4)
                                             .add (correction.size(), 4)
                                             .add (0x8002, 2) // stream 2, encrypted flag set
                                             .add (0, 4)
                                             .add (format)
                                             .add (correction)
                                             .bytes);
}

/** The content description: title, author, copyright, description, rating (a length may lie). */
Bytes contentDescription (int titleLength = -1)
{
    const auto title = utf16 ("Take"), author = utf16 ("Someone");
    // The five lengths come first and the texts follow in the same order, so a text is found only
    // by adding up the lengths before it. A wrong title length therefore misplaces the author too.
    // The three lengths of 0 stand for texts that are absent.
    return object (contentDescriptionGuid, Fields{}
                                               .add (titleLength >= 0 ? (juce::uint64)titleLength : title.size(), 2)
                                               .add (author.size(), 2)
                                               .add (0, 2)
                                               .add (0, 2)
                                               .add (0, 2)
                                               .add (title)
                                               .add (author)
                                               .bytes);
}

/** Extended content: an album title (a text) and a track number (a double word). */
Bytes extendedContent (int count = 2, const Bytes& albumText = utf16 ("Album"))
{
    const auto albumName = utf16 ("WM/AlbumTitle"), trackName = utf16 ("WM/TrackNumber");
    // Each descriptor is a name length, a name, a value type, a value length and a value; type 0
    // is a UTF-16 text and type 3 a double word. Each descriptor begins where the one before ends,
    // so a value that cannot be used must still be stepped over by its length to reach the next.
    return object (extendedContentDescriptionGuid, Fields{}
                                                       .add ((juce::uint64)count, 2)
                                                       .add (albumName.size(), 2)
                                                       .add (albumName)
                                                       .add (0, 2)
                                                       .add (albumText.size(), 2)
                                                       .add (albumText)
                                                       .add (trackName.size(), 2)
                                                       .add (trackName)
                                                       .add (3, 2)
                                                       .add (4, 2)
                                                       .add (5, 4)
                                                       .bytes);
}

/** A file: the header object holding the objects (its count may lie), the data object and
    three packets of 64 bytes. */
struct File
{
    std::vector<Bytes> objects;
    // Below 0 the true number of objects is written. Any other value goes into the count field as
    // it is.
    int statedCount = -1;
    // Added to the size the header states, never to the bytes written, so the data object stays in
    // place while the header claims to end elsewhere.
    juce::int64 headerSizeChange = 0;
    // The data object's own 50 bytes (GUID 16, size 8, file GUID 16, packet count 8, reserved 2)
    // and its packets: 242.
    juce::uint64 dataSize = 50 + 3 * 64;
    size_t keptBytes = 0; // the file cut to these; 0: whole

    Bytes bytes() const
    {
        Fields body;
        for (const auto& o : objects)
            body.add (o);

        Fields file;
        // The header object's fixed part is 30 bytes, its GUID, size, count and two reserved
        // bytes, and its stated size covers them as well as the objects. With a true size the data
        // object's GUID follows at exactly that offset.
        file.add (headerGuid)
            .add ((juce::uint64) ((juce::int64)body.bytes.size() + 30 + headerSizeChange), 8)
            .add (statedCount >= 0 ? (juce::uint64)statedCount : objects.size(), 4)
            .add (0x0201, 2)
            .add (body.bytes)
            .add (dataGuid)
            .add (dataSize, 8)
            .add (Guid{})
            .add (3, 8)
            .add (0x0101, 2)
            .add (Bytes (3 * 64, 0x82));
        // The cut comes last, so the sizes written above still describe the whole file. A value
        // above the file's size would lengthen it with zeros instead of cutting it.
        if (keptBytes > 0)
            file.bytes.resize (keptBytes);
        return file.bytes;
    }
};

// Gives the parser the bytes through a callback, together with their true size, so that a size
// field in the file can be checked against what is there.
std::optional<AsfHeader> readHeader (const Bytes& file)
{
    return AsfHeader::read ([&file] (juce::int64 at, void* destination, int numBytes)
                            {
                                // A read that would pass the end is refused as a whole and copies
                                // nothing. The sum is taken in 64 bits, since at is a juce::int64,
                                // so a large offset plus a length does not wrap as an int would.
                                if (at < 0 || numBytes < 0 || at + numBytes > (juce::int64)file.size())
                                    return false;
                                std::memcpy (destination, file.data() + at, (size_t)numBytes);
                                return true; },
                            (juce::int64)file.size());
}

using Texts = std::vector<std::pair<juce::String, juce::String>>;

TEST (AsfHeader, AWholeHeaderGivesItsPacketsStreamsAndTexts)
{
    // The padding object stands between the file properties and the stream, so the stream is found
    // only if an object of no interest is passed over by its size.
    const File file{{fileProperties(), object (paddingGuid, Bytes (40, 0)), streamProperties (waveFormat()), contentDescription(), extendedContent()}};
    const auto bytes = file.bytes();
    const auto header = readHeader (bytes);
    ASSERT_TRUE (header.has_value());

    // Counted back from the end, this is the header's 30 bytes and its five objects: 30 + 104 + 64
    // + 106 + 60 + 112 = 476. The packets then start at 526 and the data object ends at 476 + 242
    // = 718, the file's size.
    const auto headerBytes = (juce::int64)bytes.size() - 50 - 3 * 64;
    EXPECT_EQ (header->headerBytes, headerBytes);
    EXPECT_EQ (header->dataStart, headerBytes + 50);
    EXPECT_EQ (header->dataEnd, (juce::int64)bytes.size());
    EXPECT_EQ (header->packetBytes, 64);
    EXPECT_TRUE (header->packetsOfOneSize);
    EXPECT_EQ (header->playDuration100ns, 12345678);
    EXPECT_EQ (header->prerollMs, 3100);
    EXPECT_FALSE (header->broadcast);

    ASSERT_EQ (header->audioStreams.size(), 1u);
    const auto& stream = header->audioStreams[0];
    EXPECT_EQ (stream.streamNumber, 2);
    EXPECT_EQ (stream.timeOffset100ns, 5000);
    EXPECT_EQ (stream.formatTag, 0x161);
    EXPECT_EQ (stream.numChannels, 2);
    EXPECT_EQ (stream.sampleRate, 44100);
    // Derived from the format's average of 16000 bytes a second, times 8.
    EXPECT_EQ (stream.bitRate, 128000);
    EXPECT_EQ (stream.blockAlign, 2973);
    EXPECT_EQ (stream.bitsPerSample, 16);
    EXPECT_EQ (stream.extraData, juce::MemoryBlock (Bytes (10, 0x7a).data(), 10));
    EXPECT_EQ (stream.spreadSpan, 0);

    EXPECT_EQ (header->texts, (Texts{{"title", "Take"}, {"artist", "Someone"}, {"album", "Album"}, {"track", "5"}}));
}

TEST (AsfHeader, EachFieldThatLiesIsBoundedBesideItsCleanTwin)
{
    struct Case
    {
        const char* name;
        File file;
        // An ASSERT that fails inside a check returns from that check only, so no later line of it
        // reads an empty optional, and the loop goes on to the next case.
        std::function<void (const std::optional<AsfHeader>&)> check;
    };

    const auto clean = [] (const std::optional<AsfHeader>& header)
    {
        ASSERT_TRUE (header.has_value());
        ASSERT_EQ (header->audioStreams.size(), 1u);
        EXPECT_EQ (header->audioStreams[0].sampleRate, 44100);
    };

    // The header itself must still be read: losing a stream is not the same as being refused,
    // which noHeader checks.
    const auto noStream = [] (const std::optional<AsfHeader>& header)
    {
        ASSERT_TRUE (header.has_value());
        EXPECT_TRUE (header->audioStreams.empty());
    };

    const auto noHeader = [] (const std::optional<AsfHeader>& header)
    { EXPECT_FALSE (header.has_value()); };

    // Returns a check that holds its own copy of the expected texts. The parameter is gone by the
    // time the loop calls the check, so a capture by reference would dangle.
    const auto texts = [] (Texts expected)
    {
        return [expected] (const std::optional<AsfHeader>& header)
        {
            ASSERT_TRUE (header.has_value());
            EXPECT_EQ (header->texts, expected);
        };
    };

    const auto stream = [] (std::function<void (const AsfHeader::AudioStream&)> check)
    {
        return [check] (const std::optional<AsfHeader>& header)
        {
            ASSERT_TRUE (header.has_value());
            ASSERT_EQ (header->audioStreams.size(), 1u);
            check (header->audioStreams[0]);
        };
    };

    // These files need more than their list of objects, so they are altered by name before the
    // table copies them. The broadcast one has both its flag set and a data size of 0.
    File broadcast{{fileProperties (64, 64, 1), streamProperties (waveFormat())}};
    broadcast.dataSize = 0;
    File cutShort{{fileProperties(), streamProperties (waveFormat())}};
    // The header is 30 + 104 + 106 = 240 bytes and the packets run from 290 to 482, so 400 falls
    // within the second packet and leaves the header whole.
    cutShort.keptBytes = 400;
    File headerPastTheEnd{{fileProperties(), streamProperties (waveFormat())}};
    headerPastTheEnd.headerSizeChange = 1000;
    File headerShort{{fileProperties(), streamProperties (waveFormat())}};
    // The stated end lies 8 bytes early, inside the stream's extra bytes, where no data GUID can
    // be found.
    headerShort.headerSizeChange = -8;
    File countLies{{fileProperties(), streamProperties (waveFormat())}};
    countLies.statedCount = 1000;

    // What follows cbSize in WAVE_FORMAT_EXTENSIBLE: valid bits (2 bytes), channel mask (4) and
    // sub-format GUID (16), 22 in all. The 4 bytes after them make the cbSize of 26 and are what
    // should remain as extra data.
    const auto extensible = Fields{}.add (16, 2).add (0x3, 4).add (pcmSubformatGuid).add (Bytes (4, 0x11)).bytes;
    auto otherSubformat = pcmSubformatGuid;
    // One bit of the GUID's last byte is changed, and the leading tag is still 1. Only a parser
    // that compares the tail as well gives tag 0 here.
    otherSubformat[15] ^= 1;
    const auto extensibleOther = Fields{}.add (16, 2).add (0x3, 4).add (otherSubformat).bytes;
    // The span, then the virtual packet and chunk lengths, which are the three values the case
    // checks.
    const auto spread = Fields{}.add (4, 1).add (2973, 2).add (2973, 2).add (2973, 2).add (0, 1).bytes;

    // In the two cases with a bad padding object the stream stands after it. A size of 100000
    // passes the header's end and a size of 8 is below the 24 bytes that an object's GUID and size
    // take, so neither tells where the next object starts. The stream is not found, but the file
    // properties read before it still give a header.
    const Case cases[] = {
        {"a stated count of objects that lies: the objects are walked by their sizes", countLies, clean},
        {"an object whose size runs past the header: the walk stops there", {{fileProperties(), object (paddingGuid, {}, 100000), streamProperties (waveFormat())}}, noStream},
        {"an object whose size is less than its own header", {{fileProperties(), object (paddingGuid, {}, 8), streamProperties (waveFormat())}}, noStream},
        {"a header that runs past the file", headerPastTheEnd, noHeader},
        {"a header size that misses the data object", headerShort, noHeader},
        {"a file cut inside its packets: the data object's end as it declares it", cutShort, [] (const std::optional<AsfHeader>& header)
         {
             ASSERT_TRUE (header.has_value());
             // The declared end is 240 + 242 = 482, past the 400 bytes that are there. A caller
             // must not take dataEnd as a bound on what can be read.
             EXPECT_GT (header->dataEnd, 400);
         }},
        {"a broadcast file, its data size 0", broadcast, [] (const std::optional<AsfHeader>& header)
         {
             ASSERT_TRUE (header.has_value());
             EXPECT_TRUE (header->broadcast);
             // With no size declared, the end is -1, for unknown, and not the data object's start.
             EXPECT_EQ (header->dataEnd, -1);
         }},
        {"packets of other sizes", {{fileProperties (32, 64), streamProperties (waveFormat())}}, [] (const std::optional<AsfHeader>& header)
         {
             ASSERT_TRUE (header.has_value());
             EXPECT_FALSE (header->packetsOfOneSize);
             // With sizes of 32 and 64 the larger one is reported, so packetBytes alone does not
             // say that packets can be found by multiplying; packetsOfOneSize does.
             EXPECT_EQ (header->packetBytes, 64);
         }},

        // Stream properties.
        {"a video stream is no audio stream", {{fileProperties(), streamProperties (waveFormat(), videoMediaGuid)}}, noStream},
        {"type-specific data that runs past its object", {{fileProperties(), streamProperties (waveFormat(), audioMediaGuid, {}, 200)}}, noStream},
        {"type-specific data too short for WAVEFORMATEX", {{fileProperties(), streamProperties (Bytes (12, 1))}}, noStream},
        {"extra bytes fewer than cbSize says: bounded by the object", {{fileProperties(), streamProperties (waveFormat (0x161, Bytes (4, 0x7a), 10))}}, stream ([] (const AsfHeader::AudioStream& s)
                                                                                                                                                                { EXPECT_EQ (s.extraData.getSize(), 4u); })},
        {"WAVE_FORMAT_EXTENSIBLE: its sub-format's tag and channel mask", {{fileProperties(), streamProperties (waveFormat (0xfffe, extensible, 26))}}, stream ([] (const AsfHeader::AudioStream& s)
                                                                                                                                                                {
                                                                                                                                                                      EXPECT_EQ (s.formatTag, 1);
                                                                                                                                                                      EXPECT_EQ (s.channelMask, 3);
                                                                                                                                                                      EXPECT_EQ (s.extraData.getSize(), 4u); })},
        {"WAVE_FORMAT_EXTENSIBLE of a sub-format that is no wave tag", {{fileProperties(), streamProperties (waveFormat (0xfffe, extensibleOther, 22))}}, stream ([] (const AsfHeader::AudioStream& s)
                                                                                                                                                                  { EXPECT_EQ (s.formatTag, 0); })},
        {"audio spread", {{fileProperties(), streamProperties (waveFormat(), audioMediaGuid, spread)}}, stream ([] (const AsfHeader::AudioStream& s)
                                                                                                                {
                                                                                                                  EXPECT_EQ (s.spreadSpan, 4);
                                                                                                                  EXPECT_EQ (s.spreadPacketBytes, 2973);
                                                                                                                  EXPECT_EQ (s.spreadChunkBytes, 2973); })},

        // Texts.
        {"a title length that lies: no text from there on", {{fileProperties(), contentDescription (500)}}, texts ({})},
        {"a descriptor count larger than the descriptors", {{fileProperties(), extendedContent (40)}}, texts ({{"album", "Album"}, {"track", "5"}})},
        {"a descriptor count smaller than the descriptors", {{fileProperties(), extendedContent (1)}}, texts ({{"album", "Album"}})},
        {"a text holding a lone surrogate is left out", {{fileProperties(), extendedContent (2, Fields{}.add (0x41, 2).add (0xd800, 2).add (0x42, 2).bytes)}}, texts ({{"track", "5"}})},
        {"a text of a surrogate pair", {{fileProperties(), extendedContent (2, Fields{}.add (0xd83c, 2).add (0xdfb5, 2).add (0, 2).bytes)}}, texts ({{"album", juce::String::charToString (0x1f3b5)}, {"track", "5"}})},
    };

    // Each file's bytes are built only here, from the File as the table holds it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (readHeader (c.file.bytes()));
    }

    // Not an ASF file at all, or its first bytes only.
    auto notAsf = File{{fileProperties()}}.bytes();
    // The rest of the file is left valid, so the header's GUID alone decides.
    notAsf[0] ^= 1;
    EXPECT_FALSE (readHeader (notAsf).has_value());
    // These 16 bytes are a correct GUID with nothing after it, so the read of the size and count
    // fails and must give no header.
    EXPECT_FALSE (readHeader (Bytes (headerGuid.begin(), headerGuid.end())).has_value());
}

// These functions are handed a bare pointer, with no length beside it, so a caller must have all
// 16 bytes of a GUID there. The data GUID serves as the near miss: it is a real ASF object, but
// neither an index nor the start of a file.
TEST (AsfHeader, IndexObjectsAreKnownByTheirGuids)
{
    constexpr Guid simpleIndex = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
    constexpr Guid index = {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE};
    EXPECT_TRUE (AsfHeader::isIndexObject (simpleIndex.data()));
    EXPECT_TRUE (AsfHeader::isIndexObject (index.data()));
    EXPECT_FALSE (AsfHeader::isIndexObject (dataGuid.data()));
    EXPECT_TRUE (AsfHeader::beginsAsf (headerGuid.data()));
    EXPECT_FALSE (AsfHeader::beginsAsf (dataGuid.data()));
}
} // namespace asf_header_test
