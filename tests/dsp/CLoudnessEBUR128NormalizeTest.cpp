// The EBU R128 meter and normaliser as the measuring device uses it: set-up codes, the
// run/stop/reset cycle, gain for a target, edge inputs, block-split invariance, cheap
// incremental readings and allocation-free processing.

#include "dsp/CLoudnessEBUR128Normalize.h"
#include "dsp/LoudnessConversions.h"
#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"
#include "tests/dsp/support/AllocationCounter.h"
#include "tests/dsp/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>

using testsupport::allocationCount;
using testsupport::countAllocations;

namespace
{
using qMetering::CLoudnessEBUR128Normalize;
using qMetering::loudnessFloor;

struct MeterDeleter
{
    void operator() (CLoudnessNormalizeIf* p) const { CLoudnessEBUR128Normalize::destroy (&p); }
};
using MeterPtr = std::unique_ptr<CLoudnessNormalizeIf, MeterDeleter>;

constexpr int rate = 48000;
constexpr int blockSize = 4096;

MeterPtr makeMeter (int numChannels, float absoluteGate = -70.0f, float relativeGate = -10.0f,
                    std::uint64_t maxLength = static_cast<std::uint64_t> (rate) * 600)
{
    CLoudnessNormalizeIf* meter = nullptr;
    EXPECT_EQ (CLoudnessEBUR128Normalize::create (&meter, rate, numChannels, absoluteGate, relativeGate, -20.0f, maxLength, blockSize),
               qrxf::resultOk);
    return MeterPtr (meter);
}

void feed (CLoudnessIf& meter, const testsignals::PlanarSignal& signal, int size = blockSize)
{
    testsignals::feedInBlocks (signal, size, [&] (const float* const* p, int n)
                               { meter.process (p, n); });
}

testsignals::PlanarSignal stereoTone (double seconds, double dbfs)
{
    return testsignals::makeToneSequence (rate, 1000.0, testsignals::sameLevelSegments (2, {{seconds, dbfs}}));
}

//==============================================================================
struct CreateCase
{
    const char* name;
    int sampleRate;
    int numChannels;
    std::uint64_t maxLength;
    int blockSize;
    int expected;
};

TEST (CLoudnessEBUR128Normalize, CreateResultCodes)
{
    const CreateCase cases[] = {
        {"valid", 48000, 2, 48000, 1024, qrxf::resultOk},
        {"shorter than a window", 48000, 2, 1000, 1024, qrxf::resultOk},
        {"no sample rate", 0, 2, 48000, 1024, qrxf::resultInvalidArgument},
        {"negative sample rate", -48000, 2, 48000, 1024, qrxf::resultInvalidArgument},
        {"no channel", 48000, 0, 48000, 1024, qrxf::resultInvalidArgument},
        {"65 channels", 48000, 65, 48000, 1024, qrxf::resultInvalidChannelCount},
        {"no length", 48000, 2, 0, 1024, qrxf::resultInvalidArgument},
        {"no block size", 48000, 2, 48000, 0, qrxf::resultInvalidArgument},
        {"window under a sample", 1, 2, 48000, 1024, qrxf::resultInvalidArgument},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CLoudnessNormalizeIf* meter = reinterpret_cast<CLoudnessNormalizeIf*> (&meter); // any non-null value
        EXPECT_EQ (CLoudnessEBUR128Normalize::create (&meter, c.sampleRate, c.numChannels, -70.0f, -10.0f, -20.0f, c.maxLength,
                                                      c.blockSize),
                   c.expected);
        EXPECT_EQ (meter != nullptr, c.expected == qrxf::resultOk);
        EXPECT_EQ (CLoudnessEBUR128Normalize::destroy (&meter), qrxf::resultOk);
        EXPECT_EQ (meter, nullptr);
    }

    EXPECT_EQ (CLoudnessEBUR128Normalize::create (nullptr, 48000, 2, -70.0f, -10.0f, -20.0f, 48000, 1024), qrxf::resultInvalidArgument);
    EXPECT_EQ (CLoudnessEBUR128Normalize::destroy (nullptr), qrxf::resultOk);
}

//==============================================================================
TEST (CLoudnessEBUR128Normalize, GainForTargetAfterStop)
{
    // Without an absolute gate (-FLT_MAX) the plain ratio of target and integrated power applies.
    for (const float absoluteGate : {-70.0f, -FLT_MAX})
    {
        SCOPED_TRACE (absoluteGate);
        auto meter = makeMeter (2, absoluteGate);
        meter->start();
        feed (*meter, stereoTone (10.0, -23.0));

        // The -23 dBFS stereo tone is -23 LUFS; 1 kHz sits 0.005 dB off the 997 Hz reference.
        EXPECT_NEAR (meter->getIntegratedLoudness(), -23.0f, 0.01f);
        EXPECT_EQ (meter->gainForTarget (-24.0f), 1.0f); // still running

        meter->stop();
        EXPECT_FALSE (meter->isRunning());
        // 10^(-1/20) = 0.8913; 0.002 covers the 0.01 LU of the reading.
        EXPECT_NEAR (meter->gainForTarget (-24.0f), 0.891f, 0.002f);
        EXPECT_NEAR (meter->gainForTarget (-23.0f), 1.0f, 0.002f);
        EXPECT_NEAR (meter->gainForTarget (-13.0f), 3.162f, 0.01f);
    }
}

// The gain is never infinite or NaN. Where no block can pass the gates, or the target
// makes no sense, it is exactly 1.0; a programme under the absolute gate is raised.
struct GainEdgeCase
{
    const char* name;
    float relativeGate;
    double toneDbfs;
    double seconds;
    float target;
    float expectedGain;
    float tolerance;
};

TEST (CLoudnessEBUR128Normalize, GainIsFiniteAtTheEdges)
{
    const GainEdgeCase cases[] = {
        {"relative gate above 0 LU", 5.0f, -23.0, 5.0, -23.0f, 1.0f, 0.0f},
        {"no block yet", -10.0f, -23.0, 0.3, -23.0f, 1.0f, 0.0f},
        {"infinite target", -10.0f, -23.0, 5.0, INFINITY, 1.0f, 0.0f},
        {"NaN target", -10.0f, -23.0, 5.0, NAN, 1.0f, 0.0f},
        {"target beyond float", -10.0f, -23.0, 5.0, 1000.0f, 1.0f, 0.0f},
        {"relative gate at 0 LU", 0.0f, -23.0, 5.0, -30.0f, 1.0f, 0.0f},
        // Everything under -70 LUFS, but a gain of +57 dB lifts it over the gate.
        {"programme under the absolute gate", -10.0f, -80.0, 5.0, -23.0f, 707.9f, 707.9f * 0.002f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto meter = makeMeter (2, -70.0f, c.relativeGate);
        feed (*meter, stereoTone (c.seconds, c.toneDbfs));
        meter->stop();
        const float gain = meter->gainForTarget (c.target);
        EXPECT_TRUE (std::isfinite (gain));
        EXPECT_NEAR (gain, c.expectedGain, c.tolerance);
    }
}

// A target below every block ends the search at the last block instead of running past it.
TEST (CLoudnessEBUR128Normalize, GainSearchStaysWithinBlocks)
{
    auto meter = makeMeter (2);
    feed (*meter, stereoTone (5.0, -23.0));
    meter->stop();
    const float gain = meter->gainForTarget (-90.0f);
    EXPECT_TRUE (std::isfinite (gain));
    EXPECT_NEAR (20.0f * std::log10 (gain), -67.0f, 0.05f);
}

//==============================================================================
TEST (CLoudnessEBUR128Normalize, SilenceAndShortInputs)
{
    struct Case
    {
        const char* name;
        testsignals::PlanarSignal signal;
        float integrated;
        bool hasMomentaryMax;
        bool hasShortTermMax;
    };

    const Case cases[] = {
        // The filter's dither leaves tiny block powers: blocks exist, none passes the gates.
        {"10 s of silence", stereoTone (10.0, testsignals::silent), qMetering::loudnessNoGatedBlocks, true, true},
        {"300 ms of tone", stereoTone (0.3, -23.0), loudnessFloor, false, false},
        {"2 s of tone", stereoTone (2.0, -23.0), -23.0f, true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto meter = makeMeter (2);
        meter->start();
        feed (*meter, c.signal);
        meter->stop();

        EXPECT_NEAR (meter->getIntegratedLoudness(), c.integrated, 0.01f);
        float low = 0.0f, high = 0.0f;
        EXPECT_EQ (meter->getLoudnessRangeLimits (&low, &high), loudnessFloor);
        EXPECT_EQ (low, loudnessFloor);
        EXPECT_EQ (high, loudnessFloor);
        EXPECT_EQ (meter->getLoudnessRange(), loudnessFloor);
        EXPECT_EQ (meter->getMaxMomentaryLoudness() != loudnessFloor, c.hasMomentaryMax);
        EXPECT_EQ (meter->getMaxShortTermLoudness() != loudnessFloor, c.hasShortTermMax);
        EXPECT_LT (meter->getMaxMomentaryLoudness(), -22.9f);
        EXPECT_EQ (meter->calculateIntegratedLoudness(), 0.0f);
    }
}

TEST (CLoudnessEBUR128Normalize, ResetAndRestartTakeEffectInNextProcess)
{
    auto* concrete = static_cast<CLoudnessEBUR128Normalize*> (nullptr);

    for (const bool useRestart : {false, true})
    {
        SCOPED_TRACE (useRestart ? "restart" : "reset");
        auto meter = makeMeter (2);
        concrete = static_cast<CLoudnessEBUR128Normalize*> (meter.get());
        feed (*meter, stereoTone (5.0, -20.0));
        EXPECT_NEAR (meter->getIntegratedLoudness(), -20.0f, 0.02f);

        if (useRestart)
        {
            meter->stop();
            meter->restart();
            EXPECT_TRUE (meter->isRunning());
        }
        else
        {
            meter->reset();
        }

        // Nothing is cleared before the next process call.
        EXPECT_NEAR (meter->getIntegratedLoudness(), -20.0f, 0.02f);

        // After the reset the windows restart empty: one block of each kind every 100 ms.
        feed (*meter, stereoTone (1.0, -30.0));
        EXPECT_EQ (concrete->getMomentaryBlockCount(), 10);
        EXPECT_EQ (concrete->getShortTermBlockCount(), 10);
        EXPECT_NEAR (meter->getIntegratedLoudness(), -30.0f, 0.02f);
        EXPECT_NEAR (meter->getMaxMomentaryLoudness(), -30.0f, 0.02f);
        EXPECT_EQ (meter->getMaxShortTermLoudness(), loudnessFloor); // no full 3 s window yet
    }
}

TEST (CLoudnessEBUR128Normalize, StopFreezesStatisticsButNotTheWindows)
{
    auto meter = makeMeter (2);
    meter->start();
    feed (*meter, stereoTone (5.0, -30.0));
    meter->stop();
    feed (*meter, stereoTone (4.0, -10.0));

    EXPECT_NEAR (meter->getIntegratedLoudness(), -30.0f, 0.02f);
    EXPECT_NEAR (meter->getMaxMomentaryLoudness(), -30.0f, 0.02f);
    EXPECT_NEAR (meter->getMaxShortTermLoudness(), -30.0f, 0.02f);
    EXPECT_NEAR (meter->getMomentaryLoudness(), -10.0f, 0.02f);
    EXPECT_NEAR (meter->getShortTermLoudness(), -10.0f, 0.02f);
}

struct ChannelTypeCase
{
    const char* name;
    std::vector<unsigned> types;
    float expectedLufs;
};

// A mono -20 dBFS tone in channel 0 reads -23 LUFS as a front channel; a surround channel
// adds 1.5 dB; an excluded channel removes it, whatever it carries.
TEST (CLoudnessEBUR128Normalize, ChannelTypesWeightChannels)
{
    const ChannelTypeCase cases[] = {
        {"front", {0, 2}, -23.0f},
        {"surround", {1, 2}, -21.5f},
        {"front, loud channel excluded", {0, 2}, -23.0f},
    };

    const auto signal = testsignals::makeToneSequence (rate, 1000.0, {{10.0, {-20.0, -6.0}}});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto meter = makeMeter (2);
        meter->setChannelTypes (c.types.data());
        feed (*meter, signal);
        EXPECT_NEAR (meter->getIntegratedLoudness(), c.expectedLufs, 0.02f);
    }
}

//==============================================================================
struct Readings
{
    float integrated, range, low, high, maxMomentary, maxShortTerm, momentary, shortTerm, gain;

    bool operator== (const Readings& o) const
    {
        return integrated == o.integrated && range == o.range && low == o.low && high == o.high && maxMomentary == o.maxMomentary && maxShortTerm == o.maxShortTerm && momentary == o.momentary && shortTerm == o.shortTerm && gain == o.gain;
    }
};

std::ostream& operator<< (std::ostream& s, const Readings& r)
{
    s.precision (9);
    return s << "I " << r.integrated << " LRA " << r.range << " (" << r.low << ", " << r.high << ") M " << r.maxMomentary << " S "
             << r.maxShortTerm << " m " << r.momentary << " s " << r.shortTerm << " gain " << r.gain;
}

Readings readAll (CLoudnessNormalizeIf& meter)
{
    Readings r{};
    r.integrated = meter.getIntegratedLoudness();
    r.range = meter.getLoudnessRangeLimits (&r.low, &r.high);
    r.maxMomentary = meter.getMaxMomentaryLoudness();
    r.maxShortTerm = meter.getMaxShortTermLoudness();
    r.momentary = meter.getMomentaryLoudness();
    r.shortTerm = meter.getShortTermLoudness();
    meter.stop();
    r.gain = meter.gainForTarget (-23.0f);
    return r;
}

testsignals::PlanarSignal programme()
{
    // Tone steps from -40 to -15 dBFS with noise on top: a range of levels for the gates.
    auto signal = testsignals::makeToneSequence (
        rate, 440.0, testsignals::sameLevelSegments (2, {{4.0, -40.0}, {5.0, -15.0}, {3.0, -28.0}, {6.0, -22.0}}));
    const auto noise = testsignals::makeNoise (2, signal.getNumFrames(), 0.01f, 99u);

    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < signal.channels[ch].size(); ++i)
            signal.channels[ch][i] += noise.channels[ch][i];

    return signal;
}

// The same programme cut into random blocks (1 frame up to twice the block size the meter
// was made for) gives exactly the same readings.
TEST (CLoudnessEBUR128Normalize, ReadingsDoNotDependOnBlockSplit)
{
    const auto signal = programme();
    auto reference = makeMeter (2);
    feed (*reference, signal);
    const auto expected = readAll (*reference);

    for (const std::uint32_t seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE (seed);
        auto meter = makeMeter (2);
        std::mt19937 random (seed);
        std::uniform_int_distribution<int> size (1, 2 * blockSize);

        for (int done = 0; done < signal.getNumFrames();)
        {
            const int count = std::min (signal.getNumFrames() - done, size (random));
            meter->process (signal.pointersAt (done).data(), count);
            done += count;
        }

        EXPECT_EQ (readAll (*meter), expected);
    }
}

// Readings taken after every block (as the measuring device does) agree with a fresh
// computation from all stored blocks.
TEST (CLoudnessEBUR128Normalize, IncrementalReadingsMatchFullRecomputation)
{
    qMetering::CLoudnessRangeMeter range;
    qMetering::CIntegratedLoudnessMeterAndNormalizer momentary;
    ASSERT_EQ (range.init (rate, 2, -70.0f, -20.0f, rate * 60ull, blockSize), qrxf::resultOk);
    ASSERT_EQ (momentary.init (rate, 2, -70.0f, -10.0f, rate * 60ull, blockSize), qrxf::resultOk);

    const auto signal = programme();
    int checked = 0;

    testsignals::feedInBlocks (signal, blockSize, [&] (const float* const* p, int n)
                               {
        range.process (p, n);
        momentary.process (p, n);

        // Range: both gates, then the nearest-rank 10th and 95th percentile.
        float* blocks = nullptr;
        int capacity = 0;
        range.getBlocks (&blocks, &capacity);
        const int count = range.getBlockCount();
        int absoluteCount = 0;
        const float absolute = range.getGatedLoudness (-70.0f, -70.0f, &count, &absoluteCount);
        std::vector<float> kept;
        for (int i = 0; i < count; ++i)
            if (blocks[i] > qMetering::powerFromLoudness (absolute - 20.0f) && blocks[i] > qMetering::powerFromLoudness (-70.0f))
                kept.push_back (blocks[i]);
        std::sort (kept.begin(), kept.end());

        float low = 0.0f, high = 0.0f;
        const float lra = range.getLoudnessRangeLimits (&low, &high);

        if (kept.empty())
        {
            EXPECT_EQ (lra, loudnessFloor);
        }
        else
        {
            const auto j = kept.size();
            EXPECT_EQ (low, qMetering::loudnessFromPower (kept[j / 10]));
            EXPECT_EQ (high, qMetering::loudnessFromPower (kept[(j * 19) / 20]));
            ++checked;
        }

        // Integrated: two passes over the blocks, summed in float in storage order.
        const int momentaryCount = momentary.getBlockCount();
        if (momentaryCount > 0)
        {
            int passed = 0;
            const float la = momentary.getGatedLoudness (-70.0f, -70.0f, &momentaryCount, &passed);
            const float gated = momentary.getGatedLoudness (la - 10.0f, -70.0f, &momentaryCount, &passed);
            // The meter sums the gated blocks in double: float storage-order sums of up to
            // 180 blocks differ by a few float ulps of the power, about 1e-5 LU.
            EXPECT_NEAR (momentary.getIntegratedLoudness(), passed == 0 ? -120.0f : gated, 1e-4f);
        } });

    EXPECT_GT (checked, 100);
}

//==============================================================================
// Block stores made for less than the programme that comes (a header that says less than the
// file holds, a length not known) and grown before each block read exactly as stores made for
// a whole day, however the programme is cut; process itself never allocates.
TEST (CLoudnessEBUR128Normalize, StoresGrownAsBlocksComeReadAsADaysStores)
{
    const auto signal = programme();
    const auto frames = static_cast<std::uint64_t> (signal.getNumFrames());
    const auto day = static_cast<std::uint64_t> (rate) * 86400;
    auto reference = makeMeter (2, -70.0f, -10.0f, day);
    feed (*reference, signal);
    const auto expected = readAll (*reference);

    struct Case
    {
        const char* name;
        std::uint64_t expectedLength;
    };

    const Case cases[] = {{"length not known", 0},
                          {"the header says 1 s", static_cast<std::uint64_t> (rate)},
                          {"the header says 100 ms less", frames - rate / 10},
                          {"as long as described", frames},
                          {"the header says a minute", static_cast<std::uint64_t> (rate) * 60}};

    for (const auto& c : cases)
    {
        for (const std::uint32_t seed : {1u, 2u})
        {
            SCOPED_TRACE (std::string (c.name) + ", seed " + std::to_string (seed));
            CLoudnessNormalizeIf* made = nullptr;
            ASSERT_EQ (CLoudnessEBUR128Normalize::create (&made, rate, 2, -70.0f, -10.0f, -20.0f, day, blockSize, c.expectedLength),
                       qrxf::resultOk);
            MeterPtr meter (made);
            auto& grown = *static_cast<CLoudnessEBUR128Normalize*> (made);
            std::mt19937 random (seed);
            std::uniform_int_distribution<int> size (1, 2 * blockSize);
            long allocationsInProcess = 0;
            std::uint64_t bytesInProcess = 0;

            for (int done = 0; done < signal.getNumFrames();)
            {
                const int count = std::min (signal.getNumFrames() - done, size (random));
                ASSERT_EQ (grown.reserveFor (count), qrxf::resultOk);
                const auto pointers = signal.pointersAt (done);
                const auto bytesBefore = qrxfGetAllocatedBytes();

                {
                    const testsupport::ScopedAllocationCount counted;
                    meter->process (pointers.data(), count);
                    allocationsInProcess += counted.get();
                }

                bytesInProcess += qrxfGetAllocatedBytes() - bytesBefore;
                done += count;
            }

            EXPECT_EQ (allocationsInProcess, 0);
            EXPECT_EQ (bytesInProcess, 0u);
            EXPECT_EQ (readAll (*meter), expected);
        }
    }
}

// A meter asks for memory in proportion to the programme it is made for: a take of seconds
// takes kilobytes for its block stores, where a store for a day took megabytes.
TEST (CLoudnessEBUR128Normalize, BlockStoresStartInProportionToTheExpectedLength)
{
    const auto bytesFor = [] (std::uint64_t seconds)
    {
        const auto before = qrxfGetAllocatedBytes();
        CLoudnessNormalizeIf* made = nullptr;
        EXPECT_EQ (CLoudnessEBUR128Normalize::create (&made, rate, 2, -70.0f, -10.0f, -20.0f, static_cast<std::uint64_t> (rate) * 86400,
                                                      blockSize, seconds * rate),
                   qrxf::resultOk);
        MeterPtr meter (made);
        return static_cast<double> (qrxfGetAllocatedBytes() - before);
    };

    const auto none = bytesFor (0);
    const auto take = bytesFor (3) - none;
    const auto hour = bytesFor (3600) - none;
    const auto day = bytesFor (86400) - none;

    EXPECT_LT (take, 20000.0) << "a few leaves of the sorted index for 27 blocks";
    EXPECT_NEAR (day / hour, 24.0, 0.5) << "the stores hold a fixed number of bytes per block";
    EXPECT_GT (hour, 50.0 * take);
}

// Memory that runs out while the stores grow is told (1000001) and leaves the meter as it
// was: the blocks measured so far stay, and the stores grow once memory is there again.
TEST (CLoudnessEBUR128Normalize, GrowthWithoutMemoryLeavesTheMeterAsItWas)
{
    const auto signal = programme();
    auto reference = makeMeter (2);
    feed (*reference, signal);
    const auto expected = readAll (*reference);

    CLoudnessNormalizeIf* made = nullptr;
    ASSERT_EQ (CLoudnessEBUR128Normalize::create (&made, rate, 2, -70.0f, -10.0f, -20.0f, static_cast<std::uint64_t> (rate) * 600,
                                                  blockSize, static_cast<std::uint64_t> (rate)),
               qrxf::resultOk);
    MeterPtr meter (made);
    auto& grown = *static_cast<CLoudnessEBUR128Normalize*> (made);
    const int firstPart = rate * 5 / 4;
    ASSERT_EQ (grown.reserveFor (firstPart), qrxf::resultOk);
    meter->process (signal.pointersAt (0).data(), firstPart);
    const auto integrated = meter->getIntegratedLoudness();
    const auto blocks = grown.getMomentaryBlockCount();

    qrxfSetAllocHook ([] (std::size_t, std::size_t) -> void*
                      { return nullptr; });
    const auto refused = grown.reserveFor (rate * 10);
    qrxfSetAllocHook (nullptr);

    EXPECT_EQ (refused, qrxf::resultOutOfMemory);
    EXPECT_EQ (grown.getMomentaryBlockCount(), blocks);
    EXPECT_EQ (meter->getIntegratedLoudness(), integrated);

    for (int done = firstPart; done < signal.getNumFrames(); done += blockSize)
    {
        const int count = std::min (signal.getNumFrames() - done, blockSize);
        ASSERT_EQ (grown.reserveFor (count), qrxf::resultOk);
        meter->process (signal.pointersAt (done).data(), count);
    }

    EXPECT_EQ (readAll (*meter), expected);
}

//==============================================================================
// process and the readings the device takes after every block allocate nothing, neither
// through new nor through the library allocator.
TEST (CLoudnessEBUR128Normalize, ProcessAndReadingsDoNotAllocate)
{
    auto meter = makeMeter (6);
    const auto noise = testsignals::makeNoise (6, rate * 8, 0.3f, 17u);
    const unsigned types[] = {0, 0, 0, 2, 1, 1};
    meter->setChannelTypes (types);

    const auto bytesBefore = qrxfGetAllocatedBytes();
    allocationCount = 0;
    countAllocations = true;
    float sink = 0.0f;

    for (int done = 0; done + 1000 <= noise.getNumFrames(); done += 1000)
    {
        const float* channels[6];
        for (int ch = 0; ch < 6; ++ch)
            channels[ch] = noise.channels[static_cast<std::size_t> (ch)].data() + done;

        meter->process (channels, 1000);
        sink += meter->getIntegratedLoudness() + meter->getLoudnessRange() + meter->getMaxMomentaryLoudness() + meter->getMaxShortTermLoudness() + meter->getMomentaryLoudness() + meter->getShortTermLoudness();
    }

    meter->reset();
    meter->process (nullptr, 0);
    countAllocations = false;

    EXPECT_EQ (allocationCount.load(), 0);
    EXPECT_EQ (qrxfGetAllocatedBytes(), bytesBefore);
    EXPECT_TRUE (std::isfinite (sink));
}
} // namespace
