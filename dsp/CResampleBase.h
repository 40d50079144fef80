#pragma once

#include <cstddef>
#include <cstdint>

/** Band-limited sample-rate converter (windowed-sinc interpolation): every output sample is
    the input interpolated at its time through a Kaiser-windowed sinc (beta 9) with Nz zero
    crossings on each side, cut off at 0.9 + Nz / 1280 of the lower Nyquist rate. The filter
    is tabulated 256 times per zero crossing and read with linear interpolation; the
    position is a 15-bit fixed-point phase.

    Rates enter only as their ratio f = outRate / inRate; the ratio and the channel count
    (up to the one given at creation) may change from call to call. Input and output are
    interleaved. Output frame k of the stream is the input interpolated at input time k / f;
    it is delivered getLatencyFrames() input frames late (the first call after creation or
    reset holds that many frames back as look-ahead).

    Two sample types: CResampleFloat (float) and CResampleInt (16-bit, saturating).
    The free functions below are the component's entry points; result codes 0 and 5000003.
    Thread: one engine belongs to one thread. create allocates; processFrames never does;
    processExact only when its output queue must grow. */
class CResampleBase
{
public:
    /** Makes an engine. zeroCrossings Nz 1 ... 120; maxBlockFrames and channels >= 1 (the
        most frames and channels one call may carry); sampleType 0 float, 1 int16; stereo
        selects the two-channel path for calls with exactly two channels.
        @returns 0 with *out set; 5000003 (and *out null) for any other value.
        Throws std::bad_alloc (nothing is left allocated). */
    static int create (CResampleBase** out, int zeroCrossings, int maxBlockFrames, int channels, int sampleType, bool stereo);
    /** Deletes the engine (if any) and nulls *engine. @returns 0. */
    static int destroy (CResampleBase** engine) noexcept;
    /** The engine's process; @returns the output frames written (0 for a refused call). */
    static int processFrames (CResampleBase* engine, const void* input, void* output, double inRate, double outRate,
                              int channels, int numInFrames) noexcept;
    /** Delivers exactly min (numOutFrames, available) frames through an output queue that
        keeps any surplus for the next call; the queue grows to what the call produces.
        @returns the frames delivered. Throws std::bad_alloc when the queue cannot grow. */
    static int processExact (CResampleBase* engine, const void* input, void* output, double inRate, double outRate,
                             int channels, int numInFrames, int numOutFrames);
    /** Input frames to give processExact for numOutFrames output frames. */
    static int getNumInputFramesNeeded (CResampleBase* engine, int numOutFrames, double inRate, double outRate) noexcept;
    /** The same for processFrames (no queue). */
    static int getNumInputFramesNeededDirect (CResampleBase* engine, int numOutFrames, double inRate, double outRate) noexcept;
    /** The engine's reset. @returns 0. */
    static int resetEngine (CResampleBase* engine) noexcept;
    /** The engine's setGain. @returns 0 or 5000003. */
    static int setEngineGain (CResampleBase* engine, float gain) noexcept;
    /** The library's version text and build date. */
    static const char* getVersion() noexcept;
    static const char* getBuildDate() noexcept;

    virtual ~CResampleBase();

    CResampleBase (const CResampleBase&) = delete;
    CResampleBase& operator= (const CResampleBase&) = delete;

    /** Converts numInFrames interleaved frames of channels channels. output must hold
        getNumOutputFrames (numInFrames, inRate, outRate) frames.
        @returns the frames written; 0 and nothing done for channels outside 1 ... the
                 created count, numInFrames outside 0 ... maxBlockFrames, rates that are
                 not positive and finite or a ratio inRate / outRate above 1000. */
    virtual int process (const void* input, void* output, double inRate, double outRate, int channels,
                         int numInFrames) noexcept = 0;
    /** Starts a new stream: history zeroed, look-ahead held back again. @returns 0. */
    virtual int reset() noexcept;
    /** Puts frames (<= the buffer's history room) of interleaved samples at the front of the
        history, as if they had come before the next input. */
    virtual void setHistory (const void* samples, int channels, int frames) noexcept = 0;
    /** Frames the next process with these arguments writes. */
    virtual int getNumOutputFrames (int numInFrames, double inRate, double outRate) const noexcept;

    /** Input frames held back at this ratio: max (history, (int)(max (1, inRate / outRate)
     * (Nz + 1) + 1)). */
    int getLatencyFrames (double inRate, double outRate) const noexcept;
    /** reset, history grown for the ratio, then the time moved by startOffset input frames.
        @returns the history in frames. */
    int restart (double startOffset, double inRate, double outRate) noexcept;
    /** Output gain (0.99 after creation). @returns 0, or 5000003 for gain <= 0 (kept). */
    int setGain (float newGain) noexcept;
    float getGain() const noexcept { return gain; }

    int getTableLength() const noexcept { return tableLength; }
    int getHistoryFrames() const noexcept { return historyFrames; }
    float getCutoff() const noexcept { return cutoff; }
    int getZeroCrossings() const noexcept { return zeroCrossings; }
    int getMaxChannels() const noexcept { return maxChannels; }
    int getMaxBlockFrames() const noexcept { return maxBlockFrames; }
    int getFifoFrames() const noexcept { return fifoFrames; }

    /** Filter design helpers: sin (pi x cutoff) / (pi x), 1 at 0; the Kaiser window of entry
        j of n; the modified Bessel function I0. */
    static float sinc (float x, float cutoff) noexcept;
    static float kaiserWindow (int j, int n, float beta) noexcept;
    static float besselI0 (float x) noexcept;

    /** Largest ratio inRate / outRate a call may use. */
    static constexpr double maxDownsamplingRatio = 1000.0;
    static constexpr int entriesPerCrossing = 256;

protected:
    CResampleBase (int zeroCrossings, int maxBlockFrames, int channels, bool stereo, bool isInt16) noexcept;

    /** Allocates buffers and tables and designs the filter. Throws std::bad_alloc. */
    virtual void init() = 0;
    virtual void release() noexcept = 0;
    virtual void makeFilter (int n) noexcept = 0;
    /** Grows the output queue to hold frames frames of maxChannels channels. */
    virtual void reserveQueue (int frames) = 0;
    /** Moves count frames of the queue: from its front into output, then the rest forward. */
    virtual void takeFromQueue (void* output, int channels, int count) noexcept = 0;
    /** Where the next process writes when it appends to the queue. */
    virtual void* queueEnd (int channels) noexcept = 0;

    /** Whether a call's arguments are acceptable (see process). */
    bool acceptsCall (double inRate, double outRate, int channels, int numInFrames) const noexcept;
    /** History needed for the ratio f. */
    int historyFor (double f) const noexcept;
    /** Output frames for nx positions at the ratio f. */
    static int countOutputs (int nx, double f) noexcept;
    /** Time step per output: 1 / f in single precision for the float form, double for int16. */
    double timeStep (double f) const noexcept { return isInt16 ? 1.0 / f : static_cast<double> (static_cast<float> (1.0 / f)); }

    int zeroCrossings;
    int tableLength;
    int maxBlockFrames;
    int maxChannels;
    int bufferFrames;  // frames of the interleaved history buffer (stride maxChannels)
    int historyFrames; // Xoff: frames kept on each side of the current block
    int readFrame;     // Xp: buffer frame of the next block's first position
    int endFrame;      // end of the buffered input
    int creep = 0;     // frames skipped by the last creep correction
    int lastOutputCount = 0;
    int tableStep = 0;
    int fifoFrames = 0;
    int fifoCapacityFrames = 0;
    bool firstCall = true;
    float cutoff;
    float kaiserBeta = 9.0f;
    float gain = 0.99f;
    double time; // buffer position of the next output
    bool stereo;
    bool isInt16;
};
