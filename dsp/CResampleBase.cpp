#include "dsp/CResampleBase.h"

#include "dsp/CResampleFloat.h"
#include "dsp/CResampleInt.h"
#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace
{
constexpr int maxZeroCrossings = 120;

bool isPositiveFinite (double v) noexcept { return std::isfinite (v) && v > 0.0; }
} // namespace

CResampleBase::CResampleBase (int zeroCrossingsToUse, int maxBlockFramesToUse, int channels, bool stereoPath, bool int16) noexcept
    : zeroCrossings (zeroCrossingsToUse)
    , tableLength (zeroCrossingsToUse * entriesPerCrossing)
    , maxBlockFrames (maxBlockFramesToUse)
    , maxChannels (channels)
    , historyFrames (2 * (zeroCrossingsToUse + 1))
    , readFrame (historyFrames)
    , endFrame (historyFrames)
    , cutoff (0.9f + static_cast<float> (zeroCrossingsToUse) * 0.025f * 0.03125f)
    , time (historyFrames)
    , stereo (stereoPath)
    , isInt16 (int16)
{
    // Room for the largest history (a ratio of 1000) on both sides of the largest block.
    const int largestHistory = static_cast<int> (maxDownsamplingRatio * (zeroCrossings + 1) + 1);
    bufferFrames = maxBlockFrames + 2 * largestHistory + 4;
}

CResampleBase::~CResampleBase() = default;

int CResampleBase::create (CResampleBase** out, int zeroCrossings, int maxBlockFrames, int channels, int sampleType, bool stereo)
{
    if (out == nullptr)
        return qrxf::resultInvalidArgument;

    *out = nullptr;

    if (zeroCrossings < 1 || zeroCrossings > maxZeroCrossings || (sampleType != 0 && sampleType != 1) || channels < 1 || maxBlockFrames < 1)
        return qrxf::resultInvalidArgument;

    // The buffer of frames x channels samples must fit an int.
    const auto frames = static_cast<long long> (maxBlockFrames) + 2LL * (static_cast<long long> (maxDownsamplingRatio) * (zeroCrossings + 1) + 1) + 4;

    if (frames * channels > INT_MAX / 2)
        return qrxf::resultInvalidArgument;

    qrxfInit (-1);
    CResampleBase* engine = nullptr;

    if (sampleType == 0)
        engine = new CResampleFloat (zeroCrossings, maxBlockFrames, channels, stereo);
    else
        engine = new CResampleInt (zeroCrossings, maxBlockFrames, channels, stereo);

    try
    {
        engine->init();
    }
    catch (...)
    {
        delete engine;
        throw;
    }

    *out = engine;
    return qrxf::resultOk;
}

int CResampleBase::destroy (CResampleBase** engine) noexcept
{
    if (engine != nullptr)
    {
        delete *engine;
        *engine = nullptr;
    }

    return qrxf::resultOk;
}

int CResampleBase::processFrames (CResampleBase* engine, const void* input, void* output, double inRate, double outRate,
                                  int channels, int numInFrames) noexcept
{
    return engine == nullptr ? 0 : engine->process (input, output, inRate, outRate, channels, numInFrames);
}

int CResampleBase::processExact (CResampleBase* engine, const void* input, void* output, double inRate, double outRate,
                                 int channels, int numInFrames, int numOutFrames)
{
    if (engine == nullptr || channels < 1 || channels > engine->maxChannels || numOutFrames < 0)
        return 0;

    // The queue takes whatever this call produces, however much input it was given.
    const int expected = engine->acceptsCall (inRate, outRate, channels, numInFrames)
                             ? engine->getNumOutputFrames (numInFrames, inRate, outRate)
                             : 0;
    engine->reserveQueue (engine->fifoFrames + expected);

    const int produced = engine->process (input, engine->queueEnd (channels), inRate, outRate, channels, numInFrames);
    const int available = engine->fifoFrames + produced;
    const int delivered = std::min (numOutFrames, available);
    engine->fifoFrames = available;
    engine->takeFromQueue (output, channels, delivered);
    return delivered;
}

int CResampleBase::getNumInputFramesNeeded (CResampleBase* engine, int numOutFrames, double inRate, double outRate) noexcept
{
    if (engine == nullptr || !isPositiveFinite (inRate) || !isPositiveFinite (outRate))
        return 0;

    const double r = inRate / outRate;
    const int direct = getNumInputFramesNeededDirect (engine, numOutFrames, inRate, outRate);
    return std::max (0, direct - static_cast<int> (std::floor (engine->fifoFrames * r)));
}

int CResampleBase::getNumInputFramesNeededDirect (CResampleBase* engine, int numOutFrames, double inRate, double outRate) noexcept
{
    if (engine == nullptr || !isPositiveFinite (inRate) || !isPositiveFinite (outRate))
        return 0;

    const double r = inRate / outRate;
    const int history = std::max (engine->historyFrames, engine->historyFor (outRate / inRate));
    // Positions already buffered beyond the look-ahead (negative after a creep skip).
    const int buffered = engine->endFrame - engine->readFrame - history;
    const auto needed = static_cast<long long> (std::ceil (numOutFrames * r)) - buffered;
    return static_cast<int> (std::clamp<long long> (needed, 0, INT_MAX));
}

int CResampleBase::resetEngine (CResampleBase* engine) noexcept { return engine == nullptr ? 0 : engine->reset(); }

int CResampleBase::setEngineGain (CResampleBase* engine, float newGain) noexcept
{
    return engine == nullptr ? qrxf::resultInvalidArgument : engine->setGain (newGain);
}

const char* CResampleBase::getVersion() noexcept { return qrxfGetVersion(); }
const char* CResampleBase::getBuildDate() noexcept { return qrxfGetBuildDate(); }

int CResampleBase::reset() noexcept
{
    historyFrames = 2 * (zeroCrossings + 1);
    readFrame = endFrame = historyFrames;
    time = historyFrames;
    creep = lastOutputCount = fifoFrames = 0;
    firstCall = true;
    return qrxf::resultOk;
}

int CResampleBase::historyFor (double f) const noexcept
{
    return static_cast<int> (std::max (1.0, 1.0 / f) * (zeroCrossings + 1) + 1.0);
}

int CResampleBase::getLatencyFrames (double inRate, double outRate) const noexcept
{
    if (!isPositiveFinite (inRate) || !isPositiveFinite (outRate))
        return historyFrames;

    return std::max (historyFrames, historyFor (outRate / inRate));
}

int CResampleBase::restart (double startOffset, double inRate, double outRate) noexcept
{
    reset();
    historyFrames = getLatencyFrames (inRate, outRate);
    readFrame = endFrame = historyFrames;
    time = historyFrames + (std::isfinite (startOffset) ? startOffset : 0.0);
    return historyFrames;
}

int CResampleBase::setGain (float newGain) noexcept
{
    if (!(newGain > 0.0f) || !std::isfinite (newGain))
        return qrxf::resultInvalidArgument;

    gain = newGain;
    return qrxf::resultOk;
}

bool CResampleBase::acceptsCall (double inRate, double outRate, int channels, int numInFrames) const noexcept
{
    return channels >= 1 && channels <= maxChannels && numInFrames >= 0 && numInFrames <= maxBlockFrames && isPositiveFinite (inRate) && isPositiveFinite (outRate) && inRate / outRate <= maxDownsamplingRatio;
}

int CResampleBase::countOutputs (int nx, double f) noexcept
{
    if (nx <= 0)
        return 0;

    if (f >= 1.0)
    {
        // The smallest n with n * 100 >= round (nx * f * 100).
        const long rounded = lrintf (static_cast<float> (nx) * static_cast<float> (f) * 100.0f);
        return rounded < 1 ? 0 : static_cast<int> ((rounded + 99) / 100);
    }

    // The number of k >= 0 with round (k / f * 100) < nx * 100.
    const auto inverse = static_cast<float> (1.0 / f);
    const auto limit = static_cast<float> (nx) * 100.0f;
    auto below = [&] (int k)
    { return static_cast<float> (lrintf (static_cast<float> (k) * inverse * 100.0f)) < limit; };
    auto n = static_cast<int> (static_cast<double> (nx) * f);

    while (n > 0 && !below (n - 1))
        --n;

    while (below (n))
        ++n;

    return n;
}

int CResampleBase::getNumOutputFrames (int numInFrames, double inRate, double outRate) const noexcept
{
    if (!acceptsCall (inRate, outRate, 1, numInFrames))
        return 0;

    const double f = outRate / inRate;
    const int history = std::max (historyFrames, historyFor (f));
    const int grow = history - historyFrames;
    return countOutputs (endFrame + grow + numInFrames - history - (readFrame + grow), f);
}

float CResampleBase::sinc (float x, float cut) noexcept
{
    constexpr float pi = 3.1415927f;

    if (x == 0.0f)
        return 1.0f;

    return static_cast<float> (std::sin (static_cast<double> (pi * x * cut))) / (pi * x);
}

float CResampleBase::besselI0 (float x) noexcept
{
    // Power series sum ((x / 2)^k / k!)^2, stopped when a term no longer counts.
    float sum = 1.0f, term = 1.0f;
    const float halfX = x / 2.0f;

    for (int k = 1; k < 1000; ++k)
    {
        const float ratio = halfX / static_cast<float> (k);
        term *= ratio * ratio;
        sum += term;

        if (static_cast<double> (term) < static_cast<double> (sum) * 1e-21)
            break;
    }

    return sum;
}

float CResampleBase::kaiserWindow (int j, int n, float beta) noexcept
{
    const float r = static_cast<float> (j) / static_cast<float> (n - 1);
    const float inside = 1.0f - r * r;
    return besselI0 (beta * std::sqrt (inside > 0.0f ? inside : 0.0f)) / besselI0 (beta);
}
