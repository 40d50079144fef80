// The MPEG audio frame header of every version and layer gives its frame's size, samples
// and side information, and a reserved or free-format field gives no frame; a Layer III
// frame's CRC-16 holds or fails; the Xing, Info and VBRI headers give the counts they
// carry, and a frame cut before its header's place says so; the stream is found after
// junk only where a run of frames begins. Each case stands beside its damaged twin.

#include "engine/formats/mpeg/Mp3LengthHeader.h"
#include "support/OptionalCases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace mp3_length_header_test
{
using Bytes = std::vector<juce::uint8>;

// Builds MPEG audio frames byte by byte and checks what Mp3LengthHeader reads back from them.
// Header packs the fields, frameOf pads its four bytes to a frame's length, and put, join and
// repeat lay tags, junk and further frames around them, so an expected offset is a plain sum of
// lengths. The tests climb from four header bytes, through one frame with its CRC or its length
// header, to whole files held in memory and read through a callback. They share these builders but
// no state that changes.
constexpr int mpeg1 = 3, mpeg2 = 2, mpeg25 = 0;

/** The fields of a frame header as its bits hold them. */
struct Header
{
    int version = mpeg1;
    // The layer's own number; bytes() stores it as 4 - layer, so 3 is written as 01, and 4 gives
    // the reserved code 00.
    int layer = 3;
    int bitRateIndex = 9; // 128 kbit/s for MPEG-1 Layer III
    int rateIndex = 0;    // 44.1 kHz for MPEG-1
    int padding = 0;
    int channelMode = 0;
    bool crc = false;
    int privateBit = 0;
    int modeExtensionCopyrightOriginalEmphasis = 0; // the low six bits of the last byte

    Bytes bytes() const
    {
        // The defaults pack to FF FB 90 00: 0xe0 completes the sync code, 3 << 3 is the version, 1
        // << 1 the layer, and the last bit is 1 because a set protection bit means no CRC. Nothing
        // is masked, so a value too wide for its field would spill into its neighbour.
        return {0xff, (juce::uint8) (0xe0 | version << 3 | (4 - layer) << 1 | (crc ? 0 : 1)),
                (juce::uint8) (bitRateIndex << 4 | rateIndex << 2 | padding << 1 | privateBit),
                (juce::uint8) (channelMode << 6 | modeExtensionCopyrightOriginalEmphasis)};
    }
};

/** A frame of numBytes: the header, then filler that holds no 0xFF and no zero. */
Bytes frameOf (const Header& header, size_t numBytes)
{
    auto bytes = header.bytes();
    // Filler without 0xFF cannot look like a sync code, so the only header in the frame is the one
    // at its start. A numBytes below 4 would cut the header itself.
    bytes.resize (numBytes, 0x55);
    return bytes;
}

// Overwrites in place and leaves the bytes around the part as they were. Where the part runs past
// the end the vector grows, and a gap before it is filled with zeros.
void put (Bytes& bytes, size_t at, const Bytes& part)
{
    if (bytes.size() < at + part.size())
        bytes.resize (at + part.size());
    std::copy (part.begin(), part.end(), bytes.begin() + (long)at);
}

Bytes bigEndian (juce::uint32 value)
{
    return {(juce::uint8) (value >> 24), (juce::uint8) (value >> 16), (juce::uint8) (value >> 8), (juce::uint8)value};
}

// The terminating zero is left out, so a tag's next field can follow its letters directly.
Bytes text (const char* s)
{
    return Bytes (s, s + std::strlen (s));
}

Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

Bytes repeat (const Bytes& part, int times)
{
    Bytes all;
    for (int i = 0; i < times; ++i)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

/** The tests' own CRC-16 of a Layer III frame: polynomial 0x8005, start 0xFFFF, over header
    bytes 2 and 3 and the side information after the CRC. */
juce::uint16 layer3Crc (const Bytes& frame, size_t sideInfoBytes)
{
    // The register is held in a wider integer and masked back to 16 bits at each shift; without
    // the mask, crc >> 15 would carry more than the top bit.
    juce::uint32 crc = 0xffff;
    const auto add = [&crc] (juce::uint8 byte)
    {
        for (int bit = 7; bit >= 0; --bit)
        {
            // Bits enter highest first: the polynomial is applied when the register's top bit and
            // the incoming bit differ.
            const bool top = ((crc >> 15) ^ (byte >> bit)) & 1;
            crc = ((crc << 1) & 0xffff) ^ (top ? 0x8005u : 0u);
        }
    };
    add (frame[2]);
    add (frame[3]);
    // Bytes 4 and 5 hold the CRC itself and are skipped, so the value can be computed before or
    // after it is stored. For 32 bytes of side information this covers bytes 6 to 37.
    for (size_t i = 6; i < 6 + sideInfoBytes; ++i)
        add (frame[i]);
    return (juce::uint16)crc;
}

TEST (Mp3FrameHeader, EveryVersionAndLayerGivesItsSizeAndReservedFieldsGiveNone)
{
    struct Expected
    {
        juce::int64 numBytes, samples, sideInfoBytes;
    };

    struct Case
    {
        const char* name;
        Header header;
        // Empty where the header must give no frame.
        std::optional<Expected> expected;
    };

    const Case cases[] = {
        {"MPEG-1 Layer III, 128 kbit/s, 44.1 kHz", {}, Expected{417, 1152, 32}},
        {"the same, padded", {mpeg1, 3, 9, 0, 1}, Expected{418, 1152, 32}},
        {"the same, mono", {mpeg1, 3, 9, 0, 0, 3}, Expected{417, 1152, 17}},
        {"MPEG-1 Layer II, 256 kbit/s, 48 kHz", {mpeg1, 2, 12, 1}, Expected{768, 1152, 0}},
        {"MPEG-1 Layer I, 384 kbit/s, 32 kHz", {mpeg1, 1, 12, 2}, Expected{576, 384, 0}},
        {"MPEG-1 Layer I, padded by a slot of four bytes", {mpeg1, 1, 12, 2, 1}, Expected{580, 384, 0}},
        {"MPEG-2 Layer III, 64 kbit/s, 22.05 kHz", {mpeg2, 3, 8, 0}, Expected{208, 576, 17}},
        {"MPEG-2 Layer III, mono", {mpeg2, 3, 8, 0, 0, 3}, Expected{208, 576, 9}},
        {"MPEG-2 Layer II, 160 kbit/s, 16 kHz", {mpeg2, 2, 14, 2}, Expected{1440, 1152, 0}},
        {"MPEG-2 Layer I, 256 kbit/s, 24 kHz", {mpeg2, 1, 14, 1}, Expected{512, 384, 0}},
        {"MPEG-2.5 Layer III, 64 kbit/s, 11.025 kHz", {mpeg25, 3, 8, 0}, Expected{417, 576, 17}},
        {"MPEG-2.5 Layer II, 160 kbit/s, 8 kHz, padded: the largest frame", {mpeg25, 2, 14, 2, 1}, Expected{2881, 1152, 0}},
        {"a CRC does not change the size", {mpeg1, 3, 9, 0, 0, 0, true}, Expected{417, 1152, 32}},
        {"the private bit, mode extension, copyright, original and emphasis change nothing", {mpeg1, 3, 9, 0, 0, 1, false, 1, 0x3f}, Expected{417, 1152, 32}},
        {"version 01 (reserved)", {1, 3, 9, 0}, std::nullopt},
        {"layer 00 (reserved)", {mpeg1, 4, 9, 0}, std::nullopt},
        {"bit rate 15 (invalid)", {mpeg1, 3, 15, 0}, std::nullopt},
        {"bit rate 0 (free format: no size)", {mpeg1, 3, 0, 0}, std::nullopt},
        {"rate 3 (reserved)", {mpeg1, 3, 9, 3}, std::nullopt},
    };

    const auto parse = [] (const Case& c)
    { return Mp3LengthHeader::parseFrame (c.header.bytes().data()); };

    // The lambda reads through c.expected, so it must run only for a case that expects a frame.
    optional_cases::checkEachCase (cases, parse, [] (const Case& c, const Mp3LengthHeader::Frame& frame)
                                   {
                                       EXPECT_EQ (frame.numBytes, c.expected->numBytes);
                                       EXPECT_EQ (frame.samples, c.expected->samples);
                                       EXPECT_EQ (frame.sideInfoBytes, c.expected->sideInfoBytes);
                                       EXPECT_EQ (frame.version, c.header.version);
                                       EXPECT_EQ (frame.layer, c.header.layer);
                                       EXPECT_EQ (frame.protectedByCrc, c.header.crc); });

    // The sync code is eleven bits.
    for (const auto second : {0x1b, 0x7b, 0xdb})
    {
        // Each second byte is the valid 0xfb with sync bits cleared: 0x1b lacks all three, 0x7b
        // the highest and 0xdb the lowest. The other fields stay valid, so only the sync code can
        // be the cause of a refusal.
        const juce::uint8 broken[] = {0xff, (juce::uint8)second, 0x90, 0x00};
        EXPECT_FALSE (Mp3LengthHeader::parseFrame (broken).has_value()) << second;
    }
}

TEST (Mp3FrameHeader, ALayer3CrcHoldsOrFailsAndOthersAreNotChecked)
{
    struct Case
    {
        const char* name;
        Header header;
        size_t sideInfoBytes;
    };

    const Case protectedFrames[] = {
        {"MPEG-1 stereo", {mpeg1, 3, 9, 0, 0, 0, true}, 32},
        {"MPEG-1 mono", {mpeg1, 3, 9, 0, 0, 3, true}, 17},
        {"MPEG-2 stereo", {mpeg2, 3, 8, 0, 0, 1, true}, 17},
        {"MPEG-2.5 mono", {mpeg25, 3, 8, 0, 0, 3, true}, 9},
    };

    for (const auto& c : protectedFrames)
    {
        SCOPED_TRACE (c.name);
        // Shorter than the 417 or 208 bytes these headers announce, yet enough for the header, the
        // CRC and at most 32 bytes of side information. The check must therefore not ask for the
        // whole frame.
        auto frame = frameOf (c.header, 200);
        // Neighbouring bytes differ, unlike the constant filler, so that a CRC taken over a range
        // shifted by a byte does not see the same data.
        for (size_t i = 6; i < frame.size(); ++i)
            frame[i] = (juce::uint8) (i * 37);

        const auto crc = layer3Crc (frame, c.sideInfoBytes);
        // The CRC is stored high byte first, directly after the four header bytes.
        frame[4] = (juce::uint8) (crc >> 8);
        frame[5] = (juce::uint8)crc;
        EXPECT_FALSE (Mp3LengthHeader::failsCrc (frame.data(), (juce::int64)frame.size()));

        // The main data after the side information is not covered; its last byte is.
        auto mainDataChanged = frame;
        // For MPEG-1 stereo this is byte 38, the first one past the covered range; the twin below
        // changes byte 37, the last one inside it.
        mainDataChanged[6 + c.sideInfoBytes] ^= 1;
        EXPECT_FALSE (Mp3LengthHeader::failsCrc (mainDataChanged.data(), (juce::int64)frame.size()));

        auto sideInfoChanged = frame;
        sideInfoChanged[5 + c.sideInfoBytes] ^= 1;
        EXPECT_TRUE (Mp3LengthHeader::failsCrc (sideInfoChanged.data(), (juce::int64)frame.size()));

        auto crcChanged = frame;
        crcChanged[4] ^= 0x80;
        EXPECT_TRUE (Mp3LengthHeader::failsCrc (crcChanged.data(), (juce::int64)frame.size()));

        // Bytes that end inside the side information cannot hold it.
        EXPECT_TRUE (Mp3LengthHeader::failsCrc (frame.data(), (juce::int64) (5 + c.sideInfoBytes)));
    }

    // No CRC, or a layer whose protected bits depend on its allocation: nothing fails.
    auto unprotected = frameOf ({}, 417);
    // Without a CRC the side information begins at byte 4, so this changes data that a check
    // ignoring the protection bit would read.
    unprotected[4] ^= 0xff;
    EXPECT_FALSE (Mp3LengthHeader::failsCrc (unprotected.data(), 417));
    const auto layer2 = frameOf ({mpeg1, 2, 12, 1, 0, 0, true}, 768);
    EXPECT_FALSE (Mp3LengthHeader::failsCrc (layer2.data(), 768));
}

TEST (Mp3FrameHeader, AnId3v2SizeIsSyncsafeAndCountsItsFooter)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        juce::int64 size;
    };

    // Each size byte gives seven bits: 1 and 0x48 make 128 + 72 = 200, and the tag's ten-byte
    // header brings it to 210. The flag 0x10 adds a footer of ten more, for 220. In the
    // plain-number case 0xc8 loses its top bit and counts as 72. A result of 0 means no tag.
    const Case cases[] = {
        {"a tag of 200 bytes of body", join ({text ("ID3"), {3, 0, 0, 0, 0, 1, 0x48}}), 210},
        {"all 28 bits", join ({text ("ID3"), {4, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f}}), 10 + 0x0fffffff},
        {"a footer after the body", join ({text ("ID3"), {4, 0, 0x10, 0, 0, 1, 0x48}}), 220},
        {"a size written as a plain number: the top bit of each byte is not counted", join ({text ("ID3"), {3, 0, 0, 0, 0, 0, 0xc8}}), 10 + 0x48},
        {"no tag", join ({text ("ID4"), {3, 0, 0, 0, 0, 1, 0x48}}), 0},
        {"fewer than ten bytes", join ({text ("ID3"), {3, 0, 0, 0, 0, 1}}), 0},
    };

    // The length passed is that of the bytes at hand, not of the tag: ten bytes are enough to
    // report a tag of 210.
    for (const auto& c : cases)
        EXPECT_EQ (Mp3LengthHeader::id3v2Size (c.bytes.data(), (juce::int64)c.bytes.size()), c.size) << c.name;
}

/** A Layer III frame of 417 bytes (MPEG-1, 128 kbit/s, 44.1 kHz, stereo unless mono) holding
    a Xing or Info header with the fields its flags announce, and LAME's tag after them. */
Bytes xingFrame (const char* tag, juce::uint32 flags, bool mono = false, bool lame = false)
{
    Header header;
    header.channelMode = mono ? 3 : 0;
    auto frame = frameOf (header, 417);
    // The header's place follows the side information: byte 36 in stereo, byte 21 in mono.
    auto at = (size_t)(mono ? 4 + 17 : 4 + 32);
    put (frame, at, join ({text (tag), bigEndian (flags)}));
    at += 8;

    if ((flags & 1) != 0)
        put (frame, at, bigEndian (1000)), at += 4;
    if ((flags & 2) != 0)
        put (frame, at, bigEndian (417000)), at += 4;
    // The contents table and the quality field are only stepped over and keep their filler; the
    // position must still move for LAME's tag to land after them. With flags 2, 4 and 8 in stereo
    // it lands at 36 + 8 + 4 + 100 + 4 = 152.
    at += ((flags & 4) != 0 ? 100 : 0) + ((flags & 8) != 0 ? 4 : 0);

    if (lame)
    {
        put (frame, at, text ("LAME3.100"));
        // Two 12-bit numbers share three bytes: 0x240 is 576 and 0x123 is 291.
        put (frame, at + 21, {0x24, 0x01, 0x23}); // delay 576, padding 291
    }

    return frame;
}

/** A VBRI header 32 bytes after the frame header: version, delay, quality, bytes, frames. */
Bytes vbriFrame()
{
    auto frame = frameOf ({}, 417);
    // VBRI gives bytes before frames, the reverse of Xing. The byte count fills bytes 46 to 49 of
    // the frame and the frame count 50 to 53.
    put (frame, 36, join ({text ("VBRI"), {0, 1, 0, 0, 0, 75}, bigEndian (500000), bigEndian (1200)}));
    return frame;
}

TEST (Mp3LengthHeader, EachHeaderGivesItsCountsBesideItsDamagedTwin)
{
    using Found = Mp3LengthHeader::Found;

    struct Case
    {
        const char* name;
        Bytes frame;
        // How many bytes the reader is told it has; smaller than the frame in the cases that are
        // cut.
        juce::int64 available;
        Found found;
        // -1 stands for a count the header does not carry.
        juce::int64 numFrames = -1, numBytes = -1, encoderDelay = -1, encoderPadding = -1;
    };

    // Moves only the four letters; the fields stay where they were. The letters are copied out
    // before their old place is filled, since a move from 36 to 37 overlaps itself.
    auto moved = [] (Bytes frame, size_t from, size_t to)
    {
        const Bytes tag (frame.begin() + (long)from, frame.begin() + (long)from + 4);
        std::fill (frame.begin() + (long)from, frame.begin() + (long)from + 4, 0x55);
        put (frame, to, tag);
        return frame;
    };

    // MPEG-2, 8 kbit/s, mono: 26 bytes, too few for a Xing header's fields after the side information.
    auto small = frameOf ({mpeg2, 3, 1, 0, 0, 3}, 26);
    put (small, 4 + 9, text ("Xing"));

    // The cuts fall at chosen fields: 38 bytes end after two of Xing's letters (bytes 36 to 39),
    // 46 end halfway through its frame count (44 to 47), and 50 end just before VBRI's frame
    // count.
    const Case cases[] = {
        {"Xing with frames and bytes", xingFrame ("Xing", 3), 417, Found::header, 1000, 417000},
        {"Info with frames only", xingFrame ("Info", 1), 417, Found::header, 1000},
        {"Xing with bytes, contents and quality, then LAME's tag", xingFrame ("Xing", 2 | 4 | 8, false, true), 417, Found::header, -1, 417000, 576, 291},
        {"Xing in a mono frame, after its shorter side information", xingFrame ("Xing", 3, true), 417, Found::header, 1000, 417000},
        {"Xing placed as for stereo in a mono frame", moved (xingFrame ("Xing", 3, true), 21, 36), 417, Found::noHeader},
        {"Xing one byte late", moved (xingFrame ("Xing", 3), 36, 37), 417, Found::noHeader},
        {"Xing spelled otherwise", xingFrame ("Xinh", 3), 417, Found::noHeader},
        {"VBRI", vbriFrame(), 417, Found::header, 1200, 500000},
        {"VBRI misplaced", moved (vbriFrame(), 36, 40), 417, Found::noHeader},
        {"no header", frameOf ({}, 417), 417, Found::noHeader},
        {"bytes that end before Xing's place", xingFrame ("Xing", 3), 38, Found::cutInHeader},
        {"bytes that end inside Xing's fields", xingFrame ("Xing", 3), 46, Found::cutInHeader},
        {"bytes that end inside VBRI's fields", vbriFrame(), 50, Found::cutInHeader},
        {"a frame too small to hold a header", small, 26, Found::noHeader},
        {"a Layer II frame (no header is written in one)", frameOf ({mpeg1, 2, 12, 1}, 768), 768, Found::noHeader},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The 1000 is the frame's position in an imagined file: it comes back as frameStart and
        // does not index the data.
        const auto header = Mp3LengthHeader::readFrom (c.frame.data(), c.available, 1000);
        EXPECT_EQ (header.found, c.found);
        EXPECT_EQ (header.frameStart, 1000);
        EXPECT_EQ (header.numFrames, c.numFrames);
        EXPECT_EQ (header.numBytes, c.numBytes);
        EXPECT_EQ (header.encoderDelay, c.encoderDelay);
        EXPECT_EQ (header.encoderPadding, c.encoderPadding);
        EXPECT_EQ (header.headerFrameBytes, c.found == Found::header ? (juce::int64)c.frame.size() : 0);
        // Here the whole frame is passed, not the cut length, so the cut cases too are expected to
        // hold a header.
        EXPECT_EQ (Mp3LengthHeader::holdsLengthHeader (c.frame.data(), (juce::int64)c.frame.size()), c.found != Found::noHeader);
    }

    // The frame's rate and samples come with every verdict but noFrame.
    const auto mpeg25Frame = frameOf ({mpeg25, 3, 8, 0}, 417);
    const auto header = Mp3LengthHeader::readFrom (mpeg25Frame.data(), 417, 0);
    EXPECT_EQ (header.sampleRate, 11025.0);
    EXPECT_EQ (header.frameSamples, 576);
    EXPECT_EQ (Mp3LengthHeader::readFrom (text ("junk").data(), 4, 0).found, Found::noFrame);
}

TEST (Mp3LengthHeader, TheStreamBeginsWhereARunOfFramesDoes)
{
    using Found = Mp3LengthHeader::Found;

    const auto frame = frameOf ({}, 417);
    // 144 * 128000 / 48000 is exactly 384, so these frames follow one another without a gap.
    const auto frame48k = frameOf ({mpeg1, 3, 9, 1}, 384);
    const auto junk = Bytes (1000, 0x20);
    auto junkWithAHeader = junk;
    // This header announces 417 bytes and so points to byte 517, which is junk again.
    put (junkWithAHeader, 100, Header{}.bytes());
    // Ten bytes of header and 20 of body: 30 bytes in all, the figure added to audioStart below.
    const auto tag = join ({text ("ID3"), {4, 0, 0, 0, 0, 0, 20}, Bytes (20, 0)});
    const auto freeFormat = frameOf ({mpeg1, 3, 0, 0}, 500);
    const auto protectedFrame = frameOf ({mpeg1, 3, 9, 0, 0, 0, true}, 417);
    const auto xing = xingFrame ("Xing", 3);

    struct Case
    {
        const char* name;
        Bytes file;
        Found found;
        // Both stay -1 where no frame is found. audioStart differs from frameStart only where a
        // length header takes up the first frame.
        juce::int64 frameStart = -1, audioStart = -1;
        bool damagedStart = false, freeFormat = false;
    };

    // Starts are sums of the parts: 417 + 100 = 517 after a frame and garbage, 100 + 417 + 7 = 524
    // after junk, a stray frame and more junk. The start counts as damaged at 517 but not at 524,
    // where the frame in the junk leads nowhere. In the tag with a false size, 0x7f << 7 is 16256,
    // far past the end, so the run is found after its ten header bytes, at 2 * 417 + 10 = 844.
    const Case cases[] = {
        {"frames from the start", repeat (frame, 6), Found::noHeader, 0, 0},
        {"frames after junk", join ({junk, repeat (frame, 6)}), Found::noHeader, 1000, 1000},
        {"a lone false header in the junk is passed over", join ({junkWithAHeader, repeat (frame, 6)}), Found::noHeader, 1000, 1000},
        {"a Xing frame after junk, then its frames", join ({junk, xingFrame ("Xing", 3), repeat (frame, 6)}), Found::header, 1000, 1417},
        {"a Xing frame, a tag, then its frames", join ({xingFrame ("Xing", 3), tag, repeat (frame, 6)}), Found::header, 0, 417 + 30},
        {"a Xing frame followed by frames of another rate: not theirs", join ({xingFrame ("Xing", 3), repeat (frame48k, 6)}), Found::noHeader, 417, 417},
        {"a stream of two frames", repeat (frame, 2), Found::noHeader, 0, 0},
        {"two frames, then zeros", join ({repeat (frame, 2), Bytes (300, 0)}), Found::noHeader, 0, 0},
        {"two frames, then garbage", join ({repeat (frame, 2), Bytes (300, 0x31)}), Found::noFrame},
        {"a tag between the frames of a run", join ({repeat (frame, 2), tag, repeat (frame, 4)}), Found::noHeader, 0, 0},
        {"a tag whose size leads past the end: the frames before it damaged", join ({repeat (frame, 2), join ({text ("ID3"), {4, 0, 0, 0, 0, 0x7f, 0}}), repeat (frame, 4)}), Found::noHeader, 844, 844, true},
        {"a last frame broken off", join ({repeat (frame, 3), Bytes (frame.begin(), frame.begin() + 200)}), Found::noHeader, 0, 0},
        {"a frame, garbage, then the run: frames damaged", join ({frame, Bytes (100, 0x31), repeat (frame, 6)}), Found::noHeader, 517, 517, true},
        {"junk, a frame of other protection that leads into the run: frames damaged", join ({Bytes (100, 0x31), protectedFrame, repeat (frame, 6)}), Found::noHeader, 517, 517, true},
        {"junk, a frame that leads nowhere, junk, the run", join ({Bytes (100, 0x31), frame, Bytes (7, 0x31), repeat (frame, 6)}), Found::noHeader, 524, 524, false},
        {"bytes that end before the Xing frame's header", Bytes (xing.begin(), xing.begin() + 30), Found::cutInHeader, 0, 0},
        {"free-format frames", repeat (freeFormat, 6), Found::noFrame, -1, -1, false, true},
        {"too few free-format headers to tell", repeat (freeFormat, 3), Found::noFrame},
        {"no frame at all", junk, Found::noFrame},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto readAt = [&c] (juce::int64 at, void* destination, int numBytes)
        {
            // A read that does not fit wholly inside the file fails and leaves the destination
            // untouched; there are no short reads, so a search near the end has to ask for no more
            // than is left.
            if (at < 0 || numBytes < 0 || at + numBytes > (juce::int64)c.file.size())
                return false;
            std::memcpy (destination, c.file.data() + at, (size_t)numBytes);
            return true;
        };

        const auto header = Mp3LengthHeader::find (readAt, 0, (juce::int64)c.file.size());
        EXPECT_EQ (header.found, c.found);
        EXPECT_EQ (header.frameStart, c.frameStart);
        EXPECT_EQ (header.audioStart, c.audioStart);
        EXPECT_EQ (header.damagedStart, c.damagedStart);
        EXPECT_EQ (header.freeFormat, c.freeFormat);
    }
}
} // namespace mp3_length_header_test
