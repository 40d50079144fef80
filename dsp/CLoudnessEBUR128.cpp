#include "dsp/CLoudnessEBUR128.h"

#include "dsp/ChannelPieces.h"
#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <algorithm>
#include <new>

namespace qMetering
{
namespace
{
    constexpr float momentaryWindowMs = 400.0f;
    constexpr float shortTermWindowMs = 3000.0f;
    constexpr float blockHopMs = 100.0f;
    constexpr int histogramPrecision = 3; // 0.001 LU bins
} // namespace

void* CLoudnessEBUR128::operator new (std::size_t size) { return qrxfAlloc (size, alignof (std::max_align_t)); }
void CLoudnessEBUR128::operator delete (void* p) noexcept { qrxfFree (p); }

CLoudnessEBUR128::~CLoudnessEBUR128() = default;

int CLoudnessEBUR128::create (CLoudnessEBUR128** out, int sampleRate, int numChannels, float absoluteGate, float relativeGate,
                              float rangeRelativeGate, std::uint64_t maxLength, int blockSize) noexcept
{
    if (out == nullptr)
        return qrxf::resultInvalidArgument;

    *out = nullptr;

    if (sampleRate <= 0 || numChannels <= 0 || maxLength == 0 || blockSize <= 0)
        return qrxf::resultInvalidArgument;

    CLoudnessEBUR128* meter = nullptr;

    try
    {
        qrxfInit (-1);
        meter = new CLoudnessEBUR128();

        int result = meter->momentaryMeter.init (sampleRate, numChannels, absoluteGate, relativeGate, maxLength, blockSize,
                                                 momentaryWindowMs, blockHopMs);

        if (result == qrxf::resultOk)
            result = meter->rangeMeter.init (sampleRate, numChannels, absoluteGate, rangeRelativeGate, maxLength, blockSize,
                                             histogramPrecision, shortTermWindowMs, blockHopMs);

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

int CLoudnessEBUR128::createWithStandardGates (CLoudnessEBUR128** out, int sampleRate, int numChannels, std::uint64_t maxLength,
                                               int blockSize) noexcept
{
    return create (out, sampleRate, numChannels, -70.0f, -10.0f, -20.0f, maxLength, blockSize);
}

int CLoudnessEBUR128::destroy (CLoudnessEBUR128** p) noexcept
{
    if (p != nullptr)
    {
        delete *p;
        *p = nullptr;
    }

    return qrxf::resultOk;
}

int CLoudnessEBUR128::destroy (CLoudnessIf** p) noexcept
{
    auto* meter = p != nullptr ? dynamic_cast<CLoudnessEBUR128*> (*p) : nullptr;

    if (meter == nullptr)
        return qrxf::resultInvalidArgument;

    *p = nullptr;
    delete meter;
    return qrxf::resultOk;
}

int CLoudnessEBUR128::destroy (CLoudnessNormalizeIf** p) noexcept
{
    auto* meter = p != nullptr ? dynamic_cast<CLoudnessEBUR128*> (*p) : nullptr;

    if (meter == nullptr)
        return qrxf::resultInvalidArgument;

    delete meter;
    *p = nullptr;
    return qrxf::resultOk;
}

void CLoudnessEBUR128::setChannelTypes (const unsigned* types) noexcept
{
    momentaryMeter.setChannelTypes (types);
    rangeMeter.setChannelTypes (types);
}

void CLoudnessEBUR128::process (const float* const* channels, int numSamples) noexcept
{
    if (numSamples <= 0)
    {
        // Still carries out a pending reset.
        momentaryMeter.process (channels, 0);
        rangeMeter.processKWeighted (channels, 0);
        rangeMeter.updateHistogram();
        return;
    }

    // Both meters have the same filter set-up, so the momentary meter's K-weighted samples
    // serve the range meter too.
    const float* pieces[maxPieceChannels];

    forEachPiece (channels, pieces, momentaryMeter.getNumChannels(), numSamples, momentaryMeter.getBlockSize(),
                  [this] (const float* const* piece, int count)
                  {
                      momentaryMeter.process (piece, count);
                      rangeMeter.processKWeighted (momentaryMeter.getKWeightedChannels(), count);
                  });

    rangeMeter.updateHistogram();
}

void CLoudnessEBUR128::reset() noexcept
{
    momentaryMeter.requestReset();
    rangeMeter.requestReset();
}

void CLoudnessEBUR128::stop() noexcept
{
    momentaryMeter.setRunning (false);
    rangeMeter.setRunning (false);
}

void CLoudnessEBUR128::start() noexcept
{
    momentaryMeter.setRunning (true);
    rangeMeter.setRunning (true);
}

void CLoudnessEBUR128::restart() noexcept
{
    momentaryMeter.restart();
    rangeMeter.restart();
}
} // namespace qMetering
