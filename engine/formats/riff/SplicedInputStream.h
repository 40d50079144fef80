#pragma once

#include <juce_core/juce_core.h>

/** A stream that reads as a header held in memory, then a range of another stream, then
    a few zero bytes: the checked view of a WAV or AIFF file that JUCE's readers are given
    (see ContainerLayout), whose audio stays in the file and is read from there.

    Reads of the range go to the source at the matching position; a source that delivers
    fewer bytes than asked (the file shrank) makes the read shorter, as a file's end does.
    setPosition clamps to [0, getTotalLength()] and always succeeds.

    Thread: one thread at a time, as any stream. */
class SplicedInputStream : public juce::InputStream
{
public:
    /** @param header       the bytes the stream starts with
        @param source       the stream the range is read from; deleted with this stream
                            when owned (releaseSource hands it back)
        @param rangeStart   the range's first byte in the source
        @param rangeLength  the range's length in bytes (>= 0)
        @param numZeros     zero bytes after the range (a chunk's pad byte) */
    SplicedInputStream (juce::MemoryBlock header, juce::InputStream* source, bool ownsSource,
                        juce::int64 rangeStart, juce::int64 rangeLength, int numZeros);
    ~SplicedInputStream() override;

    /** Gives up ownership of the source: it is no longer deleted with this stream. */
    void releaseSource() noexcept { ownsSource = false; }

    /** Where this stream notes that it was deleted (nullptr: nowhere). JUCE's readers take
        the stream they are given and delete it when their constructor throws, so whoever
        lends it can tell whether it is still theirs to delete. */
    void noteDeletionIn (bool* flag) noexcept { deletionFlag = flag; }

    /** The stream the range is read from. */
    juce::InputStream* getSource() const noexcept { return source; }

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    const juce::MemoryBlock header;
    juce::InputStream* source;
    bool ownsSource;
    const juce::int64 rangeStart, rangeLength, totalLength;
    juce::int64 position = 0;
    bool* deletionFlag = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplicedInputStream)
};
