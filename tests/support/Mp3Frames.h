#pragma once

// The tests' own reading of MPEG audio frame headers, apart from the program's, so that a
// fault in the program's parsing is never shared by the oracle that judges it.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace test_support
{
/** The size of the Layer III frame whose header starts at h (ISO/IEC 11172-3, 13818-3,
    and MPEG 2.5); 0 when the bytes are no such header. h must hold 4 bytes. */
inline size_t layer3FrameSize (const juce::uint8* h)
{
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || ((h[1] >> 1) & 3) != 1)
        return 0;

    const int version = (h[1] >> 3) & 3, bitRateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3)
        return 0;

    static constexpr int kbps1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kbps2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int rates[] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1
                                                                   : 2);
    return (size_t)((mpeg1 ? 144 : 72) * 1000 * (mpeg1 ? kbps1 : kbps2)[bitRateIndex] / rate + ((h[2] >> 1) & 1));
}

/** The size of the MPEG audio frame (Layer I, II or III) whose header starts at h; 0 when
    the bytes are no such header (a free-format one carries no size). h must hold 4 bytes. */
inline size_t mpegFrameSize (const juce::uint8* h)
{
    const int layer = 4 - ((h[1] >> 1) & 3);
    if (layer == 3)
        return layer3FrameSize (h);

    const int version = (h[1] >> 3) & 3, bitRateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || layer == 4 || version == 1 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3)
        return 0;

    static constexpr int kbpsLayer1[] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    static constexpr int kbpsLayer2[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static constexpr int kbpsLow1[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
    static constexpr int kbpsLow2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int rates[] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1
                                                                   : 2);
    const int padding = (h[2] >> 1) & 1;

    if (layer == 1)
        return (size_t)((12 * 1000 * (mpeg1 ? kbpsLayer1 : kbpsLow1)[bitRateIndex] / rate + padding) * 4);

    return (size_t)(144 * 1000 * (mpeg1 ? kbpsLayer2 : kbpsLow2)[bitRateIndex] / rate + padding);
}

/** Whether the Layer III header at h belongs to the stream whose first header of audio is
    at first: the same version, layer, protection bit and sample rate, and mono where that
    is (stereo, joint stereo and dual channel may alternate). Both hold 4 bytes. */
inline bool continuesStream (const juce::uint8* h, const juce::uint8* first)
{
    const auto mono = [] (const juce::uint8* x)
    { return (x[3] >> 6) == 3; };
    return (h[1] & 0x1f) == (first[1] & 0x1f) && (h[2] & 0x0c) == (first[2] & 0x0c) && mono (h) == mono (first);
}
} // namespace test_support
