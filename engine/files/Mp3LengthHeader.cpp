#include "engine/files/Mp3LengthHeader.h"

#include <cstring>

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

/** Whether the frame at bytes + at leads to another frame of its stream, or to the end
    of the bytes (nothing there says otherwise). */
bool leadsToItsStream (const juce::uint8* bytes, juce::int64 available, juce::int64 at, const Mp3LengthHeader::Frame& frame) noexcept
{
    const auto next = at + frame.numBytes;
    if (next + 4 > available)
        return true;

    const auto following = Mp3LengthHeader::parseFrame (bytes + next);
    return following.has_value() && following->sameStreamAs (frame);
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
    const bool xingFound = xing + 4 <= available && (std::memcmp (bytes + xing, "Xing", 4) == 0 || std::memcmp (bytes + xing, "Info", 4) == 0);
    return xingFound || (vbriOffset + 4 <= available && std::memcmp (bytes + vbriOffset, "VBRI", 4) == 0);
}

Mp3LengthHeader Mp3LengthHeader::read (const juce::uint8* bytes, juce::int64 available, juce::int64 start) noexcept
{
    Mp3LengthHeader result;

    for (auto at = start; at + 4 <= available && at < start + searchBytes; ++at)
    {
        const auto frame = parseFrame (bytes + at);

        if (!frame || frame->layer != 3 || !leadsToItsStream (bytes, available, at, *frame))
            continue;

        // The rates of MPEG-1, halved for MPEG-2, quartered for MPEG-2.5.
        static const double mpeg1Rates[] = {44100.0, 48000.0, 32000.0};
        result.frameStart = at;
        result.sampleRate = mpeg1Rates[frame->rateIndex] / (frame->version == 3 ? 1.0 : frame->version == 2 ? 2.0
                                                                                                            : 4.0);
        result.frameSamples = frame->samples;

        const auto xing = at + xingOffset (*frame);
        const auto vbri = at + vbriOffset;

        if (xing + 4 > available || vbri + 4 > available)
        {
            result.found = Found::cutInHeader;
            return result;
        }

        if (std::memcmp (bytes + vbri, "VBRI", 4) == 0)
        {
            // VBRI: version, delay, quality (2 bytes each), then the bytes and frames.
            if (vbri + 18 > available)
            {
                result.found = Found::cutInHeader;
                return result;
            }

            result.found = Found::header;
            result.headerFrameBytes = frame->numBytes;
            result.numBytes = bigEndian32 (bytes + vbri + 10);
            result.numFrames = bigEndian32 (bytes + vbri + 14);
            return result;
        }

        if (std::memcmp (bytes + xing, "Xing", 4) != 0 && std::memcmp (bytes + xing, "Info", 4) != 0)
        {
            result.found = Found::noHeader;
            return result;
        }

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
        if (field + 24 <= available && field + 24 <= at + frame->numBytes && (std::memcmp (bytes + field, "LAME", 4) == 0 || std::memcmp (bytes + field, "Lavf", 4) == 0 || std::memcmp (bytes + field, "Lavc", 4) == 0))
        {
            const auto* delays = bytes + field + 21;
            result.encoderDelay = (juce::int64)delays[0] << 4 | delays[1] >> 4;
            result.encoderPadding = (juce::int64) (delays[1] & 0x0f) << 8 | delays[2];
        }

        return result;
    }

    return result;
}
