#pragma once

#include <juce_core/juce_core.h>

/** The samples of a WAV file as the output writer stores them and a reader gives them back.

    The writer hands JUCE's WAV writer 32-bit integers made as JUCE's writeFromFloatArrays
    makes them: each float clipped to [-1, 1] and rounded, round (x * (2^31 - 1)). JUCE's
    writer keeps the top 8, 16 or 24 bits of each (an arithmetic shift, which rounds down)
    and writes 32 bits as float, the samples as they are. A reader gives back the stored
    integer / 2^(bits - 1).

    Thread: any. Nothing allocates. */
class WavSampleQuantiser
{
public:
    /** For a file written at bitsPerSample: 8, 16 or 24 store integers; any other depth is
        taken as float, which stores the samples unchanged. */
    explicit WavSampleQuantiser (int bitsPerSample = 32) noexcept;

    /** The depth the WAV writer writes for a requested depth (12 -> 16, 20 -> 24; above 24
        -> 32, float; 0 or less -> 16). */
    static int wavBitDepthFor (int requestedBits) noexcept;

    /** The 32-bit integers the writer is handed for numSamples floats. */
    static void toIntegers (const float* source, int* dest, int numSamples) noexcept;

    /** dest = the samples as a reader gets them back from the file; dest may equal source. */
    void quantise (const float* source, float* dest, int numSamples) const noexcept;

    /** Whether the file stores other values than the floats it is given (an integer depth). */
    bool changesSamples() const noexcept { return droppedBits > 0; }

private:
    int droppedBits = 0;    // low bits of the 32-bit integer the file does not keep
    double readScale = 1.0; // 2^-(bits - 1): the reader's full scale
};
