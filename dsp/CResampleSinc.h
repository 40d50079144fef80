#pragma once

#include "dsp/CResampleBase.h"

#include <cstdint>

/** The windowed-sinc engine for one sample type (float or int16); CResampleFloat and
    CResampleInt are its two forms. See CResampleBase for the contract.
    Thread: one engine belongs to one thread. process never allocates. */
template <typename Sample>
class CResampleSinc : public CResampleBase
{
public:
    ~CResampleSinc() override;

    int process (const void* input, void* output, double inRate, double outRate, int channels,
                 int numInFrames) noexcept override;
    int reset() noexcept override;
    void setHistory (const void* samples, int channels, int frames) noexcept override;

    /** The filter table (one wing, getTableLength() entries) and its differences. */
    const Sample* getTable() const noexcept { return table; }
    const Sample* getTableDelta() const noexcept { return tableDelta; }

protected:
    CResampleSinc (int zeroCrossings, int maxBlockFrames, int channels, bool stereo) noexcept;

    void init() override;
    void release() noexcept override;
    void makeFilter (int n) noexcept override;
    void reserveQueue (int frames) override;
    void takeFromQueue (void* output, int channels, int count) noexcept override;
    void* queueEnd (int channels) noexcept override;

private:
    void growHistory (int newHistory) noexcept;
    void compact() noexcept;
    void computeOutputs (Sample* out, int channels, int count, double f) noexcept;

    Sample* fifo = nullptr;
    Sample* table = nullptr;
    Sample* tableDelta = nullptr;
    Sample* buffer = nullptr;
};

extern template class CResampleSinc<float>;
extern template class CResampleSinc<std::int16_t>;
