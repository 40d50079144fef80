#pragma once

/** The K-weighting cascade of CLeq1770 over one group of up to eight channels, in double:
    the generic code (16-byte vectors, two channels each) and AVX versions (32-byte vectors,
    four channels each) that give the same samples bit for bit.
    Thread: any; re-entrant. Never allocate. */
namespace qrxf::kweighting
{
/** The coefficients the loop uses (the high-pass numerator is 1, -2, 1 by the standard). */
struct Coefficients
{
    double shelfB0, shelfB1, shelfB2, shelfNegA1, shelfNegA2;
    double highPassNegA1, highPassNegA2;
};

/** One group of channels, one per lane. Lanes past count take the group's last channel: they
    read its input and start from its state, so they compute its samples bit for bit and may
    store them over its own; their state is never written back. */
struct ChannelGroup
{
    const float* src[8];
    float* dst[8];       // may equal src
    double* state[4];    // shelf w1, shelf w2, high-pass w1, high-pass w2 of the first channel
    int count;           // 1 ... the kernel's lanes
    const float* dither; // null: no dither; else dither[(ditherPhase + i) & ditherMask] is added to frame i
    unsigned ditherMask;
    unsigned ditherPhase;
};

/** The cascade over numFrames frames for a group of 1 or 2 channels (BS.1770-4, annex 1). */
void filterPairGeneric (const Coefficients& c, const ChannelGroup& g, int numFrames) noexcept;

/** The same for a group of 3 or 4 channels. */
void filterQuadGeneric (const Coefficients& c, const ChannelGroup& g, int numFrames) noexcept;

/** filterQuadGeneric's samples, bit for bit, with AVX. Only when avxUsable() is true. */
void filterQuadAvx (const Coefficients& c, const ChannelGroup& g, int numFrames) noexcept;

/** The same for a group of 5 to 8 channels: two vectors in one loop, whose recursions the
    processor overlaps. Each channel's samples are those of the four-channel kernels. */
void filterOctAvx (const Coefficients& c, const ChannelGroup& g, int numFrames) noexcept;

/** Whether the library's level (qrxfGetLevel) is the AVX level. */
bool avxUsable() noexcept;
} // namespace qrxf::kweighting
