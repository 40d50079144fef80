#include "engine/files/Mp3LengthHeader.h"

#include <cstring>

namespace
{
juce::uint32 bigEndian32 (const juce::uint8* bytes) noexcept
{
    return (juce::uint32)bytes[0] << 24 | (juce::uint32)bytes[1] << 16 | (juce::uint32)bytes[2] << 8 | bytes[3];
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

Mp3LengthHeader Mp3LengthHeader::read (const juce::uint8* bytes, juce::int64 available, juce::int64 start) noexcept
{
    Mp3LengthHeader result;

    for (auto at = start; at + 4 <= available && at < start + 4096; ++at)
    {
        const auto* h = bytes + at;

        if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
            continue;

        const auto version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const auto layer = (h[1] >> 1) & 3;   // 1: Layer III
        const auto rateCode = (h[2] >> 2) & 3;

        if (version == 1 || layer != 1 || (h[2] >> 4) == 15 || (h[2] >> 4) == 0 || rateCode == 3)
            continue;

        // The rates of MPEG-1, halved for MPEG-2, quartered for MPEG-2.5.
        static const double mpeg1Rates[] = {44100.0, 48000.0, 32000.0};
        result.frameStart = at;
        result.sampleRate = mpeg1Rates[rateCode] / (version == 3 ? 1.0 : version == 2 ? 2.0
                                                                                      : 4.0);
        result.frameSamples = version == 3 ? 1152 : 576;

        // Xing/Info follows the side information; VBRI always sits 32 bytes after the header.
        const bool mono = (h[3] >> 6) == 3;
        const juce::int64 sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        const auto xing = at + 4 + sideInfo;
        const auto vbri = at + 4 + 32;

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

        // Xing/Info: flags, then the frames (flag 1) and the bytes (flag 2) where present.
        result.found = Found::header;
        const auto flags = bigEndian32 (bytes + xing + 4);
        auto field = xing + 8;

        if ((flags & 1) != 0)
        {
            result.numFrames = bigEndian32 (bytes + field);
            field += 4;
        }

        if ((flags & 2) != 0)
            result.numBytes = bigEndian32 (bytes + field);

        return result;
    }

    return result;
}
