#pragma once

#include <cstddef>
#include <cstdint>

/** The signal library's foundation: processor-level selection, the table of float
    vector operations and the library allocator.

    Levels: 0 generic code, 3 SSE2, 4 SSE3, 5 SSE4.2, 6 AVX. Every level gives the
    results of the generic code within float rounding (sums may be formed in another
    order), and the index searches pick the same index at every level.

    Counts n are element counts; a count <= 0 does nothing (outputs of reductions
    are then left as described per entry). Pointers must not be null when n > 0.
    Unless stated otherwise, in-place operations allow srcDst == src.

    Thread: every table operation is re-entrant and may run on any thread. qrxfInit
    and the hook setters must run before worker threads use the library. */

class CqrxfFFT_If;

/** Allocation hook: size in bytes, alignment in bytes (a power of two).
    Returns null on failure. */
using QrxfAllocHook = void* (*)(std::size_t size, std::size_t alignment);

/** Reallocation hook: block from the allocation hook (or null), new size in bytes,
    alignment. Keeps min(old, new) bytes of content; returns null on failure and
    then leaves the old block untouched. */
using QrxfReallocHook = void* (*)(void* p, std::size_t size, std::size_t alignment);

/** Free hook: block from the allocation or reallocation hook, or null. */
using QrxfFreeHook = void (*) (void* p);

/** The vector operations, in their fixed order. Call them as qrxfDispatch.qrxfMul (...). */
struct QrxfDispatchTable
{
    /** n floats aligned for the level (4 bytes at level 0, 16 at 3 to 5, 32 at 6).
        Throws std::bad_alloc. Free with qrxfFreeAndNull or qrxfFree. */
    float* (*qrxfAllocFloats) (int n);
    /** Frees *p when not null and sets *p to null. */
    void (*qrxfFreeAndNull) (float** p);
    /** p[0..n) = 0. */
    void (*qrxfZero) (float* p, int n);
    /** Largest value and its index: starts from *max = -1e37, *index = 0 and takes
        src[i] when src[i] >= *max, so ties go to the later index and NaN is never taken. */
    void (*qrxfMaxIndex) (const float* src, float* max, int* index, int n);
    /** Smallest value and its index: starts from *min = 1e37, *index = 0 and takes
        src[i] when src[i] < *min, so ties keep the earlier index. */
    void (*qrxfMinIndex) (const float* src, float* min, int* index, int n);
    /** *out = (float sum in index order) / n. Untouched when n <= 0. */
    void (*qrxfMean) (const float* src, float* out, int n);
    /** Sample standard deviation, sqrt (sum of squared deviations / (n - 1)). Untouched when n <= 0. */
    void (*qrxfStdDev) (const float* src, float* out, int n);
    /** *out = sqrt (sum of squares / n). Untouched when n <= 0. */
    void (*qrxfRms) (const float* src, float* out, int n);
    /** srcDst[i] = max (srcDst[i], src[i]); srcDst keeps its value when the compare fails (NaN). */
    void (*qrxfMaxEvery) (float* srcDst, const float* src, int n);
    /** srcDst[i] += src[i]. */
    void (*qrxfAdd) (float* srcDst, const float* src, int n);
    /** srcDst[i] += c. */
    void (*qrxfAddConst) (float* srcDst, float c, int n);
    /** srcDst[i] -= src[i]. */
    void (*qrxfSub) (float* srcDst, const float* src, int n);
    /** srcDst[i] *= src[i]. */
    void (*qrxfMul) (float* srcDst, const float* src, int n);
    /** srcDst[i] *= c. */
    void (*qrxfMulConst) (float* srcDst, float c, int n);
    /** srcDst[i] /= src[i]. */
    void (*qrxfDiv) (float* srcDst, const float* src, int n);
    /** srcDst[i] += a[i] * b[i] (product rounded, then added). */
    void (*qrxfAddProduct) (float* srcDst, const float* a, const float* b, int n);
    /** Clears the sign bit of every value. */
    void (*qrxfAbs) (float* srcDst, int n);
    /** exp, computed in double. */
    void (*qrxfExp) (float* srcDst, int n);
    /** Square root, computed in double. */
    void (*qrxfSqrt) (float* srcDst, int n);
    /** v = ln (v < level ? value : v), computed in double. */
    void (*qrxfFlooredLn) (float* srcDst, float level, float value, int n);
    /** *out = float sum of a[i] * b[i]. Untouched when n <= 0. */
    void (*qrxfDot) (const float* a, const float* b, float* out, int n);
    /** v < level -> value. */
    void (*qrxfThresholdLT) (float* srcDst, float level, float value, int n);
    /** v > level -> value. */
    void (*qrxfThresholdGT) (float* srcDst, float level, float value, int n);

    // Packed real spectrum of an N-point real transform (N floats): element 0 holds the
    // DC and N/2 values, elements 1 .. N/2-1 hold (re, im) pairs. Split form: re holds
    // N/2 + 1 values, im the N/2 - 1 imaginary parts of bins 1 .. N/2-1.

    /** Split form -> packed form; for N < 4 only element 0. */
    void (*qrxfPackSpectrum) (float* dst, const float* re, const float* im, int N);
    /** Packed form -> split form; for N < 4 only element 0. */
    void (*qrxfUnpackSpectrum) (float* re, float* im, const float* src, int N);
    /** qrxfAdd over 2 * n floats (n elements). */
    void (*qrxfSpectrumAdd) (float* srcDst, const float* src, int n);
    /** Element 0: both reals multiplied separately; elements 1 .. n-1: complex product. */
    void (*qrxfSpectrumMul) (float* srcDst, const float* src, int n);
    /** Does nothing. */
    void (*qrxfNoOp)();
    /** dst[0] = pi; dst[i] = atan2 (im, re), and +pi/2 when re = 0 and im != 0. */
    void (*qrxfSpectrumPhase) (float* dst, const float* src, int n);
    /** Element 0: each real accumulates its product; elements 1 .. n-1: complex multiply-add. */
    void (*qrxfSpectrumAddProduct) (float* srcDst, const float* a, const float* b, int n);
    /** dst[0] = |DC|; dst[i] = sqrt (re^2 + im^2) in double. */
    void (*qrxfSpectrumMagnitude) (float* dst, const float* src, int n);
    /** Negates the imaginary parts of elements 1 .. N/2-1; nothing for N < 4. */
    void (*qrxfSpectrumConjugate) (float* p, int N);
    /** Maps angles in radians into (-pi, pi]. */
    void (*qrxfWrapPhase) (float* dst, const float* src, int n);
    /** sin and cos, computed in double. */
    void (*qrxfSinCos) (float* sinOut, float* cosOut, const float* src, int n);
    /** 2 * n. */
    int (*qrxfTwice) (int n);
    /** 2 * n + 1. */
    int (*qrxfTwicePlusOne) (int n);
    /** Creates the real FFT object of the level; 0 or 5000003, *fft null on failure. */
    int (*qrxfFFTCreate) (CqrxfFFT_If** fft, int windowSize, int zeroFillFactor, int windowType);
    /** Destroys an FFT object and nulls *fft; 0 or 5000003. */
    int (*qrxfFFTDestroy) (CqrxfFFT_If** fft);

    // Helpers beyond the fixed set, used on the hot paths of meters and limiter.

    /** dst[i] = src[i]; the ranges must not overlap. */
    void (*qrxfCopy) (float* dst, const float* src, int n);
    /** dst[i] = value. */
    void (*qrxfSet) (float* dst, float value, int n);
};

/** The table of the current level. Filled before main() runs. */
extern QrxfDispatchTable qrxfDispatch;

/** Selects the level and fills qrxfDispatch.
    - Once set up, cap -1 changes nothing, and a cap >= the current level changes
      nothing: a later call can only lower the level.
    - A cap <= -2 (or any cap below the current level) runs the detection again with
      the cap; negative caps count as 6. Caps 0, 1 and 2 select the generic code.
    Thread: start-up (message thread) or before worker threads use the table; a call
    with cap -1 after set-up is safe from any thread. Never allocates. */
void qrxfInit (int cap);

/** Current level: 0, 3, 4, 5 or 6. */
int qrxfGetLevel();

/** Version text of the library, e.g. "1.0.0+abcdef0". */
const char* qrxfGetVersion();

/** Build date of the library, as the compiler's __DATE__ ("Mmm dd yyyy"). */
const char* qrxfGetBuildDate();

/** Total of all sizes passed to qrxfAlloc since start (bytes). Never decreases:
    neither qrxfFree nor qrxfRealloc changes it. Thread-safe. */
std::uint64_t qrxfGetAllocatedBytes();

/** Allocates through the allocation hook. alignment is a power of two (0 counts as 1).
    Adds size to the counter. Throws std::bad_alloc when the hook fails. */
void* qrxfAlloc (std::size_t size, std::size_t alignment);

/** Resizes through the reallocation hook (p may be null). Keeps min(old, new) bytes.
    The counter is not changed. Throws std::bad_alloc when the hook fails; the old
    block is then still valid. */
void* qrxfRealloc (void* p, std::size_t size, std::size_t alignment);

/** Frees through the free hook; null is ignored. */
void qrxfFree (void* p);

/** Frees the blocks the default allocator keeps for the calling thread's next blocks
    (ThreadBlockCache): for a thread that has run out of work. Never throws. */
void qrxfReleaseKeptBlocks();

/** Replace one hook (null restores the default). The three hooks form a set: a block
    from one allocation hook must be resized and freed by its matching hooks.
    The defaults keep a small header before each block (its size and the distance to
    the start of the underlying posix_memalign block) so that the default realloc
    knows how much to copy. Thread: before worker threads use the library. */
void qrxfSetAllocHook (QrxfAllocHook hook);
void qrxfSetReallocHook (QrxfReallocHook hook);
void qrxfSetFreeHook (QrxfFreeHook hook);
