/*
 * Serves byte ranges of a stream out of one sliding buffer. bytesAt and available go through fill,
 * which moves the buffer's start to the requested position and tops it up, while readAt copies
 * from the buffer or reads past it. Both paths move the stream's position, so each seeks before it
 * reads.
 */
#include "engine/formats/StreamWindow.h"

#include <cstring>

StreamWindow::StreamWindow (juce::InputStream& streamToRead, int stepBytes)
    : stream (streamToRead)
    , step (juce::jmax (4096, stepBytes))
    , totalLength (streamToRead.getTotalLength())
{
}

bool StreamWindow::fill (juce::int64 position, int numBytes)
{
    if (position < 0 || numBytes < 0 || numBytes > totalLength - position)
        return false;

    const auto end = position + numBytes;

    if (position >= bufferStart && end <= bufferStart + held)
        return true;

    // Keep what is held from position on (a frame that straddles the last refill); read
    // only what follows it.
    const bool keeps = position >= bufferStart && position <= bufferStart + held;
    // With 65536 bytes held from 0 and a step of 65536, asking for 1000 bytes at 65000 keeps 536
    // and wants 66072, so the buffer grows.
    const auto kept = keeps ? (int)(bufferStart + held - position) : 0;
    const auto wanted = (int)juce::jmin ((juce::int64)juce::jmax (numBytes, kept + step), totalLength - position);

    if (wanted > capacity)
    {
        juce::HeapBlock<juce::uint8> larger ((size_t)wanted);

        if (kept > 0)
            std::memcpy (larger.get(), buffer.get() + (position - bufferStart), (size_t)kept);

        buffer.swapWith (larger);
        capacity = wanted;
    }
    else if (kept > 0 && position > bufferStart)
    {
        std::memmove (buffer.get(), buffer.get() + (position - bufferStart), (size_t)kept);
    }

    // Updated only now because the copies above need the old start; a failed seek or short read
    // then still leaves both fields matching the buffer.
    bufferStart = position;
    held = kept;

    if (!stream.setPosition (position + kept))
        return false;

    while (held < wanted)
    {
        const auto numRead = stream.read (buffer.get() + held, wanted - held);
        if (numRead <= 0)
            break;
        held += numRead;
    }

    return end <= bufferStart + held;
}

const juce::uint8* StreamWindow::bytesAt (juce::int64 position, int numBytes)
{
    return fill (position, numBytes) ? buffer.get() + (position - bufferStart) : nullptr;
}

int StreamWindow::available (juce::int64 position, int numBytes)
{
    // Clamped to what is left, since fill refuses a range that crosses the end: 100 bytes asked
    // for 30 before it become 30.
    const auto count = (int)juce::jlimit ((juce::int64)0, (juce::int64)juce::jmax (0, numBytes), totalLength - position);
    return bytesAt (position, count) != nullptr ? count : 0;
}

bool StreamWindow::readAt (juce::int64 position, void* destination, int numBytes)
{
    if (position < 0 || numBytes < 0 || numBytes > totalLength - position)
        return false;

    if (position >= bufferStart && position + numBytes <= bufferStart + held)
    {
        std::memcpy (destination, buffer.get() + (position - bufferStart), (size_t)numBytes);
        return true;
    }

    return stream.setPosition (position) && stream.read (destination, numBytes) == numBytes;
}
