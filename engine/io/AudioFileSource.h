#pragma once

#include "engine/chain/BlockProducer.h"
#include "engine/fs/FailedStep.h"
#include "engine/fs/FileVersion.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

/** The head of a chain: reads an audio file through a JUCE reader and hands out blocks of
    float samples (integer files scaled by 2^-31, so -2147483648 is exactly -1.0; float
    files passed through).

    Reads start at the prepared StreamInfo's startPosition; position and
    streamInfo.startPosition advance together. A block holds at most the requested number
    of frames, the buffer's size, maxBlockSize and what is left of the file; it fills the
    first min(buffer channels, stream channels) channels from sample 0.

    What is left of the file: up to min(stream length, reader length) for a reader that
    knows its length (WAV, AIFF). A compressed file read through FFmpeg (MP3, WMA, FLAC,
    Ogg Vorbis) only announces a length, which may be more or fewer frames than decode: it
    is read until decoding ends, whatever the stream's or the reader's length say, and the
    block that reaches the end holds the frames decoded up to there (possibly none); the
    stream then ends cleanly.

    A read that fails (decoding cannot go on past damaged data or a change of channels or
    rate, the file changed, broke or cannot be read any further) delivers an empty block,
    ends the stream (hasMoreData turns false) and is kept: getResult() tells the owner the
    source did not deliver the whole file, and why and where (the time in the stream). A
    float sample that is NaN or infinite fails the read the same way: no meter can hold it.

    A file read through a TrackedFileInputStream (every file the probe opens) is read as
    it was when the reader opened it: a read that comes up short of the length the file
    had then fails, where it happens, though the reader itself took it for silence or for
    the end of decoding; and the block that reaches the end of the stream fails it when
    the file's size is no longer the one it had (one fstat per file and pass), so a file
    cut, grown or written to while it is read never passes as the audio read. A file that
    was already short when opened is read as the audio it holds.

    Thread: made on the message thread, then used by one worker thread. produceBlock
    neither allocates nor locks (the reader may do I/O). */
class AudioFileSource : public AbstractBlockProducer
{
public:
    AudioFileSource() = default;
    ~AudioFileSource() override;

    void produceBlock (juce::AudioSourceChannelInfo& block) override;

    /** True while frames are left (see the class comment) and no read has failed. */
    bool hasMoreData() override;

    /** Moves the read position (frames); negative frames count as 0. Overwritten by
        prepare, which takes the prepared StreamInfo's startPosition. */
    virtual void setPosition (juce::int64 frame);

    /** The next frame to read. */
    virtual juce::int64 getPosition() const { return position; }

    /** Takes the reader to read from (usually the probe's). */
    void setReader (std::unique_ptr<juce::AudioFormatReader> newReader);

    /** Names the file that openFile() opens later, on the thread that reads it, so that
        whoever sets up the source (the message thread) opens no decoder.
        Thread: before the source is handed to its reading thread. */
    void setFile (const juce::File& fileToOpen);

    /** Opens the file named by setFile through probeAudioFile, unless a reader is set
        already (then nothing happens). The tags of a file decoded through FFmpeg are not
        copied again: its job read them at the import.
        @param probedInfo  receives the probe's description when the file was probed now
                           (null allowed), but for a file decoded through FFmpeg with the
                           metadata it held before (the job's); left as it is otherwise.
        @returns ok, or the probe's refusal in words (FileProbeError::describe). A refusal
                 of the system (no descriptor left, a share's connection gone) is kept as
                 the read fault too (getReadFault): it lies outside the file.
        Thread: the reading thread; reads the file's headers. */
    virtual juce::Result openFile (StreamInfo* probedInfo = nullptr);

    juce::AudioFormatReader* getReader() const noexcept { return reader.get(); }

    /** The version of the file (FileVersion) as this source's
        reader opened it, when the reader reads that file through a TrackedFileInputStream;
        nothing otherwise. Thread: the reading thread, or any once reading ended. */
    virtual std::optional<FileVersion> getOpenedVersion (const juce::File& fileRead) const;

    /** Another descriptor (close-on-exec, the caller's to close) of the file as this
        source's reader opened it, when it reads that file through a TrackedFileInputStream:
        what the job measured, whatever was renamed onto its name since. -1 otherwise, or
        with errno set when the system refuses one more descriptor.
        Thread: the reading thread, or any once reading ended. */
    virtual int duplicateOpenedFile (const juce::File& fileRead) const;

    /** ok, or the first read failure since the last prepare: "reading the audio failed:
        <what> at HH:MM:SS" (the reader's reason where it gives one, the time in the
        stream where reading stopped; for a sample that is not finite, "a sample is not a
        finite number" and its time). */
    juce::Result getResult() const { return result; }

    /** The read of getResult() that failed for a cause outside the file: while its file
        was still the version opened (a read that ended early or gave an error on a file
        nobody changed: the disk or share failed, not the file), or refused by the system
        (FailedStep::isRefusalOfTheSystem), also where openFile failed so: step read, the
        file and the error number (0 for a read that only came up short). None for every
        other result. Thread: as getResult. */
    const FailedStep& getReadFault() const noexcept { return readFault; }

    /** Whether the read of getResult() failed since its file changed while it was read (its
        size, times, owner or mode, or another file at its place): the file is another
        version now, nothing in its bytes was found wrong. Thread: as getResult. */
    bool changedWhileRead() const noexcept { return fileChanged; }

protected:
    void onPrepare() override;

    /** The frame where reading the reader ends, as far as it is known now: for an
        CompressedAudioFormatReader the frames it decodes once it has reached its end, and no
        bound before; for any other reader min(stream length, its length). */
    juce::int64 endOf (const juce::AudioFormatReader& source) const noexcept;

    /** Frames left before the end: end - position, >= 0. */
    juce::int64 framesLeft (juce::int64 end) const noexcept;

    /** Clamps a request to the block's buffer, maxBlockSize and framesLeft. */
    int framesToDeliver (const juce::AudioSourceChannelInfo& block, juce::int64 end) const noexcept;

    /** Scales count integer samples of the channel in place to float. */
    static void convertIntToFloat (float* channel, int count) noexcept;

    void advance (int count) noexcept;

    /** The first of count frames at which one of the channels holds a NaN or an infinity;
        count when every sample is finite. Never allocates. */
    static int firstNonFiniteFrame (const float* const* channels, int numChannels, int count) noexcept;

    /** Keeps a read failure (see getResult) at the frame of a sample that is not finite. */
    void noteNonFiniteSample (juce::int64 frame);

    /** Keeps the first read failure (see getResult): the failing reader's reason when it
        is an CompressedAudioFormatReader that gives one, else a failure at the position. */
    void noteReadFailure (const juce::AudioFormatReader* failedReader = nullptr);

    /** Keeps a read failure when a read of the source's file came up short of the length
        the file had when opened (see TrackedFileInputStream). No system call.
        @returns whether the file changed so. */
    bool noteChangedFile (const juce::AudioFormatReader& source);

    /** For the block that reached the end of the stream: keeps a read failure when the
        source's file is no longer the version it was when opened, naming what changed
        ("the file changed while it was read (its modification time changed)"). One fstat. */
    void checkVersionAtEnd (const juce::AudioFormatReader& source);

    /** The version of fileRead as source opened it, when source reads that file. */
    static std::optional<FileVersion> openedVersionOf (const juce::AudioFormatReader* source, const juce::File& fileRead);

    /** duplicateOpenedFile of source's file, when source reads fileRead; else -1. */
    static int duplicateOpenedFileOf (const juce::AudioFormatReader* source, const juce::File& fileRead);

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::File file;
    juce::int64 position = 0;
    juce::Result result = juce::Result::ok();
    FailedStep readFault;
    bool fileChanged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileSource)
};

/** A source with a default StreamInfo, no reader and position 0.
    Thread: any. */
std::unique_ptr<AudioFileSource> makeAudioFileSource();
