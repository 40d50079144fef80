/*
 * Weights each channel with two cascaded direct-form-II biquads, a band-pass and then a high-pass,
 * and either leaves the weighted signal or squares it for the level average. The planar and
 * interleaved calls hand filterAll channel pointers and a stride, and it splits the channels into
 * groups of up to four for filterLanes. The four state arrays hold two past values per stage and
 * channel and carry the recursion from one call to the next, so blocks must arrive in time order.
 */
#include "dsp/CLEQA.h"

#include "dsp/CRMS.h"
#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <cmath>

namespace qMetering
{
namespace
{
    float* allocateZeroedFloats (int n)
    {
        auto* p = qrxfDispatch.qrxfAllocFloats (n);
        qrxfDispatch.qrxfZero (p, n);
        return p;
    }

    // Keeps the squared level of silence away from 0.
    constexpr float levelFloor = 1e-17f;
} // namespace

CLEQA::Coefficients CLEQA::designFor (int sampleRate) noexcept
{
    Coefficients c{};
    const auto fs = static_cast<float> (sampleRate);

    // Stage 1, band-pass at 2700 Hz: w1 = 2 pi 2700 / fs, alpha = 2 sin w1 (Q 1/2).
    const float w1 = 16964.602f / fs;
    const double alpha = 2.0 * std::sin (static_cast<double> (w1));
    const double g = 1.0 / (alpha + 1.0);
    c.b10 = static_cast<float> (alpha * 1.1614486 * g);
    c.b11 = 0.0f;
    c.b12 = -c.b10;
    c.negA11 = static_cast<float> (2.0 * std::cos (static_cast<double> (w1)) * g);
    c.negA12 = static_cast<float> (-(1.0 - alpha) * g);

    // Stage 2, high-pass at 120 Hz: w2 = 2 pi 120 / fs, alpha2 = sin w2 / sqrt 2.
    const float w2 = 753.98224f / fs;
    const double cosW2 = std::cos (static_cast<double> (w2));
    const double alpha2 = std::sin (static_cast<double> (w2)) / 1.4142135;
    const double g2 = 1.0 / (alpha2 + 1.0);
    // b20 + b21 + b22 is 0, so a constant offset dies away once the filter has settled; at 48000
    // Hz the three are 0.98895, -1.97791 and 0.98895.
    c.b20 = c.b22 = static_cast<float> ((1.0 + cosW2) * 0.5 * g2);
    c.b21 = static_cast<float> (-(1.0 + cosW2) * g2);
    c.negA21 = static_cast<float> (2.0 * cosW2 * g2);
    c.negA22 = static_cast<float> (-(1.0 - alpha2) * g2);
    return c;
}

CLEQA::CLEQA (int sampleRateToUse, int numChannelsToUse)
    : CMetering (sampleRateToUse, numChannelsToUse, 5)
{
    setParameter (0, 300.0f);
    setParameter (1, 0.0f);

    try
    {
        s1w1 = allocateZeroedFloats (numChannels);
        s1w2 = allocateZeroedFloats (numChannels);
        s2w1 = allocateZeroedFloats (numChannels);
        s2w2 = allocateZeroedFloats (numChannels);
    }
    catch (...)
    {
        // A constructor that throws does not run its own destructor, so the arrays already
        // obtained are released here; those not reached are still null from their initialisers.
        freeStates();
        throw;
    }

    updateCoefficients();
}

CLEQA::~CLEQA() { freeStates(); }

void CLEQA::freeStates() noexcept
{
    qrxfDispatch.qrxfFreeAndNull (&s1w1);
    qrxfDispatch.qrxfFreeAndNull (&s1w2);
    qrxfDispatch.qrxfFreeAndNull (&s2w1);
    qrxfDispatch.qrxfFreeAndNull (&s2w2);
}

template <int lanes, bool square>
void CLEQA::filterLanes (const float* const* in, float* const* out, int numFrames, int stride, int firstChannel) noexcept
{
    static_assert (lanes >= 1 && lanes <= 4);

    // Up to four channels run in the lanes of one vector: each lane does exactly the float
    // operations of one channel on its own, in the same order, so the results are those of
    // a scalar loop, while the independent recursions share the instructions and overlap.
    // Unused lanes filter zeros. Locals, so that the stores to out cannot change them.
    const Coefficients c = coefficients;
    const float* src[lanes];
    float* dst[lanes];
    FloatLanes a1{}, a2{}, h1{}, h2{};

    for (int l = 0; l < lanes; ++l)
    {
        src[l] = in[l];
        dst[l] = out[l];
        a1[l] = s1w1[firstChannel + l];
        a2[l] = s1w2[firstChannel + l];
        h1[l] = s2w1[firstChannel + l];
        h2[l] = s2w2[firstChannel + l];
    }

    for (int i = 0; i < numFrames; ++i)
    {
        // The whole frame is read before any of it is written, which is what lets out be the same
        // buffer as in.
        FloatLanes x{};

        for (int l = 0; l < lanes; ++l)
            x[l] = src[l][i * stride];

        // w is the newest state value and y needs the two older ones, so a1 and a2 shift only
        // after y is formed. An impulse of 1 from rest gives w = 1 and y = b10, then w = negA11
        // and y = b10 * negA11 (0.4751 and 0.5268 at 48000 Hz, b11 being 0).
        const FloatLanes w = (x + c.negA12 * a2) + c.negA11 * a1;
        const FloatLanes y = c.b10 * w + c.b11 * a1 + c.b12 * a2;
        a2 = a1;
        a1 = w;
        const FloatLanes hw = (y + c.negA22 * h2) + c.negA21 * h1;
        FloatLanes v = c.b20 * hw + c.b21 * h1 + c.b22 * h2;
        h2 = h1;
        h1 = hw;

        if constexpr (square)
        {
            // |v| by clearing the sign bit, as fabs does.
            v = reinterpret_cast<FloatLanes> (reinterpret_cast<IntLanes> (v) & 0x7fffffff) + levelFloor;
            // Silence becomes (0 + 1e-17)^2 = 1e-34, still a normal float, whose 10 log10 is a
            // finite -340 dB.
            v *= v;
        }

        for (int l = 0; l < lanes; ++l)
            dst[l][i * stride] = v[l];
    }

    // Decaying tails would otherwise turn denormal and slow every later block down.
    auto flush = [] (float v)
    { return std::fabs (v) < 1e-30f ? 0.0f : v; };

    for (int l = 0; l < lanes; ++l)
    {
        s1w1[firstChannel + l] = flush (a1[l]);
        s1w2[firstChannel + l] = flush (a2[l]);
        s2w1[firstChannel + l] = flush (h1[l]);
        s2w2[firstChannel + l] = flush (h2[l]);
    }
}

template <bool square>
void CLEQA::filterAll (const float* const* in, float* const* out, int numFrames, int stride) noexcept
{
    if (numFrames <= 0)
        return;

    int ch = 0;

    // Seven channels run as one group of four and one of three; ch also selects the state, so each
    // channel keeps its own history.
    for (; ch + 4 <= numChannels; ch += 4)
        filterLanes<4, square> (in + ch, out + ch, numFrames, stride, ch);

    switch (numChannels - ch)
    {
        case 3:
            filterLanes<3, square> (in + ch, out + ch, numFrames, stride, ch);
            break;
        case 2:
            filterLanes<2, square> (in + ch, out + ch, numFrames, stride, ch);
            break;
        case 1:
            filterLanes<1, square> (in + ch, out + ch, numFrames, stride, ch);
            break;
        default:
            break;
    }
}

void CLEQA::preFilterPlanar (const float* const* in, float** out, int numFrames) noexcept
{
    filterAll<false> (in, out, numFrames, 1);
}

void CLEQA::preFilterInterleaved (const float* in, float* out, int numFrames) noexcept
{
    if (numChannels > 64)
        return;

    // Fixed arrays avoid an allocation, hence the limit of 64 channels, above which the call
    // returns with out unwritten. Each channel starts at its own sample of the first frame and
    // steps by numChannels.
    const float* inputs[64];
    float* outputs[64];

    for (int ch = 0; ch < numChannels; ++ch)
    {
        inputs[ch] = in + ch;
        outputs[ch] = out + ch;
    }

    filterAll<false> (inputs, outputs, numFrames, numChannels);
}

// Advances the same state as preFilterPlanar, so a block put through both is weighted twice.
void CLEQA::rectifyPlanar (float** buffer, int numFrames) noexcept
{
    filterAll<true> (buffer, buffer, numFrames, 1);
}

void CLEQA::rectifyInterleaved (float* buffer, int numFrames) noexcept
{
    if (numChannels > 64)
        return;

    float* channels[64];

    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = buffer + ch;

    filterAll<true> (channels, channels, numFrames, numChannels);
}

void CLEQA::scalePlanar (float** buffer, int numFrames) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        CRMS::powerToLevel (buffer[ch], numFrames, decibelOutput);
}

void CLEQA::scaleInterleaved (float* buffer, int numFrames) noexcept
{
    CRMS::powerToLevel (buffer, numFrames * numChannels, decibelOutput);
}

int CLEQA::reset (bool keepState) noexcept
{
    CMetering::reset (keepState);

    // Keeping the state lets the next block continue without a new filter transient; clearing it
    // makes both stages start from rest.
    if (!keepState)
    {
        qrxfDispatch.qrxfZero (s1w1, numChannels);
        qrxfDispatch.qrxfZero (s1w2, numChannels);
        qrxfDispatch.qrxfZero (s2w1, numChannels);
        qrxfDispatch.qrxfZero (s2w2, numChannels);
    }

    return qrxf::resultOk;
}
} // namespace qMetering
