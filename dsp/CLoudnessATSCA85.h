#pragma once

#include "dsp/CLoudnessIf.h"
#include "dsp/CSimpleLoudnessMeter.h"
#include "dsp/CWindowedLoudnessMeter.h"
#include "dsp/LoudnessConversions.h"

#include <cstddef>

namespace qMetering
{
/** ATSC A/85 meter: ungated programme loudness (the K-weighted, channel-weighted mean
    square of everything measured while running, BS.1770-4 without gating) and short-term
    loudness over 3 s with its maximum. Momentary loudness and loudness range are not
    measured and read loudnessFloor.

    Starts stopped: call start before the programme. reset acts at once.
    Thread: one object is used by one thread at a time; nothing locks. process and the
    readings never allocate. */
class CLoudnessATSCA85 : public CLoudnessIf
{
public:
    /** Makes a meter (stopped). sampleRate in Hz; numChannels 1 ... 64; blockSize the most
        frames per process call (longer calls are split).
        @returns 0 with *out set; else *out is null and 5000003 for out == null or a zero
                 or negative argument; 5000005 for more than 64 channels; 1000001 when
                 memory runs out. */
    static int create (CLoudnessATSCA85** out, int sampleRate, int numChannels, int blockSize) noexcept;
    /** Deletes the meter (when not null) and nulls *p. @returns 0. */
    static int destroy (CLoudnessATSCA85** p) noexcept;

    ~CLoudnessATSCA85() override;

    void setChannelTypes (const unsigned* types) noexcept override;
    void process (const float* const* channels, int numSamples) noexcept override;
    /** L (programme power): the same as getIntegratedLoudness. */
    float calculateIntegratedLoudness() noexcept override { return programmeMeter.getLoudness(); }
    float getMomentaryLoudness() noexcept override { return loudnessFloor; }
    float getShortTermLoudness() noexcept override { return shortTermMeter.getLoudness(); }
    float getMaxMomentaryLoudness() noexcept override { return loudnessFloor; }
    float getMaxShortTermLoudness() noexcept override { return maxShortTermLoudness; }
    /** Ungated programme loudness (LUFS); loudnessFloor before anything was measured. */
    float getIntegratedLoudness() noexcept override { return programmeMeter.getLoudness(); }
    float getLoudnessRangeLimits (float* low, float* high) noexcept override;
    float getLoudnessRange() noexcept override { return loudnessFloor; }
    bool isRunning() noexcept override { return programmeMeter.isRunning(); }
    /** At once: programme energies and count zeroed, maximum short-term cleared. */
    void reset() noexcept override;
    void stop() noexcept override { programmeMeter.setRunning (false); }
    void start() noexcept override { programmeMeter.setRunning (true); }
    /** Programme energies and count zeroed and the short-term window emptied (both filters
        keep their state); the maximum short-term loudness and running stay as they are. */
    void restart() noexcept override;

    static void* operator new (std::size_t size);
    static void operator delete (void* p) noexcept;

private:
    CLoudnessATSCA85() = default;

    CSimpleLoudnessMeter programmeMeter;
    CWindowedLoudnessMeter shortTermMeter;
    float maxShortTermLoudness = loudnessFloor;
};
} // namespace qMetering
