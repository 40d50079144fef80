#pragma once

#include "dsp/CMeteringIf.h"

#include <cstddef>

namespace qMetering
{
/** Smallest power of two not below n (1 for n <= 1). */
int nextPowerOfTwo (int n) noexcept;

/** Common implementation of the level meters: a fixed chain of per-channel stages
    (copy with dither, rectify, smooth, scale) followed by block and held peaks.

    Subclasses replace stages; the chain itself is fixed. Every array comes from the
    library allocator and is made in the constructor, which throws std::bad_alloc.
    Thread: one object belongs to one thread. The process operations never allocate. */
class CMetering : public CMeteringIf
{
public:
    /** sampleRate in Hz, numChannels >= 1, meterType the factory type (0 ... 7).
        Throws std::bad_alloc. */
    CMetering (int sampleRate, int numChannels, int meterType);
    ~CMetering() override;

    CMetering (const CMetering&) = delete;
    CMetering& operator= (const CMetering&) = delete;

    void processPlanar (const float* const* in, float** out, int numFrames) noexcept override;
    void processInterleaved (const float* in, float* out, int numFrames) noexcept override;
    void preFilterPlanar (const float* const* in, float** out, int numFrames) noexcept override;
    void preFilterInterleaved (const float* in, float* out, int numFrames) noexcept override;
    int setParameter (int index, float valueMs) noexcept override;
    float getParameter (int index) const noexcept override;
    void setDither (bool shouldDither) noexcept override { ditherOn = shouldDither; }
    bool isDither() const noexcept override { return ditherOn; }
    void setDecibelOutput (bool shouldUseDecibels) noexcept override { decibelOutput = shouldUseDecibels; }
    bool isDecibelOutput() const noexcept override { return decibelOutput; }
    int getLevels (int which, float* out) const noexcept override;
    int reset (bool keepState) noexcept override;

    /** Stages of the chain, each in place on numFrames frames. */
    virtual void rectifyPlanar (float** buffer, int numFrames) noexcept;
    virtual void rectifyInterleaved (float* buffer, int numFrames) noexcept;
    virtual void smoothPlanar (float** buffer, int numFrames) noexcept;
    virtual void smoothInterleaved (float* buffer, int numFrames) noexcept;
    virtual void scalePlanar (float** buffer, int numFrames) noexcept;
    virtual void scaleInterleaved (float* buffer, int numFrames) noexcept;

    /** Output scale factor (linear), applied in the scale stage. */
    float getGain() const noexcept { return gain; }
    void setGain (float newGain) noexcept { gain = newGain; }

    int getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getMeterType() const noexcept { return meterType; }

    // Meters live in the library allocator's memory.
    static void* operator new (std::size_t size);
    static void operator delete (void* p) noexcept;

protected:
    /** One-pole coefficient of a time: 1 - exp (k / (sampleRate * timeMs)); 1.0 under 0.01 ms. */
    float coefficientForTime (float timeMs) const noexcept;

    /** Dither value for the next sample of the running dither sequence. */
    float ditherAt (unsigned index) const noexcept { return ditherTable[index & (ditherTableSize - 1)]; }

    static constexpr int ditherTableSize = 512;

    int sampleRate;
    int numChannels;
    int meterType;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float parameters[2] = {0.0f, 0.0f};
    float* smoothState = nullptr;
    bool ditherOn = true;
    bool decibelOutput = true;
    float ditherTable[ditherTableSize];
    float* blockPeak = nullptr;
    float* heldPeak = nullptr;
    float gain = 1.0f;
    // Position in the dither sequence; it runs on across calls so that the output
    // does not depend on how the input is split into blocks.
    unsigned ditherPhase = 0;

private:
    void freeArrays() noexcept;
    void updatePeaks (const float* const* buffer, int numFrames) noexcept;
    /** out = in + the running dither sequence from ditherPhase on; out may equal in. */
    void addDither (const float* in, float* out, int numFrames) const noexcept;
    void toDecibels (float* values, int count) const noexcept;
};
} // namespace qMetering
