/*
 * Measures ungated programme loudness and 3-second short-term loudness side by side from one
 * K-weighted signal. create builds and initialises both meters and hands the object out only when
 * that has succeeded. process splits the audio into pieces, filters each once in programmeMeter,
 * and feeds the result to that meter's sum and to the short-term integrator. The short-term
 * maximum is kept here and rises only while the programme is running.
 */
#include "dsp/CLoudnessATSCA85.h"

#include "dsp/CMovingWindowIntegrator.h"
#include "dsp/ChannelPieces.h"
#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <algorithm>
#include <new>

namespace qMetering
{
namespace
{
    constexpr float shortTermWindowMs = 3000.0f;
}

void* CLoudnessATSCA85::operator new (std::size_t size) { return qrxfAlloc (size, alignof (std::max_align_t)); }
void CLoudnessATSCA85::operator delete (void* p) noexcept { qrxfFree (p); }

CLoudnessATSCA85::~CLoudnessATSCA85() = default;

int CLoudnessATSCA85::create (CLoudnessATSCA85** out, int sampleRate, int numChannels, int blockSize) noexcept
{
    if (out == nullptr)
        return qrxf::resultInvalidArgument;

    *out = nullptr;

    if (sampleRate <= 0 || numChannels <= 0 || blockSize <= 0)
        return qrxf::resultInvalidArgument;

    CLoudnessATSCA85* meter = nullptr;

    try
    {
        qrxfInit (-1);
        meter = new CLoudnessATSCA85();
        int result = meter->programmeMeter.init (sampleRate, numChannels, blockSize);

        // The second meter is initialised only after the first succeeds, so the caller gets the
        // first failing code.
        if (result == qrxf::resultOk)
            result = meter->shortTermMeter.init (sampleRate, numChannels, shortTermWindowMs, blockSize);

        if (result != qrxf::resultOk)
        {
            delete meter;
            return result;
        }
    }
    catch (const std::bad_alloc&)
    {
        // meter is still null when new itself threw, and deleting null does nothing; otherwise
        // this frees the partly initialised object.
        delete meter;
        return qrxf::resultOutOfMemory;
    }

    meter->reset();
    *out = meter;
    return qrxf::resultOk;
}

int CLoudnessATSCA85::destroy (CLoudnessATSCA85** p) noexcept
{
    if (p != nullptr)
    {
        delete *p;
        *p = nullptr;
    }

    return qrxf::resultOk;
}

void CLoudnessATSCA85::setChannelTypes (const unsigned* types) noexcept
{
    // Both need the types: process filters in one meter but weights the short-term sum with the
    // other's own channel weights.
    programmeMeter.setChannelTypes (types);
    shortTermMeter.setChannelTypes (types);
}

void CLoudnessATSCA85::process (const float* const* channels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // One K-weighting serves both meters: they share rate, channels and filter.
    const float* pieces[maxPieceChannels];

    forEachPiece (channels, pieces, programmeMeter.getNumChannels(), numSamples, programmeMeter.getBlockSize(),
                  [this] (const float* const* piece, int count)
                  {
                      // This must come first: the two steps after it read the K-weighted channels
                      // it leaves for this piece.
                      programmeMeter.filter (piece, count);
                      programmeMeter.accumulate (programmeMeter.getKWeightedChannels(), count);
                      // The integrator's mean-square path (its maximum is not needed here).
                      double unusedMaximum = -1.0;
                      shortTermMeter.getIntegrator()->processWithMaximum (programmeMeter.getKWeightedChannels(), count,
                                                                          shortTermMeter.getChannelWeights(), false,
                                                                          unusedMaximum);
                  });

    // Read once per call, after the last piece, so a 2048-frame call with blocks of 512 adds one
    // reading, not four. While stopped, the short-term integrator is still fed but the maximum
    // holds.
    if (programmeMeter.isRunning())
        maxShortTermLoudness = std::max (maxShortTermLoudness, shortTermMeter.getLoudness());
}

float CLoudnessATSCA85::getLoudnessRangeLimits (float* low, float* high) noexcept
{
    if (low != nullptr)
        *low = loudnessFloor;

    if (high != nullptr)
        *high = loudnessFloor;

    return loudnessFloor;
}

void CLoudnessATSCA85::reset() noexcept
{
    // The short-term window is left alone here; restart is the call that empties it.
    programmeMeter.reset();
    maxShortTermLoudness = loudnessFloor;
}

void CLoudnessATSCA85::restart() noexcept
{
    // A new programme and window; the maximum short-term loudness is kept (reset clears it).
    programmeMeter.reset();
    shortTermMeter.reset();
}
} // namespace qMetering
