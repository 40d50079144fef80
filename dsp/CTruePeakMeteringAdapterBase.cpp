#include "dsp/CTruePeakMeteringAdapterBase.h"

#include "dsp/CFastTruePeakMeteringCore.h"
#include "dsp/CTruePeakMeteringCore.h"
#include "dsp/ChannelPieces.h"
#include "dsp/Qrxf.h"

#include <algorithm>
#include <cstring>

namespace qMetering
{
template <typename Core>
CTruePeakMeteringAdapterBase<Core>::CTruePeakMeteringAdapterBase (int sampleRateToUse, int numChannelsToUse, int blockCapacity)
    : CPPM (sampleRateToUse, numChannelsToUse, 7)
    , capacity (blockCapacity < 1 ? 1 : blockCapacity)
{
    setupResult = core.setup (static_cast<float> (sampleRate), numChannels, capacity);

    try
    {
        const auto pointerBytes = sizeof (float*) * static_cast<std::size_t> (numChannels);
        scratch = static_cast<float**> (qrxfAlloc (pointerBytes, alignof (float*)));
        std::memset (scratch, 0, pointerBytes);
        chunkPointers = static_cast<float**> (qrxfAlloc (pointerBytes, alignof (float*)));

        for (int ch = 0; ch < numChannels; ++ch)
            scratch[ch] = qrxfDispatch.qrxfAllocFloats (capacity);
    }
    catch (...)
    {
        freeScratch();
        throw;
    }

    setParameter (0, 0.0f);
    setParameter (1, 300.0f);
}

template <typename Core>
CTruePeakMeteringAdapterBase<Core>::~CTruePeakMeteringAdapterBase() { freeScratch(); }

template <typename Core>
void CTruePeakMeteringAdapterBase<Core>::freeScratch() noexcept
{
    if (scratch != nullptr)
        for (int ch = 0; ch < numChannels; ++ch)
            qrxfDispatch.qrxfFreeAndNull (&scratch[ch]);

    qrxfFree (scratch);
    qrxfFree (chunkPointers);
    scratch = nullptr;
    chunkPointers = nullptr;
}

template <typename Core>
void CTruePeakMeteringAdapterBase<Core>::rectifyPlanar (float** buffer, int numFrames) noexcept
{
    if (setupResult != 0)
        return;

    forEachPiece (buffer, chunkPointers, numChannels, numFrames, capacity,
                  [this] (float** piece, int count)
                  { core.process (piece, count, piece); });
}

template <typename Core>
void CTruePeakMeteringAdapterBase<Core>::rectifyInterleaved (float* buffer, int numFrames) noexcept
{
    if (setupResult != 0)
        return;

    for (int done = 0; done < numFrames; done += capacity)
    {
        const int count = std::min (capacity, numFrames - done);
        float* frames = buffer + static_cast<std::ptrdiff_t> (done) * numChannels;

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < count; ++i)
                scratch[ch][i] = frames[i * numChannels + ch];

        core.process (scratch, count, scratch);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < count; ++i)
                frames[i * numChannels + ch] = scratch[ch][i];
    }
}

template class CTruePeakMeteringAdapterBase<CFastTruePeakMeteringCore>;
template class CTruePeakMeteringAdapterBase<CTruePeakMeteringCore>;
} // namespace qMetering
