#include "engine/formats/mpeg/Mp3LengthHeader.h"

#include <cstring>
#include <map>

namespace
{
juce::uint32 bigEndian32 (const juce::uint8* bytes) noexcept
{
    return (juce::uint32)bytes[0] << 24 | (juce::uint32)bytes[1] << 16 | (juce::uint32)bytes[2] << 8 | bytes[3];
}

/** Where a Xing or Info header sits in the frame: after the side information. */
juce::int64 xingOffset (const Mp3LengthHeader::Frame& frame) noexcept
{
    return 4 + frame.sideInfoBytes;
}

/** VBRI always sits 32 bytes after the frame header. */
constexpr juce::int64 vbriOffset = 4 + 32;

/** Whether the frame is large enough to hold a Xing or Info header (its tag, flags and two
    counts) or a VBRI header (up to its frame count): a smaller frame holds none, whatever
    its bytes spell. */
bool xingFits (const Mp3LengthHeader::Frame& frame) noexcept
{
    return xingOffset (frame) + 16 <= frame.numBytes;
}

bool vbriFits (const Mp3LengthHeader::Frame& frame) noexcept
{
    return vbriOffset + 18 <= frame.numBytes;
}

/** The bytes read at once from the start of the search: the bytes searched and room for the
    frames of a run that begins near their end (the largest frame is 2,881 bytes: Layer II,
    MPEG-2.5, 160 kbit/s at 8 kHz). */
constexpr int searchHeadBytes = (int)Mp3LengthHeader::searchBytes + 16384;

/** The largest frame of any layer, version and rate (Layer I at 448 kbit/s and 32 kHz is
    1,680 bytes; Layer II or III at 160 kbit/s and 8 kHz, 2,881), with room. */
constexpr int maxFrameBytes = 4096;

/** The ID3v2 tags a run of frames may pass over in a row (a tagger writes one). */
constexpr int maxTagsInARow = 16;

/** The zero bytes at most that may end a stream of fewer frames than a run. */
constexpr juce::int64 maxZerosAfterAShortStream = 65536;

/** Where the ID3v2 tags at position end (position itself without one); -1 where one runs
    past end. */
juce::int64 skipId3v2Tags (const Mp3LengthHeader::ReadAt& readAt, juce::int64 position, juce::int64 end)
{
    for (int i = 0; i < maxTagsInARow && end - position >= 10; ++i)
    {
        juce::uint8 header[10];
        const auto size = readAt (position, header, 10) ? Mp3LengthHeader::id3v2Size (header, 10) : 0;

        if (size <= 0)
            break;

        if (size > end - position)
            return -1;

        position += size;
    }

    return position;
}

/** Whether the bytes from position to end are zeros (and not too many to look at). */
bool onlyZerosUpTo (const Mp3LengthHeader::ReadAt& readAt, juce::int64 position, juce::int64 end)
{
    if (position >= end)
        return position == end;

    if (end - position > maxZerosAfterAShortStream)
        return false;

    juce::HeapBlock<juce::uint8> bytes ((size_t)juce::jmax ((juce::int64)1, end - position));
    const auto count = (int)(end - position);

    if (!readAt (position, bytes.get(), count))
        return false;

    for (int i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;

    return true;
}

/** Whether a run of frames that continue first begins at position: framesInARun of them
    (counting those before, already), ID3v2 tags between them passed over, or every frame up
    to end (zeros there, or a last frame broken off by end, ending it). */
bool runBeginsAt (const Mp3LengthHeader::ReadAt& readAt, const Mp3LengthHeader::Frame& first, juce::int64 position, juce::int64 end, int counted)
{
    for (bool atFirst = true; counted < Mp3LengthHeader::framesInARun; atFirst = false)
    {
        if (!atFirst)
            position = skipId3v2Tags (readAt, position, end);

        if (position < 0)
            return false;

        if (end - position < 4)
            return !atFirst && (position == end || onlyZerosUpTo (readAt, position, end));

        juce::uint8 header[4];
        const auto frame = readAt (position, header, 4) ? Mp3LengthHeader::parseFrame (header) : std::nullopt;

        if (!frame || !frame->continues (first))
            return !atFirst && onlyZerosUpTo (readAt, position, end);

        if (frame->numBytes > end - position)
            return true; // the last frame, broken off

        position += frame->numBytes;
        ++counted;
    }

    return true;
}

/** Whether the bytes from start to the stream's first frame (all in head, which begins at
    start) begin with a frame of the stream, or hold one that leads into the first frame. */
bool startsDamaged (const juce::uint8* head, juce::int64 start, const Mp3LengthHeader& found)
{
    const auto& stream = *found.streamFrame;

    for (auto at = start; at + 4 <= found.frameStart; ++at)
    {
        const auto* h = head + (at - start);
        const auto frame = h[0] == 0xff ? Mp3LengthHeader::parseFrame (h) : std::nullopt;

        if (frame && frame->sameStreamAs (stream) && frame->sameChannelsAs (stream) && (at == start || at + frame->numBytes == found.frameStart))
            return true;
    }

    return false;
}

/** A key for the fields of a free-format header (bit rate index 0, which gives no size),
    or -1 when the bytes hold none. */
int freeFormatKey (const juce::uint8* h) noexcept
{
    const bool header = h[0] == 0xff && (h[1] & 0xe0) == 0xe0 && ((h[1] >> 3) & 3) != 1 && ((h[1] >> 1) & 3) != 0 && (h[2] >> 4) == 0 && ((h[2] >> 2) & 3) != 3;
    return header ? (int)h[1] << 8 | (h[2] & 0x0c) << 4 | (h[3] >> 6) : -1;
}
} // namespace

juce::int64 Mp3LengthHeader::id3v2Size (const juce::uint8* bytes, juce::int64 available) noexcept
{
    if (available < 10 || std::memcmp (bytes, "ID3", 3) != 0)
        return 0;

    juce::int64 body = 0;

    for (int i = 0; i < 4; ++i)
        body = (body << 7) | (bytes[6 + i] & 0x7f);

    return 10 + body + ((bytes[5] & 0x10) != 0 ? 10 : 0);
}

std::optional<Mp3LengthHeader::Frame> Mp3LengthHeader::parseFrame (const juce::uint8* h) noexcept
{
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
        return std::nullopt;

    Frame frame;
    frame.version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    frame.layer = 4 - ((h[1] >> 1) & 3);
    frame.protectedByCrc = (h[1] & 1) == 0;
    const auto bitRateIndex = h[2] >> 4;
    frame.rateIndex = (h[2] >> 2) & 3;
    frame.channelMode = h[3] >> 6;

    if (frame.version == 1 || frame.layer == 4 || bitRateIndex == 15 || bitRateIndex == 0 || frame.rateIndex == 3)
        return std::nullopt;

    // kbit/s by bit rate code: MPEG-1 Layers I, II, III, then MPEG-2 and 2.5 Layer I, Layers II and III.
    static constexpr int kbps[5][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static constexpr int mpeg1Rates[3] = {44100, 48000, 32000};

    const bool mpeg1 = frame.version == 3;
    const int sampleRate = mpeg1Rates[frame.rateIndex] >> (mpeg1 ? 0 : frame.version == 2 ? 1
                                                                                          : 2);
    const int table = mpeg1 ? frame.layer - 1 : (frame.layer == 1 ? 3 : 4);
    const auto bitRate = (juce::int64)1000 * kbps[table][bitRateIndex];
    const int padding = (h[2] >> 1) & 1;
    const bool mono = frame.channelMode == 3;

    if (frame.layer == 1)
    {
        // Slots of 4 bytes: 12 x bit rate / sample rate of them (11172-3 2.4.3.1).
        frame.samples = 384;
        frame.numBytes = (12 * bitRate / sampleRate + padding) * 4;
        return frame;
    }

    // Layer III of MPEG-2 and 2.5 codes half as many samples per frame as MPEG-1.
    const bool halfFrame = frame.layer == 3 && !mpeg1;
    frame.samples = halfFrame ? 576 : 1152;
    frame.numBytes = (halfFrame ? 72 : 144) * bitRate / sampleRate + padding;
    frame.sideInfoBytes = frame.layer != 3 ? 0 : (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    return frame;
}

bool Mp3LengthHeader::failsCrc (const juce::uint8* bytes, juce::int64 available) noexcept
{
    const auto frame = available >= 4 ? parseFrame (bytes) : std::nullopt;

    if (!frame || !frame->protectedByCrc || frame->layer != 3)
        return false;

    const auto sideInfoEnd = 6 + frame->sideInfoBytes;
    if (available < sideInfoEnd)
        return true;

    juce::uint32 crc = 0xffff;
    const auto add = [&crc] (juce::uint8 byte)
    {
        crc ^= (juce::uint32)byte << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1;
    };

    add (bytes[2]);
    add (bytes[3]);
    for (auto i = (juce::int64)6; i < sideInfoEnd; ++i)
        add (bytes[i]);

    return (crc & 0xffff) != ((juce::uint32)bytes[4] << 8 | bytes[5]);
}

bool Mp3LengthHeader::holdsLengthHeader (const juce::uint8* bytes, juce::int64 available) noexcept
{
    if (available < 4)
        return false;

    const auto frame = parseFrame (bytes);
    if (!frame || frame->layer != 3)
        return false;

    const auto xing = xingOffset (*frame);
    const bool xingFound = xingFits (*frame) && xing + 4 <= available && (std::memcmp (bytes + xing, "Xing", 4) == 0 || std::memcmp (bytes + xing, "Info", 4) == 0);
    return xingFound || (vbriFits (*frame) && vbriOffset + 4 <= available && std::memcmp (bytes + vbriOffset, "VBRI", 4) == 0);
}

Mp3LengthHeader Mp3LengthHeader::readFrom (const juce::uint8* bytes, juce::int64 available, juce::int64 position) noexcept
{
    Mp3LengthHeader result;
    const auto frame = available >= 4 ? parseFrame (bytes) : std::nullopt;

    if (!frame)
        return result;

    // The rates of MPEG-1, halved for MPEG-2, quartered for MPEG-2.5.
    static const double mpeg1Rates[] = {44100.0, 48000.0, 32000.0};
    result.frameStart = position;
    result.sampleRate = mpeg1Rates[frame->rateIndex] / (frame->version == 3 ? 1.0 : frame->version == 2 ? 2.0
                                                                                                        : 4.0);
    result.frameSamples = frame->samples;
    result.found = Found::noHeader;

    // Xing, Info and VBRI are written in Layer III frames only.
    if (frame->layer != 3)
        return result;

    // A header lies inside its frame (a frame too small holds none); the bytes may end
    // before its place (a copy that stopped).
    const auto xing = xingOffset (*frame);
    const bool xingFitsFrame = xingFits (*frame), vbriFitsFrame = vbriFits (*frame);

    if ((xingFitsFrame && xing + 4 > available) || (vbriFitsFrame && vbriOffset + 4 > available))
    {
        result.found = Found::cutInHeader;
        return result;
    }

    if (vbriFitsFrame && std::memcmp (bytes + vbriOffset, "VBRI", 4) == 0)
    {
        // VBRI: version, delay, quality (2 bytes each), then the bytes and frames.
        if (vbriOffset + 18 > available)
        {
            result.found = Found::cutInHeader;
            return result;
        }

        result.found = Found::header;
        result.headerFrameBytes = frame->numBytes;
        result.numBytes = bigEndian32 (bytes + vbriOffset + 10);
        result.numFrames = bigEndian32 (bytes + vbriOffset + 14);
        return result;
    }

    if (!xingFitsFrame || (std::memcmp (bytes + xing, "Xing", 4) != 0 && std::memcmp (bytes + xing, "Info", 4) != 0))
        return result;

    if (xing + 16 > available)
    {
        result.found = Found::cutInHeader;
        return result;
    }

    // Xing/Info: flags, then the frames (flag 1), the bytes (flag 2), a table of contents
    // (flag 4) and a quality (flag 8) where present; LAME's tag follows them.
    result.found = Found::header;
    result.headerFrameBytes = frame->numBytes;
    const auto flags = bigEndian32 (bytes + xing + 4);
    auto field = xing + 8;

    if ((flags & 1) != 0)
    {
        result.numFrames = bigEndian32 (bytes + field);
        field += 4;
    }

    if ((flags & 2) != 0)
    {
        result.numBytes = bigEndian32 (bytes + field);
        field += 4;
    }

    field += ((flags & 4) != 0 ? 100 : 0) + ((flags & 8) != 0 ? 4 : 0);

    // LAME's tag (also written by FFmpeg as "Lavf"/"Lavc"): its encoder's name, then
    // 12 bits of delay and 12 of padding 21 bytes on, as FFmpeg's reader takes them.
    if (field + 24 <= available && field + 24 <= frame->numBytes && (std::memcmp (bytes + field, "LAME", 4) == 0 || std::memcmp (bytes + field, "Lavf", 4) == 0 || std::memcmp (bytes + field, "Lavc", 4) == 0))
    {
        const auto* delays = bytes + field + 21;
        result.encoderDelay = (juce::int64)delays[0] << 4 | delays[1] >> 4;
        result.encoderPadding = (juce::int64) (delays[1] & 0x0f) << 8 | delays[2];
    }

    return result;
}

Mp3LengthHeader Mp3LengthHeader::find (const ReadAt& readAt, juce::int64 start, juce::int64 end)
{
    Mp3LengthHeader result;

    if (start < 0 || end - start < 4)
        return result;

    // The bytes searched are read once; the frames of a run beyond them as they are met.
    const auto headBytes = (int)juce::jmin ((juce::int64)searchHeadBytes, end - start);
    juce::HeapBlock<juce::uint8> head ((size_t)headBytes);

    if (!readAt (start, head.get(), headBytes))
        return result;

    const ReadAt read = [&] (juce::int64 position, void* destination, int numBytes)
    {
        if (numBytes < 0)
            return false;

        if (position >= start && position + numBytes <= start + headBytes)
        {
            std::memcpy (destination, head.get() + (position - start), (size_t)numBytes);
            return true;
        }

        return readAt (position, destination, numBytes);
    };

    std::map<int, int> freeFormatHeaders;
    juce::uint8 frameBytes[maxFrameBytes];

    for (auto at = start; at + 4 <= end && at < start + searchBytes; ++at)
    {
        const auto* h = head.get() + (at - start);

        if (h[0] != 0xff)
            continue;

        const auto frame = parseFrame (h);

        if (!frame)
        {
            if (const auto key = freeFormatKey (h); key >= 0)
                ++freeFormatHeaders[key];

            continue;
        }

        const auto held = (int)juce::jmin (frame->numBytes, end - at);

        if (!read (at, frameBytes, held))
            continue;

        auto header = readFrom (frameBytes, held, at);

        if (header.found == Found::cutInHeader)
        {
            // The bytes end inside the first frame, before the place of its header.
            header.audioStart = at;
            header.streamFrame = frame;
            return header;
        }

        if (header.found == Found::header)
        {
            // The length header's frame holds no audio: the run begins after it (and tags).
            // A header frame broken off by the end is all the stream holds.
            const auto next = at + frame->numBytes >= end ? end : skipId3v2Tags (read, at + frame->numBytes, end);
            juce::uint8 audioHeader[4] = {};
            const auto audio = next >= 0 && end - next >= 4 && read (next, audioHeader, 4) ? parseFrame (audioHeader) : std::nullopt;
            const bool endsHere = next >= 0 && (next == end || onlyZerosUpTo (read, next, end));

            if (endsHere || (audio && audio->sameStreamAs (*frame) && audio->sameChannelsAs (*frame) && runBeginsAt (read, *audio, next, end, 0)))
            {
                header.audioStart = next;
                header.streamFrame = audio ? audio : frame;
                header.damagedStart = startsDamaged (head.get(), start, header);
                return header;
            }

            continue;
        }

        if (runBeginsAt (read, *frame, at, end, 0))
        {
            header.audioStart = at;
            header.streamFrame = frame;
            header.damagedStart = startsDamaged (head.get(), start, header);
            return header;
        }
    }

    for (const auto& entry : freeFormatHeaders)
        result.freeFormat = result.freeFormat || entry.second >= framesInARun;

    return result;
}
