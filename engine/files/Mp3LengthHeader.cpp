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
    frame.version = (h[1] >> 3) & 3;    // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const auto layer = (h[1] >> 1) & 3; // 1: Layer III
    const auto bitRateIndex = h[2] >> 4;
    frame.rateIndex = (h[2] >> 2) & 3;

    if (frame.version == 1 || layer != 1 || bitRateIndex == 15 || bitRateIndex == 0 || frame.rateIndex == 3)
        return std::nullopt;

    static constexpr int mpeg1Kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int mpeg2Kbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int mpeg1Rates[3] = {44100, 48000, 32000};

    const bool mpeg1 = frame.version == 3;
    const int sampleRate = mpeg1Rates[frame.rateIndex] >> (mpeg1 ? 0 : frame.version == 2 ? 1
                                                                                          : 2);
    const int bitRate = 1000 * (mpeg1 ? mpeg1Kbps : mpeg2Kbps)[bitRateIndex];
    const bool mono = (h[3] >> 6) == 3;

    frame.samples = mpeg1 ? 1152 : 576;
    frame.numBytes = (mpeg1 ? 144 : 72) * bitRate / sampleRate + ((h[2] >> 1) & 1);
    frame.sideInfoBytes = (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    return frame;
}

bool Mp3LengthHeader::holdsLengthHeader (const juce::uint8* bytes, juce::int64 available) noexcept
{
    if (available < 4)
        return false;

    const auto frame = parseFrame (bytes);
    if (!frame)
        return false;

    const auto xing = xingOffset (*frame);
    const bool xingFound = xing + 4 <= available && (std::memcmp (bytes + xing, "Xing", 4) == 0 || std::memcmp (bytes + xing, "Info", 4) == 0);
    return xingFound || (vbriOffset + 4 <= available && std::memcmp (bytes + vbriOffset, "VBRI", 4) == 0);
}

Mp3LengthHeader Mp3LengthHeader::read (const juce::uint8* bytes, juce::int64 available, juce::int64 start) noexcept
{
    Mp3LengthHeader result;

    for (auto at = start; at + 4 <= available && at < start + 4096; ++at)
    {
        const auto* h = bytes + at;
        const auto frame = parseFrame (h);

        if (!frame)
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
