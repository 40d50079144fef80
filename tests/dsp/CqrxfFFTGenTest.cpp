// The real FFT of the dispatch table: size checks, packed layout, sign and scaling against a
// naive DFT, round trip, windows.

#include "dsp/CqrxfFFTGen.h"
#include "dsp/CqrxfFFT_If.h"
#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
struct FftDeleter
{
    void operator() (CqrxfFFT_If* p) const { qrxfDispatch.qrxfFFTDestroy (&p); }
};
using FftPtr = std::unique_ptr<CqrxfFFT_If, FftDeleter>;

FftPtr makeFft (int windowSize, int zeroFill = 1, int windowType = 0)
{
    CqrxfFFT_If* fft = nullptr;
    EXPECT_EQ (qrxfDispatch.qrxfFFTCreate (&fft, windowSize, zeroFill, windowType), qrxf::resultOk);
    return FftPtr (fft);
}

TEST (CqrxfFFTGen, CreateChecksSizesAndWindowType)
{
    struct Case
    {
        int windowSize, zeroFill, windowType, expected;
    };
    const Case cases[] = {
        {6, 1, 0, qrxf::resultInvalidArgument},
        {16, 3, 0, qrxf::resultInvalidArgument},
        {4, 1, 0, qrxf::resultOk},
        {2, 2, 0, qrxf::resultInvalidArgument},
        {0, 1, 0, qrxf::resultInvalidArgument},
        {8, 0, 0, qrxf::resultInvalidArgument},
        {1024, 4, 7, qrxf::resultOk},
        {8, 1, 8, qrxf::resultInvalidArgument},
        {8, 1, -1, qrxf::resultInvalidArgument},
        {1 << 16, 1 << 16, 0, qrxf::resultInvalidArgument},
    };

    for (int cap : {0, -1})
    {
        qrxfInit (cap); // the generic level, then the best one: both install the transform
        for (const auto& c : cases)
        {
            CqrxfFFT_If* fft = reinterpret_cast<CqrxfFFT_If*> (0x1);
            EXPECT_EQ (qrxfDispatch.qrxfFFTCreate (&fft, c.windowSize, c.zeroFill, c.windowType), c.expected)
                << c.windowSize << " x " << c.zeroFill << " type " << c.windowType;
            EXPECT_EQ (fft != nullptr, c.expected == qrxf::resultOk);
            if (fft != nullptr)
            {
                EXPECT_EQ (qrxfDispatch.qrxfFFTDestroy (&fft), qrxf::resultOk);
                EXPECT_EQ (fft, nullptr);
            }
        }
    }
    qrxfInit (-2);
}

// An object of another class is refused and left alone.
TEST (CqrxfFFTGen, DestroyRefusesOtherClasses)
{
    struct Other : CqrxfFFT_If
    {
        void forward (float*, const float*) noexcept override {}
        void inverse (float*, const float*) noexcept override {}
        void initBackend() override {}
        void releaseBackend() noexcept override {}
        void init() override {}
        int getWindow (float*) const noexcept override { return 0; }
        void setWindow (const float*) noexcept override {}
    } other;

    CqrxfFFT_If* p = &other;
    EXPECT_EQ (qrxfDispatch.qrxfFFTDestroy (&p), qrxf::resultInvalidArgument);
    EXPECT_EQ (p, &other);
    CqrxfFFT_If* none = nullptr;
    EXPECT_EQ (qrxfDispatch.qrxfFFTDestroy (&none), qrxf::resultInvalidArgument);
}

TEST (CqrxfFFTGen, ImpulseAndCosineGiveTheirSpectra)
{
    constexpr int n = 64;
    auto fft = makeFft (n);
    std::vector<float> input (n, 0.0f), spectrum (n);
    input[0] = 1.0f;
    fft->forward (spectrum.data(), input.data());

    EXPECT_FLOAT_EQ (spectrum[0], 1.0f);
    EXPECT_FLOAT_EQ (spectrum[1], 1.0f);
    for (int k = 1; k < n / 2; ++k)
    {
        EXPECT_NEAR (spectrum[static_cast<std::size_t> (2 * k)], 1.0f, 1e-6f) << k;
        EXPECT_NEAR (spectrum[static_cast<std::size_t> (2 * k + 1)], 0.0f, 1e-6f) << k;
    }

    for (const int periods : {1, 5, 31})
    {
        for (int i = 0; i < n; ++i)
            input[static_cast<std::size_t> (i)] = static_cast<float> (std::cos (6.283185307179586 * periods * i / n));
        fft->forward (spectrum.data(), input.data());

        for (int slot = 0; slot < n; ++slot)
        {
            const float expected = slot == 2 * periods ? n / 2.0f : 0.0f;
            // Rounding of 64 float products: 1e-4 of the bin's n / 2.
            EXPECT_NEAR (spectrum[static_cast<std::size_t> (slot)], expected, 1e-4f * n) << periods << " periods, slot " << slot;
        }
    }
}

// Against a direct DFT in double for N = 8 ... 4096: sign, layout and scale; then the round
// trip gives N times the input.
TEST (CqrxfFFTGen, MatchesNaiveTransformAndInverts)
{
    std::mt19937 random (5u);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (int n = 8; n <= 4096; n *= 2)
    {
        for (const int zeroFill : {1, 2})
        {
            const int windowSize = n / zeroFill;
            auto fft = makeFft (windowSize, zeroFill);
            std::vector<float> input (static_cast<std::size_t> (windowSize)), spectrum (static_cast<std::size_t> (n)),
                back (static_cast<std::size_t> (windowSize));
            for (auto& v : input)
                v = dist (random);

            fft->forward (spectrum.data(), input.data());

            std::vector<float> expected (static_cast<std::size_t> (n));
            for (int k = 0; k <= n / 2; ++k)
            {
                double re = 0.0, im = 0.0;
                for (int j = 0; j < windowSize; ++j)
                {
                    const double a = -6.283185307179586 * static_cast<double> (j) * k / n;
                    re += input[static_cast<std::size_t> (j)] * std::cos (a);
                    im += input[static_cast<std::size_t> (j)] * std::sin (a);
                }
                if (k == 0)
                    expected[0] = static_cast<float> (re);
                else if (k == n / 2)
                    expected[1] = static_cast<float> (re);
                else
                {
                    expected[static_cast<std::size_t> (2 * k)] = static_cast<float> (re);
                    expected[static_cast<std::size_t> (2 * k + 1)] = static_cast<float> (im);
                }
            }

            // Float error of an FFT grows with log2 N times the rms of the values (about sqrt N).
            const float tolerance = 2e-6f * std::sqrt (static_cast<float> (n)) * std::log2 (static_cast<float> (n)) * 4.0f;
            for (int slot = 0; slot < n; ++slot)
                ASSERT_NEAR (spectrum[static_cast<std::size_t> (slot)], expected[static_cast<std::size_t> (slot)], tolerance)
                    << "N " << n << " zero-fill " << zeroFill << " slot " << slot;

            fft->inverse (back.data(), spectrum.data());
            for (int i = 0; i < windowSize; ++i)
                ASSERT_NEAR (back[static_cast<std::size_t> (i)], n * input[static_cast<std::size_t> (i)], tolerance * 4.0f)
                    << "N " << n << " sample " << i;
        }
    }
}

TEST (CqrxfFFTGen, TriangleWindows)
{
    const float triangle[] = {0.0f, 2.0f / 7, 4.0f / 7, 6.0f / 7, 6.0f / 7, 4.0f / 7, 2.0f / 7, 0.0f};

    for (const int type : {5, 6})
    {
        auto fft = makeFft (8, 1, type);
        float window[8];
        ASSERT_EQ (fft->getWindow (window), 8);
        for (int i = 0; i < 8; ++i)
        {
            const float expected = type == 5 ? triangle[i] : triangle[i] * triangle[i];
            EXPECT_NEAR (window[i], expected, 1e-6f) << "type " << type << " index " << i;
        }
    }

    // The window is applied by forward: a Hann-type window (type 2) on a constant.
    auto hann = makeFft (8, 1, 2);
    float window[8], spectrum[8];
    hann->getWindow (window);
    const float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    hann->forward (spectrum, ones);
    float sum = 0.0f;
    for (const float w : window)
        sum += w;
    EXPECT_NEAR (spectrum[0], sum, 1e-5f);
    EXPECT_GT (window[0], 0.0f) << "no zero ends";
}
} // namespace
