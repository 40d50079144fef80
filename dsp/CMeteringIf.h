#pragma once

/** A level meter or weighting filter working on blocks of float samples.

    Made and destroyed by the meter factory (MeteringFactory.h). Levels are linear,
    or in dB when decibel output is on.
    Thread: one object belongs to one thread; nothing here locks.
    Allocation: the process and pre-filter operations never allocate. */
class CMeteringIf
{
public:
    /** Whole meter chain on one block of separate channels (numFrames per channel). */
    virtual void processPlanar (const float* const* in, float** out, int numFrames) noexcept = 0;
    /** The same on interleaved frames (numFrames * numChannels values). */
    virtual void processInterleaved (const float* in, float* out, int numFrames) noexcept = 0;
    /** First stage only: copy with dither and, in filtering meters, the weighting filter. */
    virtual void preFilterPlanar (const float* const* in, float** out, int numFrames) noexcept = 0;
    /** The same, interleaved. */
    virtual void preFilterInterleaved (const float* in, float* out, int numFrames) noexcept = 0;
    /** index 0: attack or integration time in ms; index 1: release time in ms.
        @returns 0, or 5000003 for a negative time or another index (nothing stored). */
    virtual int setParameter (int index, float valueMs) noexcept = 0;
    /** The time last set for index 0 or 1 (ms); 0 for any other index. */
    virtual float getParameter (int index) const noexcept = 0;
    virtual void setDither (bool shouldDither) noexcept = 0;
    virtual bool isDither() const noexcept = 0;
    virtual void setDecibelOutput (bool shouldUseDecibels) noexcept = 0;
    virtual bool isDecibelOutput() const noexcept = 0;
    /** Copies one level per channel into out: which 0 = peak of the last block,
        1 = held peak since the last reset, in the units the meter delivered them (dB when
        decibel output was on); -1e20 before the first block or after a reset.
        @returns 0, or 5000003 for another which. */
    virtual int getLevels (int which, float* out) const noexcept = 0;
    /** Clears the held peak; without keepState also the smoothing and filter state.
        @returns 0. */
    virtual int reset (bool keepState) noexcept = 0;

    virtual ~CMeteringIf() = default;
};
