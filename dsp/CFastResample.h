#pragma once

#include <cstddef>

/** Cheap sample-rate converter for planar float channels: four-point cubic interpolation
    between the input samples, in one of two kernels (kernel type 1: Catmull-Rom spline;
    any other: the cubic through the four points' differences). No anti-alias filter, so
    it suits upsampling and measuring, not downsampling for listening.

    The step s is the number of input frames per output frame (1 / ratio: 0.25 upsamples
    by 4). Output frame j lies at input time j * s; it is interpolated between input frames
    p - 2 and p - 1, so the output lags the input by two frames.

    Lifecycle: construct, init, process ... (reset starts a new stream), release or destroy.
    Thread: one object belongs to one thread. init allocates; the process operations never do. */
class CFastResample
{
public:
    /** kernelType 1 selects Catmull-Rom. Nothing is allocated until init. */
    CFastResample (int numChannels, int maxBlockFrames, int kernelType);
    virtual ~CFastResample();

    CFastResample (const CFastResample&) = delete;
    CFastResample& operator= (const CFastResample&) = delete;

    /** Allocates the channel buffers (zeroed) for blocks of maxBlockFrames, or of
        newMaxBlockFrames when it is above 0, and resets.
        @returns 0, or 5000003 for a channel count or block size below 1.
        Throws std::bad_alloc. */
    int init (int newMaxBlockFrames = 0);

    /** Converts numInFrames frames of every channel with step s. out[c] must hold
        numInFrames / s + 1 frames.
        @returns the frames written per channel; 0 and nothing written when not initialised,
                 numInFrames is outside 0 ... maxBlockFrames, or s is not positive and finite. */
    int process (const float* const* in, int numInFrames, float* const* out, double step) noexcept;

    /** As process, but writes at most maxOutFrames frames; input frames that were not
        reached are kept and used first by the next call (leftover + numInFrames must not
        exceed maxBlockFrames, else nothing is done and 0 is returned). */
    int processLimited (const float* const* in, int numInFrames, float* const* out, int maxOutFrames, double step) noexcept;

    /** Input frames to pass to processLimited for numOutFrames output frames. */
    int getNumInputFramesNeeded (int numOutFrames, double step) const noexcept;

    /** Starts a new stream: history and position back to 0. */
    void reset() noexcept;
    /** Frees the buffers; init must run again before processing. */
    void release() noexcept;

    /** Position of the next output relative to the first frame of the next call's input
        (frames, >= 0), for callers that group the outputs by input frame. */
    double getTime() const noexcept { return time; }
    int getLeftoverFrames() const noexcept { return leftoverFrames; }
    int getNumChannels() const noexcept { return channels; }
    int getMaxBlockFrames() const noexcept { return maxBlockFrames; }

    static constexpr int historyFrames = 4;

private:
    int run (int totalFrames, float* const* out, int maxOutFrames, double step) noexcept;
    static bool isValidStep (double step) noexcept;

    float** channelBuffers = nullptr; // each points historyFrames floats into its allocation
    int position = 0;
    int channels;
    int maxBlockFrames;
    int leftoverFrames = 0;
    double time = 0.0;
    bool catmullRom;
};
