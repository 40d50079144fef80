#pragma once

#include <juce_core/juce_core.h>

/** Reads a stream front to back through one buffer, so that a parser walking a file's
    frames or packets reads each byte from the file once: bytes asked for again while they
    are still held cost no read, and a refill keeps the bytes not yet passed over. Bytes
    skipped (a large tag between frames) are never read.

    Reads elsewhere in the file (a look at the tags at its end) go to the stream directly and
    leave the buffer as it is.

    Thread: one thread at a time; it moves the stream's position as it likes. */
class StreamWindow
{
public:
    /** Reads from the stream, which must outlive the window, stepBytes at a time. */
    explicit StreamWindow (juce::InputStream& streamToRead, int stepBytes = 65536);

    /** numBytes from position on, held by the window: nullptr when the stream holds fewer
        (then use available() to learn how many it holds). The pointer stays valid until
        the next call. Bytes before position are let go unless held still. */
    const juce::uint8* bytesAt (juce::int64 position, int numBytes);

    /** How many bytes the stream holds from position on, at most numBytes (reads them). */
    int available (juce::int64 position, int numBytes);

    /** Copies numBytes at position into destination, from the buffer where it holds them,
        else straight from the stream (the buffer is left as it is). @returns false when the
        stream holds fewer. */
    bool readAt (juce::int64 position, void* destination, int numBytes);

    /** The stream's length. */
    juce::int64 getTotalLength() const noexcept { return totalLength; }

private:
    bool fill (juce::int64 position, int numBytes);

    juce::InputStream& stream;
    const int step;
    const juce::int64 totalLength;
    juce::HeapBlock<juce::uint8> buffer;
    int capacity = 0;
    juce::int64 bufferStart = 0; // the file position of buffer[0]
    int held = 0;                // bytes held from bufferStart on
};
