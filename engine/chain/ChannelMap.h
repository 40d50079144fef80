#pragma once

#include "engine/chain/StreamInfo.h"

#include <memory>

/** A fixed permutation of up to 14 channel positions, for reordering per-channel values
    between the WAVE channel order of a stream and an order with the LFE channel last.
    Thread: any; a map is an immutable value once built (applyInPlace uses its scratch, so
    one map must not be applied on two threads at once). Never allocates except inverse. */
class ChannelMapBase
{
public:
    virtual ~ChannelMapBase() = default;

    /** Destination position of source position i (0 <= i < getSize()). */
    virtual int get (int i) const noexcept = 0;
    /** Reorders getSize() values in place. */
    virtual void applyInPlace (int* values) noexcept = 0;
    /** dst[get (i)] = src[i] for every position; src and dst hold getSize() values and must
        not overlap. */
    virtual void remap (const int* src, int* dst) const noexcept = 0;
    /** The inverse permutation, its direction flag toggled (1 unless this map's flag is 1). */
    virtual std::unique_ptr<ChannelMapBase> inverse() const = 0;
    /** Number of positions. */
    virtual int getSize() const noexcept = 0;
    /** 0 for a map built from counts, toggled by inverse. */
    virtual int getDirection() const noexcept = 0;
};

/** The map of N positions (1 ... 14). */
template <int N>
class ChannelMap final : public ChannelMapBase
{
    static_assert (N >= 1 && N <= 14, "a channel map has 1 to 14 positions");

public:
    /** From counts: front positions stay; with an LFE (lfeCount 1) the position after the
        front ones goes last and the others move up by one. Requires 0 <= frontCount and
        frontCount + lfeCount <= N, lfeCount 0 or 1. */
    ChannelMap (int frontCount, int lfeCount) noexcept
    {
        for (int i = 0; i < N; ++i)
            map[i] = i < frontCount ? i : i - lfeCount;

        if (lfeCount > 0)
            map[frontCount] = N - 1;
    }

    /** From a permutation of 0 ... N - 1 and a direction flag. */
    ChannelMap (const int (&values)[N], int flag) noexcept
        : inverted (flag)
    {
        for (int i = 0; i < N; ++i)
            map[i] = values[i];
    }

    int get (int i) const noexcept override { return map[i]; }

    void applyInPlace (int* values) noexcept override
    {
        for (int i = 0; i < N; ++i)
            scratch[i] = values[i];

        remap (scratch, values);
    }

    void remap (const int* src, int* dst) const noexcept override
    {
        for (int i = 0; i < N; ++i)
            dst[map[i]] = src[i];
    }

    std::unique_ptr<ChannelMapBase> inverse() const override
    {
        int inv[N];

        for (int i = 0; i < N; ++i)
            inv[map[i]] = i;

        return std::make_unique<ChannelMap<N>> (inv, inverted != 1 ? 1 : 0);
    }

    int getSize() const noexcept override { return N; }
    int getDirection() const noexcept override { return inverted; }

private:
    int inverted = 0;
    int map[N];
    int scratch[N] = {};
};

/** The map of frontCount + surroundCount + lfeCount positions that moves the LFE (the
    position after the front ones) last.
    @returns null for a total outside 1 ... 14, a negative count or lfeCount above 1. */
std::unique_ptr<ChannelMapBase> makeChannelMap (int frontCount, int surroundCount, int lfeCount);

/** The LFE-last map of a stream, with exactly its channel count: the channels before the
    LFE are the front ones, the LFE (bit 3) one position, the rest surround. A stream
    without LFE gives the identity.
    @returns null for more than 14 channels. */
std::unique_ptr<ChannelMapBase> makeChannelMapForStream (const StreamInfo& info);
