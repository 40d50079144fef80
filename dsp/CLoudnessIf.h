#pragma once

/** A complete loudness meter: momentary, short-term, integrated loudness and loudness
    range of a programme fed block by block (ITU-R BS.1770-4, EBU R128, EBU Tech 3341
    and 3342). Loudness values are LUFS, ranges LU; readings without data are
    qMetering::loudnessFloor.
    Thread: one object is used by one thread at a time; nothing locks.
    process never allocates. */
class CLoudnessIf
{
public:
    virtual ~CLoudnessIf() = default;

    /** One code per channel: 1 surround (+1.5 dB), 2 excluded, anything else front. */
    virtual void setChannelTypes (const unsigned* types) noexcept = 0;
    /** Feeds numSamples frames of separate channels. */
    virtual void process (const float* const* channels, int numSamples) noexcept = 0;
    /** Computes and stores the integrated loudness where the meter does so on request. */
    virtual float calculateIntegratedLoudness() noexcept = 0;
    /** Loudness of the last 400 ms. */
    virtual float getMomentaryLoudness() noexcept = 0;
    /** Loudness of the last 3 s. */
    virtual float getShortTermLoudness() noexcept = 0;
    virtual float getMaxMomentaryLoudness() noexcept = 0;
    virtual float getMaxShortTermLoudness() noexcept = 0;
    /** Gated integrated loudness; -120 when blocks exist but none passes the gates. */
    virtual float getIntegratedLoudness() noexcept = 0;
    /** Loudness range (LU) with its low and high percentiles (LUFS) through low and high. */
    virtual float getLoudnessRangeLimits (float* low, float* high) noexcept = 0;
    virtual float getLoudnessRange() noexcept = 0;
    virtual bool isRunning() noexcept = 0;
    /** The next process call clears every reading. */
    virtual void reset() noexcept = 0;
    /** No further blocks are stored. */
    virtual void stop() noexcept = 0;
    virtual void start() noexcept = 0;
    /** Running again from an empty window; readings are cleared by the next process call. */
    virtual void restart() noexcept = 0;
};

/** A loudness meter that also gives the gain for a target loudness. */
class CLoudnessNormalizeIf : public CLoudnessIf
{
public:
    ~CLoudnessNormalizeIf() override = default;

    /** Linear amplitude gain that brings the measured programme to targetLufs. 1.0 while
        running, without blocks, and when no block can pass the gates. */
    virtual float gainForTarget (float targetLufs) noexcept = 0;
};
