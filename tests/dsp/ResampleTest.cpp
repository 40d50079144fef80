// The sample-rate converters: the windowed-sinc engine (float and int16), the cubic
// converter and the planar high-quality converter.

#include "dsp/CFastResample.h"
#include "dsp/CHQResample.h"
#include "dsp/CResampleBase.h"
#include "dsp/CResampleFloat.h"
#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"
#include "tests/dsp/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
struct EngineDeleter
{
    void operator() (CResampleBase* p) const { CResampleBase::destroy (&p); }
};
using EnginePtr = std::unique_ptr<CResampleBase, EngineDeleter>;

EnginePtr makeEngine (int zeroCrossings, int maxBlock, int channels, int sampleType = 0, bool stereo = false)
{
    CResampleBase* engine = nullptr;
    EXPECT_EQ (CResampleBase::create (&engine, zeroCrossings, maxBlock, channels, sampleType, stereo), qrxf::resultOk);
    return EnginePtr (engine);
}

TEST (CResampleFloat, CreateChecksItsArguments)
{
    struct Case
    {
        int zeroCrossings, maxBlock, channels, sampleType, expected;
    };
    const Case cases[] = {
        {8, 1024, 2, 0, qrxf::resultOk},
        {120, 256, 1, 1, qrxf::resultOk},
        {0, 1024, 2, 0, qrxf::resultInvalidArgument},
        {121, 1024, 2, 0, qrxf::resultInvalidArgument},
        {8, 1024, 2, 2, qrxf::resultInvalidArgument},
        {8, 1024, 0, 0, qrxf::resultInvalidArgument},
        {8, 0, 2, 0, qrxf::resultInvalidArgument},
    };

    for (const auto& c : cases)
    {
        CResampleBase* engine = reinterpret_cast<CResampleBase*> (0x1);
        EXPECT_EQ (CResampleBase::create (&engine, c.zeroCrossings, c.maxBlock, c.channels, c.sampleType, false), c.expected)
            << c.zeroCrossings << " " << c.maxBlock << " " << c.channels << " " << c.sampleType;
        EXPECT_EQ (engine != nullptr, c.expected == qrxf::resultOk);
        CResampleBase::destroy (&engine);
        EXPECT_EQ (engine, nullptr);
    }

    auto engine = makeEngine (8, 1024, 1);
    EXPECT_EQ (engine->getTableLength(), 2048);
    EXPECT_EQ (engine->getHistoryFrames(), 18);
    EXPECT_FLOAT_EQ (engine->getCutoff(), 0.90625f);
    EXPECT_EQ (engine->setGain (0.0f), qrxf::resultInvalidArgument);
    EXPECT_FLOAT_EQ (engine->getGain(), 0.99f);
    EXPECT_EQ (std::string (CResampleBase::getVersion()), std::string (qrxfGetVersion()));
    EXPECT_EQ (std::string (CResampleBase::getBuildDate()), std::string (qrxfGetBuildDate()));
}

// Output counts per call: the first call holds the history back, later calls give the input
// count times the ratio.
TEST (CResampleFloat, OutputCountsFollowTheRatio)
{
    struct Case
    {
        const char* name;
        double inRate, outRate;
        int block, firstExpected, laterExpected;
    };
    const Case cases[] = {
        {"Unity", 1000.0, 1000.0, 1000, 982, 1000},
        {"Double", 1.0, 2.0, 100, -1, 200},
        {"Half", 2.0, 1.0, 100, -1, 50},
        {"48To44k1", 48000.0, 44100.0, 480, -1, 441},
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (8, 4096, 1);
        std::vector<float> in (static_cast<std::size_t> (c.block), 0.5f), out (8192);

        for (int call = 0; call < 12; ++call)
        {
            const int expectedNext = engine->getNumOutputFrames (c.block, c.inRate, c.outRate);
            const int n = CResampleBase::processFrames (engine.get(), in.data(), out.data(), c.inRate, c.outRate, 1, c.block);
            EXPECT_EQ (n, expectedNext) << c.name << " call " << call;
            if (call == 0 && c.firstExpected >= 0)
            {
                EXPECT_EQ (n, c.firstExpected) << c.name;
            }
            if (call >= 2)
            {
                EXPECT_EQ (n, c.laterExpected) << c.name << " call " << call;
            }
        }
    }
}

// A constant 1.0 comes out at the engine's gain 0.99 once the zero history has passed.
TEST (CResampleFloat, ConstantInputSettlesAtTheGain)
{
    for (const double outRate : {48000.0, 96000.0, 44100.0})
    {
        auto engine = makeEngine (8, 4800, 1);
        std::vector<float> in (4800, 1.0f), out (20000);
        int n = 0;
        for (int call = 0; call < 4; ++call)
            n = CResampleBase::processFrames (engine.get(), in.data(), out.data(), 48000.0, outRate, 1, 4800);
        ASSERT_GT (n, 100);
        for (int i = 0; i < n; ++i)
            // The windowed sinc's sum over the integer taps differs from 1 by ~1e-5.
            ASSERT_NEAR (out[static_cast<std::size_t> (i)], 0.99f, 1e-4f) << outRate << " Hz, frame " << i;
    }
}

// The stereo path gives what two mono engines give.
TEST (CResampleFloat, StereoPathEqualsTwoMonoEngines)
{
    std::mt19937 random (3u);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    auto stereo = makeEngine (8, 1000, 2, 0, true);
    auto left = makeEngine (8, 1000, 1);
    auto right = makeEngine (8, 1000, 1);

    for (int call = 0; call < 8; ++call)
    {
        std::vector<float> inter (2000), l (1000), r (1000), outInter (4000), outL (2000), outR (2000);
        for (int i = 0; i < 1000; ++i)
        {
            l[static_cast<std::size_t> (i)] = inter[static_cast<std::size_t> (2 * i)] = dist (random);
            r[static_cast<std::size_t> (i)] = inter[static_cast<std::size_t> (2 * i + 1)] = dist (random);
        }
        const int n = CResampleBase::processFrames (stereo.get(), inter.data(), outInter.data(), 48000.0, 44100.0, 2, 1000);
        ASSERT_EQ (CResampleBase::processFrames (left.get(), l.data(), outL.data(), 48000.0, 44100.0, 1, 1000), n);
        ASSERT_EQ (CResampleBase::processFrames (right.get(), r.data(), outR.data(), 48000.0, 44100.0, 1, 1000), n);

        for (int i = 0; i < n; ++i)
        {
            // The stereo path scales the two wings before adding them: one float rounding.
            ASSERT_NEAR (outInter[static_cast<std::size_t> (2 * i)], outL[static_cast<std::size_t> (i)], 1e-6f);
            ASSERT_NEAR (outInter[static_cast<std::size_t> (2 * i + 1)], outR[static_cast<std::size_t> (i)], 1e-6f);
        }
    }
}

// The 16-bit form clips a full-scale overshoot instead of wrapping it around: it follows the
// float form, clamped to the 16-bit range.
TEST (CResampleInt, SaturatesAtTheSixteenBitRange)
{
    auto engine = makeEngine (8, 2000, 1, 1);
    auto reference = makeEngine (8, 2000, 1, 0);
    ASSERT_EQ (engine->setGain (1.0f), qrxf::resultOk);
    ASSERT_EQ (reference->setGain (1.0f), qrxf::resultOk);
    // A full-scale square wave: the band-limited version overshoots by ~8 % at each edge.
    std::vector<std::int16_t> in (2000), out (4000);
    std::vector<float> inFloat (2000), outFloat (4000);
    for (int i = 0; i < 2000; ++i)
    {
        in[static_cast<std::size_t> (i)] = (i / 20) % 2 == 0 ? 32767 : -32768;
        inFloat[static_cast<std::size_t> (i)] = in[static_cast<std::size_t> (i)] / 32768.0f;
    }

    int n = 0;
    for (int call = 0; call < 3; ++call)
    {
        n = CResampleBase::processFrames (engine.get(), in.data(), out.data(), 1.0, 1.0, 1, 2000);
        ASSERT_EQ (CResampleBase::processFrames (reference.get(), inFloat.data(), outFloat.data(), 1.0, 1.0, 1, 2000), n);
    }

    int clipped = 0;
    for (int i = 0; i < n; ++i)
    {
        const float expected = std::clamp (outFloat[static_cast<std::size_t> (i)] * 32768.0f, -32768.0f, 32767.0f);
        // Q15 table entries and the truncating shifts of the integer sums: a few dozen LSB.
        ASSERT_NEAR (out[static_cast<std::size_t> (i)], expected, 64.0f) << "frame " << i;
        clipped += out[static_cast<std::size_t> (i)] == 32767 || out[static_cast<std::size_t> (i)] == -32768;
    }
    EXPECT_GT (clipped, 0);
}

// processExact fed more than it asked for keeps the surplus in its queue and delivers it later.
TEST (CResampleFloat, ProcessExactKeepsSurplusOfLargeInputs)
{
    auto engine = makeEngine (8, 4096, 2, 0, true);
    std::vector<float> in (2 * 4096), out (2 * 4096);
    for (int i = 0; i < 2 * 4096; ++i)
        in[static_cast<std::size_t> (i)] = static_cast<float> (std::sin (i * 0.01));

    int delivered = 0, fed = 0;
    for (int call = 0; call < 6; ++call)
    {
        const int asked = CResampleBase::getNumInputFramesNeeded (engine.get(), 100, 44100.0, 48000.0);
        const int given = std::min (4096, asked + 3000); // far more than asked
        delivered += CResampleBase::processExact (engine.get(), in.data(), out.data(), 44100.0, 48000.0, 2, given, 100);
        fed += given;
        EXPECT_EQ (delivered, 100 * (call + 1));
    }
    EXPECT_GT (engine->getFifoFrames(), 1000);
}

// Refused calls write nothing.
TEST (CResampleFloat, RefusesCallsOutsideItsBuffers)
{
    auto engine = makeEngine (8, 100, 2);
    std::vector<float> in (2 * 200, 0.5f), out (4 * 200, -7.0f);
    struct Case
    {
        const char* name;
        double inRate, outRate;
        int channels, frames;
    };
    const Case cases[] = {
        {"TooManyFrames", 1.0, 1.0, 2, 101},
        {"TooManyChannels", 1.0, 1.0, 3, 10},
        {"RatioAbove1000", 1001.0, 1.0, 1, 10},
        {"ZeroRate", 0.0, 1.0, 1, 10},
        {"NaNRate", std::nan (""), 1.0, 1, 10},
        {"InfiniteRate", 1.0, INFINITY, 1, 10},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (CResampleBase::processFrames (engine.get(), in.data(), out.data(), c.inRate, c.outRate, c.channels, c.frames), 0)
            << c.name;
        EXPECT_EQ (out[0], -7.0f) << c.name;
    }
}

TEST (CResampleFloat, ProcessDoesNotAllocate)
{
    auto engine = makeEngine (8, 4800, 2, 0, true);
    std::vector<float> in (2 * 4800, 0.25f), out (2 * 6000);
    const auto bytes = qrxfGetAllocatedBytes();
    testsupport::ScopedAllocationCount count;
    for (int call = 0; call < 4; ++call)
        CResampleBase::processFrames (engine.get(), in.data(), out.data(), 48000.0, 44100.0, 2, 4800);
    EXPECT_EQ (count.get(), 0);
    EXPECT_EQ (qrxfGetAllocatedBytes(), bytes);
}

//==============================================================================
TEST (CFastResample, KernelsOnARamp)
{
    struct Case
    {
        int kernel;
        double quarter, half;
    };
    for (const auto c : {Case{1, 1.25, 1.5}, Case{0, 1.34375, 1.5}})
    {
        CFastResample resampler (1, 16, c.kernel);
        ASSERT_EQ (resampler.init(), qrxf::resultOk);
        const float ramp[] = {0.0f, 1.0f, 2.0f, 3.0f};
        const float* in[] = {ramp};
        float out[32];
        float* o[] = {out};
        const int n = resampler.process (in, 4, o, 0.25);
        ASSERT_EQ (n, 16);
        // Output j lies at time j / 4 between frames p - 2 and p - 1: at 3.25, 1.25 of the way
        // from 1 to 2.
        EXPECT_NEAR (out[13], c.quarter, 1e-6) << "kernel " << c.kernel;
        EXPECT_NEAR (out[14], c.half, 1e-6) << "kernel " << c.kernel;
    }
}

TEST (CFastResample, HalfStepDoublesTheFramesAndRefusesBadSteps)
{
    CFastResample resampler (2, 512, 1);
    ASSERT_EQ (resampler.init(), qrxf::resultOk);
    std::vector<float> a (512, 0.5f), b (512, -0.5f), oa (1100, 9.0f), ob (1100, 9.0f);
    const float* in[] = {a.data(), b.data()};
    float* out[] = {oa.data(), ob.data()};

    for (int call = 0; call < 3; ++call)
        EXPECT_EQ (resampler.process (in, 512, out, 0.5), 1024);

    oa[0] = 9.0f;
    for (const double step : {0.0, -1.0, static_cast<double> (std::nan ("")), static_cast<double> (INFINITY)})
    {
        EXPECT_EQ (resampler.process (in, 512, out, step), 0);
        EXPECT_EQ (resampler.processLimited (in, 10, out, 100, step), 0);
    }
    EXPECT_EQ (resampler.process (in, 513, out, 0.5), 0);
    EXPECT_EQ (oa[0], 9.0f);
}

// processLimited keeps what it did not reach: limited calls give the same stream as one
// unlimited call.
TEST (CFastResample, LimitedCallsContinueTheStream)
{
    std::vector<float> input (4000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float> (std::sin (static_cast<double> (i) * 0.03));

    CFastResample whole (1, 4000, 1), limited (1, 4000, 1);
    ASSERT_EQ (whole.init(), 0);
    ASSERT_EQ (limited.init(), 0);
    std::vector<float> expected (20000), got;
    const float* in[] = {input.data()};
    float* o[] = {expected.data()};
    const int total = whole.process (in, 4000, o, 1.0 / 4.13);

    std::vector<float> piece (400);
    float* p[] = {piece.data()};
    int fed = 0;
    while (static_cast<int> (got.size()) < total - 400)
    {
        const int want = std::min (300, 4000 - fed);
        const float* chunk[] = {input.data() + fed};
        const int n = limited.processLimited (chunk, want, p, 400, 1.0 / 4.13);
        fed += want;
        got.insert (got.end(), piece.begin(), piece.begin() + n);
        if (want == 0 && n == 0)
            break;
    }
    ASSERT_GT (got.size(), 1000u);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR (got[i], expected[i], 1e-6f) << i;
}

//==============================================================================
TEST (CHQResample, ConvertsPlanarChannelsAndRefusesBadSetUps)
{
    CHQResample bad (2, 1024, 0);
    EXPECT_EQ (bad.init (1024), qrxf::resultInvalidArgument);
    EXPECT_FALSE (bad.hasEngines());
    std::vector<float> a (1024, 1.0f), b (1024, -1.0f), oa (2048, 5.0f), ob (2048, 5.0f);
    const float* in[] = {a.data(), b.data()};
    float* out[] = {oa.data(), ob.data()};
    EXPECT_EQ (bad.process (in, 1024, out, 1.0), 0);
    EXPECT_EQ (oa[0], 5.0f);

    CHQResample good (2, 1024, 8);
    ASSERT_EQ (good.init (1024), qrxf::resultOk);
    int n = 0;
    for (int call = 0; call < 4; ++call)
        n = good.process (in, 1024, out, 48000.0 / 44100.0);
    EXPECT_EQ (n, 941); // 1024 x 44100 / 48000 = 940.8, rounded up
    EXPECT_NEAR (oa[100], 0.99f, 1e-4f);
    EXPECT_NEAR (ob[100], -0.99f, 1e-4f);
    EXPECT_EQ (good.process (in, 1024, out, -1.0), 0);
}
} // namespace
