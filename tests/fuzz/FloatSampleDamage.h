#pragma once

#include "Mutator.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace fuzz
{
/** Where the float samples of a WAV (format 3 or extensible float) or AIFF-C ("fl32",
    "fl64") file lie: interleaved frames from dataOffset on. */
struct FloatSamples
{
    size_t dataOffset = 0;
    juce::int64 numFrames = 0;
    int numChannels = 0;
    int bytesPerSample = 4; ///< 4 or 8
    bool bigEndian = false; ///< AIFF-C
    double sampleRate = 0.0;
};

/** The float samples of the file's bytes, read from its format and audio chunks; none when
    it holds no float samples in whole frames. */
std::optional<FloatSamples> findFloatSamples (const juce::MemoryBlock& file);

/** The file with samples replaced by values the meters cannot take as they come: NaN (quiet,
    signalling, negative), plus or minus infinity, denormals, and huge finite values from
    1e19 up to the largest float (in a 64-bit file also values beyond it), one to three
    times, each at seeded places of one channel or all: the first frame, the last, around a
    block boundary of the workers (4096 frames) or of the meters' 100 ms steps, every N frames
    from a place on, or a few places anywhere. The file's structure stays as it was.
    @returns the damaged file; empty when the seed holds no float samples. */
juce::MemoryBlock damageFloatSamples (const juce::MemoryBlock& seed, Mutator& mutator);

/** How the program reads a damaged file's samples: as 32-bit floats. */
struct FloatSampleSummary
{
    std::optional<juce::int64> firstNonFiniteFrame; ///< the first frame holding NaN or an infinity
    double audibleFraction = 0.0;                   ///< of the samples: finite with magnitude >= 0.001
};

/** The summary of the file's samples (a 64-bit sample rounded to float, as a reader would);
    none when it holds no float samples. */
std::optional<FloatSampleSummary> summariseFloatSamples (const juce::MemoryBlock& file);
} // namespace fuzz
