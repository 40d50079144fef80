#pragma once

#include "engine/chain/StreamInfo.h"
#include "engine/fs/Fd.h"

#include <juce_audio_formats/juce_audio_formats.h>

class FileWriteStream;

#include <memory>
#include <vector>

/** One WAV file to write: its path, the stream it will hold and, once opened, its writer.

    The file gets the stream's rate, channel layout (an AudioChannelSet built from the
    WAVE mask, so 5.1 is written as 5.1 and not as JUCE's default for six channels) and
    metadata, each count of entries in it (cue points, labels, notes, regions, loops)
    bounded by the entries it holds: nothing is written that the metadata does not hold.
    The sampler chunk ("smpl") that JUCE's writer makes of any metadata is written as a
    "JUNK" chunk of its size unless the metadata hold one ("NumSampleLoops").
    A bit depth the WAV writer does not take is written at the next one it does
    (12 -> 16, 20 -> 24; above 32 -> 32; 0 -> 16).

    Thread: made on the message thread, then used by one worker thread at a time. */
class AudioFileTarget
{
public:
    AudioFileTarget (const juce::String& path, const StreamInfo& info);

    /** Deletes the writer without an explicit flush (JUCE's writer still completes the
        header when it is deleted). */
    ~AudioFileTarget();

    /** (Re)opens the file and its writer: deletes a writer that is open, creates missing
        parent folders and opens a writer on the file emptied. A file held (holdFile(), or
        an earlier opening) is emptied through its descriptor and no name is opened; else the
        file is taken by name (FileWriteStream::Mode::reuseOwn: this user's own regular file
        at the path, or a new file; a link, a FIFO or another user's file there is never
        opened) and held from then on, until closeWriter().
        @returns ok, or a failure naming the path and the reason (folder or file cannot be
        created, file cannot be opened for writing, the stream cannot be written as WAV),
        with the system's words for an error of the file system ("Permission denied").
        On failure no writer exists. */
    juce::Result openWriter();

    /** Takes over an open descriptor of the file (as its pass file was made): the first
        openWriter() then opens no name either. A descriptor below 0 is ignored. */
    void holdFile (int descriptor);

    /** Hands the held descriptor over (-1 when none is held): the caller closes it. */
    int takeHeldFile() noexcept;

    /** Flushes and deletes the writer, when there is one, and lets the file go: the next
        openWriter() opens it by name again.
        @returns ok, or a failure when the data could not be written completely, naming the
                 system's cause ("No space left on device"). */
    juce::Result closeWriter();

    /** Flushes the writer (header and buffered data) and keeps it open.
        @returns ok (also when there is no writer), or a failure when writing failed. */
    juce::Result flush();

    /** Writes numFrames frames of the given channels (at least getNumChannels() pointers).
        @returns ok, or a failure when there is no writer or the write failed. */
    juce::Result write (const float* const* channels, int numFrames);

    bool hasWriter() const noexcept { return writer != nullptr; }
    const juce::String& getPath() const noexcept { return path; }
    const StreamInfo& getInfo() const noexcept { return info; }
    int getNumChannels() const noexcept { return info.getNumChannels(); }

    /** The bit depth the WAV writer uses for a requested depth. */
    static int wavBitDepthFor (int requestedBits) noexcept;

    /** The channel layout of a mask: its speaker bits when they count numChannels, else
        JUCE's canonical layout for that many channels. */
    static juce::AudioChannelSet channelSetFor (int wavMask, int numChannels);

private:
    juce::Result fail (const juce::String& reason) const;
    juce::Result writeFailure() const;
    void prepareScratch();
    void releaseHeldFile();
    bool writeAsIntegers (const float* const* channels, int numFrames);

    juce::String path;
    std::unique_ptr<juce::AudioFormat> format;
    StreamInfo info;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    FileWriteStream* stream = nullptr; // owned by writer (or the stream it writes to)
    Fd heldFile;                       // the file, from the first opening to closeWriter()

    // Integer samples for the writer, sized when it opens: JUCE's own float path
    // allocates a scratch buffer on every call, which a worker writing block after
    // block must not do.
    std::vector<int> scratch;
    std::vector<int*> scratchChannels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileTarget)
};

/** A target for a WAV file at path holding info's stream; no writer yet.
    Thread: any. */
std::unique_ptr<AudioFileTarget> makeWavFileTarget (const juce::String& path, const StreamInfo& info);
