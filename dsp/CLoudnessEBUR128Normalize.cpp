#include "dsp/CLoudnessEBUR128Normalize.h"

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
    constexpr float blockHopMs = 100.0f;
} // namespace

void* CLoudnessEBUR128Normalize::operator new (std::size_t size) { return qrxfAlloc (size, alignof (std::max_align_t)); }
void CLoudnessEBUR128Normalize::operator delete (void* p) noexcept { qrxfFree (p); }

int CLoudnessEBUR128Normalize::create (CLoudnessNormalizeIf** out, int sampleRate, int numChannels, float absoluteGate,
                                       float relativeGate, float rangeRelativeGate, std::uint64_t maxLength,
                                       int blockSize, std::uint64_t expectedLength) noexcept
{
    if (out == nullptr)
        return qrxf::resultInvalidArgument;

    *out = nullptr;

    if (sampleRate <= 0 || numChannels <= 0 || maxLength == 0 || blockSize <= 0)
        return qrxf::resultInvalidArgument;

    CLoudnessEBUR128Normalize* meter = nullptr;

    try
    {
        qrxfInit (-1);
        meter = new CLoudnessEBUR128Normalize();

        int result = meter->momentaryMeter.init (sampleRate, numChannels, absoluteGate, relativeGate, maxLength, blockSize,
                                                 expectedLength);

        if (result == qrxf::resultOk)
            result = meter->rangeMeter.init (sampleRate, numChannels, absoluteGate, rangeRelativeGate, maxLength, blockSize,
                                             shortTermWindowMs, blockHopMs, expectedLength);

        if (result != qrxf::resultOk)
        {
            delete meter;
            return result;
        }
    }
    catch (const std::bad_alloc&)
    {
        delete meter;
        return qrxf::resultOutOfMemory;
    }

    *out = meter;
    return qrxf::resultOk;
}

int CLoudnessEBUR128Normalize::destroy (CLoudnessNormalizeIf** p) noexcept
{
    if (p == nullptr)
        return qrxf::resultOk;

    if (auto* meter = dynamic_cast<CLoudnessEBUR128Normalize*> (*p))
    {
        delete meter;
        *p = nullptr;
    }

    return qrxf::resultOk;
}

int CLoudnessEBUR128Normalize::reserveFor (int numFrames) noexcept
{
    try
    {
        momentaryMeter.reserveFor (numFrames);
        rangeMeter.reserveFor (numFrames);
    }
    catch (const std::bad_alloc&)
    {
        return qrxf::resultOutOfMemory;
    }

    return qrxf::resultOk;
}

void CLoudnessEBUR128Normalize::setChannelTypes (const unsigned* types) noexcept
{
    momentaryMeter.setChannelTypes (types);
    rangeMeter.setChannelTypes (types);
}

void CLoudnessEBUR128Normalize::process (const float* const* channels, int numSamples) noexcept
{
    if (numSamples <= 0)
    {
        // Still carries out a pending reset.
        momentaryMeter.process (channels, 0);
        rangeMeter.processKWeighted (channels, 0);
        return;
    }

    // Both meters have the same rate, channels and filter, so the momentary meter's
    // K-weighted samples serve the range meter too. Its buffer holds blockSize frames.
    const float* pieces[maxPieceChannels];

    forEachPiece (channels, pieces, momentaryMeter.getNumChannels(), numSamples, momentaryMeter.getBlockSize(),
                  [this] (const float* const* piece, int count)
                  {
                      momentaryMeter.process (piece, count);
                      rangeMeter.processKWeighted (momentaryMeter.getKWeightedChannels(), count);
                  });
}

float CLoudnessEBUR128Normalize::getLoudnessRangeLimits (float* low, float* high) noexcept
{
    return rangeMeter.getLoudnessRangeLimits (low, high);
}

void CLoudnessEBUR128Normalize::reset() noexcept
{
    momentaryMeter.requestReset();
    rangeMeter.requestReset();
}

void CLoudnessEBUR128Normalize::stop() noexcept
{
    momentaryMeter.setRunning (false);
    rangeMeter.setRunning (false);
}

void CLoudnessEBUR128Normalize::start() noexcept
{
    momentaryMeter.setRunning (true);
    rangeMeter.setRunning (true);
}

void CLoudnessEBUR128Normalize::restart() noexcept
{
    momentaryMeter.restart();
    rangeMeter.restart();
}
} // namespace qMetering
