// The level meters of the meter factory: types 0 to 5 (PPM, RMS, VU, Leq(A)) and the
// factory's full set of nine, with their ballistics, calibration, units, block-split
// invariance and allocation-free processing.

#include "dsp/CLEQA.h"
#include "dsp/CPPM.h"
#include "dsp/CVU.h"
#include "dsp/MeteringFactory.h"
#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"
#include "tests/dsp/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int rate = 48000;
constexpr double twoPi = 6.283185307179586;

struct MeterDeleter
{
    void operator() (CMeteringIf* p) const { qMetering::destroy (&p); }
};
using MeterPtr = std::unique_ptr<CMeteringIf, MeterDeleter>;

MeterPtr makeMeter (unsigned type, int numChannels = 1, int sampleRate = rate)
{
    CMeteringIf* meter = nullptr;
    EXPECT_EQ (qMetering::create (&meter, sampleRate, numChannels, type), qrxf::resultOk) << "type " << type;
    return MeterPtr (meter);
}

std::vector<float> sine (double frequency, double amplitude, int numFrames, int sampleRate = rate, double phase = 0.0)
{
    std::vector<float> v (static_cast<std::size_t> (numFrames));
    for (int i = 0; i < numFrames; ++i)
        v[static_cast<std::size_t> (i)] = static_cast<float> (amplitude * std::sin (twoPi * frequency * i / sampleRate + phase));
    return v;
}

/** Runs a mono signal through processPlanar in blocks; returns the meter output. */
std::vector<float> runMono (CMeteringIf& meter, const std::vector<float>& input, int blockSize = 4096)
{
    std::vector<float> out (input.size());
    for (std::size_t done = 0; done < input.size(); done += static_cast<std::size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSize), input.size() - done));
        const float* in[] = {input.data() + done};
        float* o[] = {out.data() + done};
        meter.processPlanar (in, o, n);
    }
    return out;
}

float blockPeak (const CMeteringIf& meter)
{
    float level = 0.0f;
    EXPECT_EQ (meter.getLevels (0, &level), qrxf::resultOk);
    return level;
}

//==============================================================================
TEST (MeteringFactory, MakesEveryTypeAndRefusesOthers)
{
    for (unsigned type = 0; type <= 8; ++type)
    {
        CMeteringIf* meter = nullptr;
        ASSERT_EQ (qMetering::create (&meter, rate, 2, type), qrxf::resultOk) << "type " << type;
        ASSERT_NE (meter, nullptr);
        EXPECT_EQ (qMetering::destroy (&meter), qrxf::resultOk);
        EXPECT_EQ (meter, nullptr);
    }

    CMeteringIf* meter = reinterpret_cast<CMeteringIf*> (0x1);
    EXPECT_EQ (qMetering::create (&meter, rate, 2, 9), qrxf::resultInvalidArgument);
    EXPECT_EQ (meter, nullptr);
}

//==============================================================================
// PPM type 2: settles on a steady full-scale 1 kHz sine at 1.0 (0 dB), and keeps reading so
// after reset (false), which must keep the calibration.
TEST (CPPM, TypeTwoReadsFullScaleSineAtZeroDecibels)
{
    for (const bool decibels : {false, true})
    {
        auto meter = makeMeter (2);
        meter->setDither (false);
        meter->setDecibelOutput (decibels);
        const auto tone = sine (1000.0, 1.0, rate * 2);

        for (int pass = 0; pass < 2; ++pass)
        {
            runMono (*meter, tone);
            // 0.01 linear is 0.087 dB; the calibration makes the reading exact to about 1e-5.
            if (decibels)
                EXPECT_NEAR (blockPeak (*meter), 0.0f, 0.087f) << "pass " << pass;
            else
                EXPECT_NEAR (blockPeak (*meter), 1.0f, 0.01f) << "pass " << pass;

            EXPECT_EQ (meter->reset (false), qrxf::resultOk);
        }
    }
}

// Types 1 and 2 fall by 24 dB over exactly their release time of silence.
TEST (CPPM, ReleaseFallsTwentyFourDecibelsInTheReleaseTime)
{
    struct Case
    {
        unsigned type;
        double releaseMs;
    };

    for (const auto c : {Case{1, 2400.0}, Case{2, 2800.0}})
    {
        auto meter = makeMeter (c.type);
        meter->setDither (false);
        meter->setDecibelOutput (true);
        const auto settled = runMono (*meter, sine (1000.0, 0.5, rate));
        const auto releaseFrames = static_cast<int> (std::lround (rate * c.releaseMs / 1000.0));
        // Start the silence at a sample where the tone was at its envelope (the last one is).
        const auto fallen = runMono (*meter, std::vector<float> (static_cast<std::size_t> (releaseFrames), 0.0f));
        // The per-sample factor is stored in float: its relative rounding (6e-8) raised to
        // the 1.2e5 samples of the release gives up to 0.06 dB.
        EXPECT_NEAR (fallen.back() - settled.back(), -24.0f, 0.06f) << "type " << c.type;
    }
}

// The calibration gain equals the one of the long procedure: 250 s of a 1 kHz sine through
// the meter's own rectify and smooth stages from a cleared state, gain = 1 / maximum.
TEST (CPPM, CalibrationMatchesTheLongToneProcedure)
{
    constexpr int lowRate = 8000;

    for (const int type : {1, 2})
    {
        qMetering::CPPM meter (lowRate, 1, type);
        const float gain = meter.getGain();

        const int length = lowRate * 250;
        std::vector<float> tone (static_cast<std::size_t> (length));
        for (int i = 0; i < length; ++i)
            tone[static_cast<std::size_t> (i)] = static_cast<float> (std::sin (i * twoPi * 1000.0 / lowRate));

        meter.reset (false);
        meter.rectifyInterleaved (tone.data(), length);
        meter.smoothInterleaved (tone.data(), length);
        float maximum = 0.0f;
        for (const float v : tone)
            maximum = std::max (maximum, v);

        EXPECT_NEAR (gain, 1.0f / maximum, 1e-5f) << "type " << type;
        EXPECT_GT (gain, 1.0f) << "the meter without calibration reads low";
    }
}

// A parameter change recalibrates types 1 and 2 from a cleared meter, so their held peak,
// taken with the old ballistics, goes; their block peak and every other type keep theirs.
TEST (CPPM, ParameterChangeClearsTheHeldPeakOfCalibratedTypes)
{
    struct Case
    {
        unsigned type;
        bool clearsHeldPeak;
    };

    for (const auto c : {Case{0, false}, Case{1, true}, Case{2, true}})
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type);
        auto meter = makeMeter (c.type);
        meter->setDither (false);
        meter->setDecibelOutput (false);
        runMono (*meter, sine (1000.0, 0.5, rate));

        float heldBefore = 0.0f;
        ASSERT_EQ (meter->getLevels (1, &heldBefore), qrxf::resultOk);
        ASSERT_GT (heldBefore, 0.1f);
        const float blockBefore = blockPeak (*meter);

        ASSERT_EQ (meter->setParameter (0, 10.0f), qrxf::resultOk);

        float heldAfter = 0.0f;
        ASSERT_EQ (meter->getLevels (1, &heldAfter), qrxf::resultOk);
        EXPECT_EQ (heldAfter, c.clearsHeldPeak ? -1e20f : heldBefore);
        EXPECT_EQ (blockPeak (*meter), blockBefore);

        // A refused parameter changes nothing, so it does not clear the peak either.
        runMono (*meter, sine (1000.0, 0.5, rate));
        ASSERT_EQ (meter->getLevels (1, &heldBefore), qrxf::resultOk);
        EXPECT_NE (meter->setParameter (7, 10.0f), qrxf::resultOk);
        ASSERT_EQ (meter->getLevels (1, &heldAfter), qrxf::resultOk);
        EXPECT_EQ (heldAfter, heldBefore);
    }
}

// Calibrating at a high rate with many channels must not size its tone by the channel count
// or by minutes of signal: create calibrates four times.
TEST (CPPM, CalibrationMemoryStaysSmall)
{
    const auto before = qrxfGetAllocatedBytes();
    auto meter = makeMeter (1, 64, 192000);
    ASSERT_NE (meter, nullptr);
    EXPECT_LT (qrxfGetAllocatedBytes() - before, 8u * 1024u * 1024u);
}

//==============================================================================
TEST (CRMS, DeliversRmsOrMeanSquareInDecibels)
{
    for (const double amplitude : {1.0, 0.25})
    {
        for (const bool decibels : {false, true})
        {
            auto meter = makeMeter (3);
            meter->setDecibelOutput (decibels);
            const auto out = runMono (*meter, sine (1000.0, amplitude, rate * 3));
            const double meanSquare = amplitude * amplitude / 2.0;
            // 3 s is ten time constants; the 2 kHz ripple of the 300 ms smoothing is < 0.1 %.
            if (decibels)
                EXPECT_NEAR (out.back(), 10.0 * std::log10 (meanSquare), 0.01);
            else
                EXPECT_NEAR (out.back(), std::sqrt (meanSquare), 0.002 * amplitude);
        }
    }
}

//==============================================================================
// 299 ms selects the one-pole integrator; 300 ms the 2.1 Hz low-pass again.
TEST (CVU, ParameterZeroSwitchesBetweenLowPassAndOnePole)
{
    const auto input = sine (440.0, 0.8, rate / 2);

    auto onePole = makeMeter (4);
    onePole->setDither (false);
    onePole->setDecibelOutput (false);
    ASSERT_EQ (onePole->setParameter (0, 299.0f), qrxf::resultOk);
    const auto outOnePole = runMono (*onePole, input);

    const float c = static_cast<float> (1.0 - std::exp (static_cast<double> (-2200.0f / (48000.0f * 299.0f))));
    float s = 0.0f;
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        s = (std::fabs (input[i]) - s) * c + s;
        ASSERT_NEAR (outOnePole[i], s, 1e-6f) << i;
    }

    auto switched = makeMeter (4);
    auto fresh = makeMeter (4);
    for (auto* m : {switched.get(), fresh.get()})
    {
        m->setDither (false);
        m->setDecibelOutput (false);
    }
    switched->setParameter (0, 299.0f);
    switched->setParameter (0, 300.0f);
    EXPECT_EQ (runMono (*switched, input), runMono (*fresh, input));
    // The low-pass overshoots less than the one-pole rises at first: they differ.
    EXPECT_NE (runMono (*fresh, input), outOnePole);
}

//==============================================================================
// The weighting's response at 2.7 kHz against 120 Hz and 10 kHz, as its two biquads predict.
TEST (CLEQA, ResponseFollowsItsTwoFilters)
{
    const auto c = qMetering::CLEQA::designFor (rate);
    auto response = [&] (double f)
    {
        const std::complex<double> z = std::polar (1.0, -twoPi * f / rate); // z^-1
        auto biquad = [&] (double b0, double b1, double b2, double na1, double na2)
        { return (b0 + b1 * z + b2 * z * z) / (1.0 - na1 * z - na2 * z * z); };
        return std::abs (biquad (c.b10, c.b11, c.b12, c.negA11, c.negA12) * biquad (c.b20, c.b21, c.b22, c.negA21, c.negA22));
    };

    auto measure = [&] (double f)
    {
        auto meter = makeMeter (5);
        meter->setDecibelOutput (false);
        return runMono (*meter, sine (f, 1.0, rate * 3)).back();
    };

    const double at2700 = measure (2700.0);
    EXPECT_NEAR (at2700, response (2700.0) / std::sqrt (2.0), 0.01 * at2700);

    for (const double f : {120.0, 10000.0})
    {
        // Ratios to the centre: the 300 ms smoothing leaves < 1 % ripple at 240 Hz.
        EXPECT_NEAR (measure (f) / at2700, response (f) / response (2700.0), 0.01) << f << " Hz";
        EXPECT_LT (measure (f), at2700);
    }
}

//==============================================================================
// Every factory meter gives the same levels planar and interleaved, and whatever the block
// split.
class LevelMeterTypes : public ::testing::TestWithParam<unsigned>
{
};

TEST_P (LevelMeterTypes, PlanarInterleavedAndBlockSplitAgree)
{
    const unsigned type = GetParam();
    constexpr int numFrames = rate;
    std::mt19937 random (7u + type);
    std::uniform_real_distribution<float> dist (-0.9f, 0.9f);
    std::vector<float> left (numFrames), right (numFrames), interleaved (2 * numFrames);
    for (int i = 0; i < numFrames; ++i)
    {
        left[static_cast<std::size_t> (i)] = 0.5f * std::sin (static_cast<float> (i) * 0.05f) + 0.3f * dist (random);
        right[static_cast<std::size_t> (i)] = dist (random);
        interleaved[static_cast<std::size_t> (2 * i)] = left[static_cast<std::size_t> (i)];
        interleaved[static_cast<std::size_t> (2 * i + 1)] = right[static_cast<std::size_t> (i)];
    }

    auto planarMeter = makeMeter (type, 2);
    auto splitMeter = makeMeter (type, 2);
    auto interleavedMeter = makeMeter (type, 2);

    std::vector<float> outL (numFrames), outR (numFrames), outSplitL (numFrames), outSplitR (numFrames), outI (2 * numFrames);
    const float* in[] = {left.data(), right.data()};
    float* out[] = {outL.data(), outR.data()};
    planarMeter->processPlanar (in, out, numFrames);
    interleavedMeter->processInterleaved (interleaved.data(), outI.data(), numFrames);

    std::uniform_int_distribution<int> sizes (1, 3000);
    float held[2] = {-1e30f, -1e30f};
    for (int done = 0; done < numFrames;)
    {
        const int n = std::min (sizes (random), numFrames - done);
        const float* inPiece[] = {left.data() + done, right.data() + done};
        float* outPiece[] = {outSplitL.data() + done, outSplitR.data() + done};
        splitMeter->processPlanar (inPiece, outPiece, n);
        done += n;
    }
    splitMeter->getLevels (1, held);

    float planarHeld[2], interleavedHeld[2];
    planarMeter->getLevels (1, planarHeld);
    interleavedMeter->getLevels (1, interleavedHeld);

    for (int i = 0; i < numFrames; i += 97)
    {
        const auto k = static_cast<std::size_t> (i);
        // The dither sequence runs in a different order planar and interleaved (1e-16),
        // and the dispatched vector kernels may round differently: a relative 1e-4.
        ASSERT_NEAR (outI[2 * k], outL[k], 1e-4f * (1.0f + std::fabs (outL[k]))) << "type " << type << " frame " << i;
        ASSERT_NEAR (outI[2 * k + 1], outR[k], 1e-4f * (1.0f + std::fabs (outR[k]))) << "type " << type << " frame " << i;
        ASSERT_NEAR (outSplitL[k], outL[k], 1e-4f * (1.0f + std::fabs (outL[k]))) << "type " << type << " frame " << i;
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (interleavedHeld[ch], planarHeld[ch], 1e-4f * (1.0f + std::fabs (planarHeld[ch])));
        EXPECT_NEAR (held[ch], planarHeld[ch], 1e-4f * (1.0f + std::fabs (planarHeld[ch])));
    }
}

// Meters run several channels side by side (in pairs, in the lanes of one vector); each
// channel must still get exactly what a meter of its own gives it. Seven channels take
// every grouping: a full group of four, a pair and a single channel.
TEST_P (LevelMeterTypes, EachChannelIsMeteredOnItsOwn)
{
    const unsigned type = GetParam();
    constexpr int numChannels = 7;
    constexpr int numFrames = 6000;
    std::mt19937 random (31u + type);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<std::vector<float>> input (numChannels, std::vector<float> (numFrames));

    for (int ch = 0; ch < numChannels; ++ch)
        for (auto& v : input[static_cast<std::size_t> (ch)])
            v = dist (random) * static_cast<float> (ch + 1) / numChannels;

    auto meter = makeMeter (type, numChannels);
    std::vector<std::vector<float>> output (numChannels, std::vector<float> (numFrames));
    std::vector<const float*> in;
    std::vector<float*> out;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        in.push_back (input[static_cast<std::size_t> (ch)].data());
        out.push_back (output[static_cast<std::size_t> (ch)].data());
    }

    // Two calls, so that the state carried from one block to the next is checked too.
    meter->processPlanar (in.data(), out.data(), 2500);
    std::vector<const float*> inLater (in);
    std::vector<float*> outLater (out);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        inLater[static_cast<std::size_t> (ch)] += 2500;
        outLater[static_cast<std::size_t> (ch)] += 2500;
    }

    meter->processPlanar (inLater.data(), outLater.data(), numFrames - 2500);
    float held[numChannels];
    meter->getLevels (1, held);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto mono = makeMeter (type, 1);
        const auto& signal = input[static_cast<std::size_t> (ch)];
        std::vector<float> expected (numFrames);
        const float* monoIn[] = {signal.data()};
        float* monoOut[] = {expected.data()};
        mono->processPlanar (monoIn, monoOut, 2500);
        monoIn[0] += 2500;
        monoOut[0] += 2500;
        mono->processPlanar (monoIn, monoOut, numFrames - 2500);
        float monoHeld = 0.0f;
        mono->getLevels (1, &monoHeld);

        ASSERT_EQ (output[static_cast<std::size_t> (ch)], expected) << "type " << type << ", channel " << ch;
        EXPECT_EQ (held[ch], monoHeld) << "type " << type << ", channel " << ch;
    }
}

// process allocates nothing, neither through new nor through the library allocator.
TEST_P (LevelMeterTypes, ProcessDoesNotAllocate)
{
    auto meter = makeMeter (GetParam(), 2);
    std::vector<float> a (40000, 0.25f), b (40000, -0.5f), oa (40000), ob (40000), inter (80000, 0.1f), oi (80000);
    const float* in[] = {a.data(), b.data()};
    float* out[] = {oa.data(), ob.data()};
    float levels[2];

    const auto bytesBefore = qrxfGetAllocatedBytes();
    {
        testsupport::ScopedAllocationCount count;
        meter->processPlanar (in, out, 40000);
        meter->processInterleaved (inter.data(), oi.data(), 40000);
        meter->getLevels (1, levels);
        meter->reset (false);
        EXPECT_EQ (count.get(), 0) << "type " << GetParam();
    }
    EXPECT_EQ (qrxfGetAllocatedBytes(), bytesBefore);
}

INSTANTIATE_TEST_SUITE_P (FactoryTypes, LevelMeterTypes, ::testing::Range (0u, 9u));
} // namespace
