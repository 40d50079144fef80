#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

/** A decoder of one compressed stream, frame by frame, from the start of its file: what
    CompressedAudioFormatReader reads through (FFmpeg's Ogg demuxer and Vorbis decoder, the
    program's own MP3 and ASF demuxing feeding FFmpeg's decoders, or libFLAC for FLAC).

    The stream is what its first decoded frame holds (channels, rate), fixed by open().
    Thread: one thread at a time. */
class FrameDecoder
{
public:
    virtual ~FrameDecoder() = default;

    /** Opens the stream from its first byte and decodes its first frame.
        @returns false when it is not decodable audio of the decoder's kind. */
    virtual bool open() = 0;

    /** The channels and rate of the stream, as its first frame holds them. */
    virtual int getNumChannels() const = 0;
    virtual int getSampleRate() const = 0;

    /** The bits per sample the stream's header gives for its samples; 0 when unknown. */
    virtual int getBitsPerRawSample() const = 0;

    /** WAVE speaker mask of the stream's layout, or 0 when none is known. */
    virtual juce::int64 getChannelMask() const = 0;

    /** The length the headers announce, in frames (see CompressedAudioFormatReader). */
    virtual juce::int64 getAnnouncedLength() const = 0;

    /** Adds the file's tags to target, under the names the reader's kind uses. */
    virtual void copyTags (juce::StringPairArray& target) const = 0;

    /** Decodes the next frame into out, always with getNumChannels() channels.
        @returns the number of frames (> 0), 0 at the end of the stream, -1 when decoding
        cannot go on (getFault() says why). Once it has returned -1 it always does. */
    virtual int decodeNext (juce::AudioBuffer<float>& out) = 0;

    /** What stopped decoding, to be followed by its time; empty while nothing did. */
    virtual const juce::String& getFault() const noexcept = 0;

    /** Where in the stream (frames) what stopped decoding lies, where the decoder learnt it
        only later (a CRC judged over the frames after it); -1: where decoding stopped. */
    virtual juce::int64 getFaultFrame() const { return -1; }

    /** The exact length the headers promise, in frames (FLAC's stream information's
        total); 0 when they promise none exact. */
    virtual juce::int64 getPromisedLength() const { return 0; }

    /** Whether decoding ended at a cut the decoder tells by itself (a last frame broken off,
        fewer frames than the header counts), once decodeNext has returned 0. */
    virtual bool endsCut() const { return false; }

protected:
    /** Leaves out of the numFrames decoded into out the first framesToSkip and those past
        framesToKeep (an encoder's delay and padding, frames outside a granule span),
        moving the rest to the front; counts both down. @returns the frames kept. */
    static int keepSpan (juce::AudioBuffer<float>& out, int numFrames, juce::int64& framesToSkip, juce::int64& framesToKeep)
    {
        const auto skipped = (int)juce::jmin ((juce::int64)numFrames, framesToSkip);
        const auto kept = (int)juce::jmin ((juce::int64) (numFrames - skipped), framesToKeep);
        framesToSkip -= skipped;
        framesToKeep -= kept;

        if (skipped > 0 && kept > 0)
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                std::memmove (out.getWritePointer (ch), out.getReadPointer (ch, skipped), sizeof (float) * (size_t)kept);

        return kept;
    }
};
