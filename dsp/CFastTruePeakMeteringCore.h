#pragma once

#include "dsp/CFastResample.h"

#include <memory>

/** Measuring core of CFastTruePeakMeteringAdapter: the input resampled by cubic
    interpolation to 4.13 times its rate, then per block the largest magnitude with its
    position and a per-input-sample envelope (the largest magnitude of the outputs that lie
    between an input sample and the next). Cheaper than the polyphase detector and less
    exact: a cubic through four samples misses part of the peaks near half the sample rate
    and overshoots on others (within about 1 dB of the true peak up to a quarter of it).
    The envelope lags the input by two frames.
    Thread: one object belongs to one thread. setup allocates; process never does. */
class CFastTruePeakMeteringCore
{
public:
    CFastTruePeakMeteringCore();
    ~CFastTruePeakMeteringCore();

    /** @returns 0; 5000004 for a sample rate that is not positive and finite; 5000005 for
                 numChannels < 1; 5000003 for blockCapacity < 1 or one too large to
                 resample in one piece; 1000001 when the resampler cannot be set up.
        Throws std::bad_alloc. */
    int setup (float sampleRate, int numChannels, int blockCapacity);

    /** Measures numFrames (1 ... blockCapacity) frames; envelope[c][k] receives the envelope
        (may be the input arrays). Other counts measure nothing. Never allocates. */
    void process (const float* const* input, int numFrames, float* const* envelope) noexcept;

    /** Largest magnitude of the last block, and its position in input samples
        ((index + 1) / 4.13). 0 before the first block. */
    float getBlockMax (int channel) const noexcept;
    float getBlockMaxPosition (int channel) const noexcept;

    static constexpr double rateFactor = 4.13;
    /** The interpolation kernel (CFastResample's kernel type): the cubic polynomial, which
        errs on the high side where Catmull-Rom reads low. */
    static constexpr int kernelType = 0;

private:
    void releaseArrays() noexcept;

    std::unique_ptr<CFastResample> resampler;
    int numChannels = 0;
    int blockCapacity = 0;
    int bufferFrames = 0;
    float** resampled = nullptr; // per channel, bufferFrames floats
    float* blockMax = nullptr;
    int* blockMaxIndex = nullptr;
};
