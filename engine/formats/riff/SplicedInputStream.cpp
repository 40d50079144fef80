/*
 * Serves one run of bytes from three stretches laid end to end: the header in memory, a range of
 * the source, then zeros. The position alone decides which stretch read() copies from, and one
 * call may cross all three. setPosition() moves only that position; the source is sought when a
 * read next needs it.
 */
#include "engine/formats/riff/SplicedInputStream.h"

#include <cstring>

// The total is built from the members, not the parameters: headerToUse is empty once moved from,
// and rangeLength is already clamped to 0 or more.
SplicedInputStream::SplicedInputStream (juce::MemoryBlock headerToUse, juce::InputStream* sourceToUse, bool ownsSourceStream,
                                        juce::int64 start, juce::int64 length, int numZeros)
    : header (std::move (headerToUse))
    , source (sourceToUse)
    , ownsSource (ownsSourceStream)
    , rangeStart (start)
    , rangeLength (juce::jmax ((juce::int64)0, length))
    , totalLength ((juce::int64)header.getSize() + rangeLength + juce::jmax (0, numZeros))
{
}

SplicedInputStream::~SplicedInputStream()
{
    if (deletionFlag != nullptr)
        *deletionFlag = true;

    if (ownsSource)
        delete source;
}

bool SplicedInputStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit ((juce::int64)0, totalLength, newPosition);
    return true;
}

int SplicedInputStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* dest = static_cast<char*> (destBuffer);
    const auto headerSize = (juce::int64)header.getSize();
    int done = 0;

    while (done < maxBytesToRead && position < totalLength)
    {
        const auto wanted = (juce::int64) (maxBytesToRead - done);

        if (position < headerSize)
        {
            const auto count = (int)juce::jmin (wanted, headerSize - position);
            std::memcpy (dest + done, static_cast<const char*> (header.getData()) + position, (size_t)count);
            done += count;
            position += count;
        }
        else if (position < headerSize + rangeLength)
        {
            const auto offset = position - headerSize;
            const auto count = (int)juce::jmin (wanted, rangeLength - offset);

            // The source keeps a position of its own that other users may have moved, so it is
            // compared before each read; sequential reads skip the seek.
            if (source == nullptr || (source->getPosition() != rangeStart + offset && !source->setPosition (rangeStart + offset)))
                break;

            const auto got = source->read (dest + done, count);

            if (got <= 0)
                break; // the file ends early: so does this stream's read

            done += got;
            position += got;

            // What arrived is already counted in position, so the next call resumes there; the
            // zeros never stand in for missing range bytes.
            if (got < count)
                break;
        }
        else
        {
            const auto count = (int)juce::jmin (wanted, totalLength - position);
            std::memset (dest + done, 0, (size_t)count);
            done += count;
            position += count;
        }
    }

    return done;
}
