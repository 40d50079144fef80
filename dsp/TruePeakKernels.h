#pragma once

/** Magnitude searches of the true-peak detector, one generic and one for AVX2.
    Thread: any; re-entrant. Never allocate. */
namespace qrxf::truepeak
{
/** Replaces data[0 .. n) by its absolute values and finds the largest with the rule of
    qrxfMaxIndex: starting from *max = -1e37 at *index = 0, a value at or above the current
    maximum is taken, so ties go to the later index and NaN is never taken.
    Generic path: qrxfAbs, then qrxfMaxIndex. */
void absMaxIndexGeneric (float* data, int n, float* max, int* index) noexcept;

/** The same result, bit for bit, with AVX2. Only when upsampling::avx2FmaUsable() is true. */
void absMaxIndexAvx2 (float* data, int n, float* max, int* index) noexcept;

/** Lifts each frame's first oversampled value to the magnitude of the input sample that falls
    on it, then does what absMaxIndexGeneric does. data holds numFrames frames of factor values;
    frame k lies latency input samples behind input sample k of the block, so its sample is
    before[k] for k < latency (the last latency samples of the previous block, oldest first)
    and input[k - latency] from then on. A value is replaced when its magnitude is below that
    of the sample (a NaN value or sample never is), so no frame reads below its own sample.
    The interpolation filter is not a Nyquist filter: on its own it reads an isolated sample up
    to 0.23 dB low, and a true peak must never be lower than the sample peak. */
void foldAbsMaxIndexGeneric (float* data, int numFrames, int factor, const float* before, const float* input,
                             int latency, float* max, int* index) noexcept;

/** The folding step of foldAbsMaxIndexGeneric alone, for frames firstFrame .. endFrame - 1;
    the values stay signed where no sample lifts them. */
void foldSamplesGeneric (float* data, int firstFrame, int endFrame, int factor, const float* before,
                         const float* input, int latency) noexcept;

/** The same result, bit for bit, with AVX2 (factor 4; other factors fold with the generic
    code first). Only when upsampling::avx2FmaUsable() is true. */
void foldAbsMaxIndexAvx2 (float* data, int numFrames, int factor, const float* before, const float* input,
                          int latency, float* max, int* index) noexcept;

/** The list of input samples whose oversampled magnitudes reach threshold.
    magnitudes holds numSamples groups of factor values, group k belonging to input sample k.
    Every group with a value at or above threshold (NaN never counts) gives one entry, in order:
    values[e] = the largest such value of the group, positions[e] = (index of the last such value
    in the block) / factor. Stops once maxCount entries are written (maxCount >= 1).
    @returns the number of entries written. */
int peakListGeneric (const float* magnitudes, int numSamples, int factor, float threshold, float* values,
                     float* positions, int maxCount) noexcept;

/** The same, bit for bit, with AVX2 (factor 4; other factors take the generic code). Only when
    upsampling::avx2FmaUsable() is true. */
int peakListAvx2 (const float* magnitudes, int numSamples, int factor, float threshold, float* values,
                  float* positions, int maxCount) noexcept;

/** envelope[k] = the largest of the factor magnitudes of group k (NaN ignored, 0 when the
    group holds nothing else), for k = 0 .. numSamples - 1. */
void groupMaximaGeneric (const float* magnitudes, int numSamples, int factor, float* envelope) noexcept;

/** The same, bit for bit, with AVX2 (factor 4; other factors take the generic code). Only when
    upsampling::avx2FmaUsable() is true. */
void groupMaximaAvx2 (const float* magnitudes, int numSamples, int factor, float* envelope) noexcept;

/** Largest absolute value of data[0 .. n), NaN ignored; 0 for n <= 0. */
float absPeakGeneric (const float* data, int n) noexcept;

/** The same with AVX2. Only when upsampling::avx2FmaUsable() is true. */
float absPeakAvx2 (const float* data, int n) noexcept;
} // namespace qrxf::truepeak
