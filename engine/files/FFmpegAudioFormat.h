#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Reads MP3 and WMA files through FFmpeg's libraries (read only; there is no writer).

    It stands where a Windows build uses the system's media reader, and behaves like it
    towards the rest of the program: format name "Windows Media", extensions ".mp3" and
    ".wma", compressed, 16 bits per sample reported, samples delivered as 32-bit float.

    Only the "mp3" and "asf" demuxers are ever tried, so a file of another container never
    reaches FFmpeg's other parsers.

    Thread: a format object may be shared; each reader belongs to one thread at a time. */
class FFmpegAudioFormat : public juce::AudioFormat
{
public:
    /** The format name every reader of this format reports. */
    static constexpr const char* formatName = "Windows Media";

    FFmpegAudioFormat();
    ~FFmpegAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** Opens a reader, or returns nullptr when the stream is not an MP3/ASF file with an
        audio stream of known length. Opening reads the headers only: lengthInSamples is
        the length the container announces (a Xing/LAME frame count, the ASF header, or an
        estimate from the bit rate) until reading reaches the end of decoding (see
        FFmpegAudioFormatReader); encoder delay and padding are removed where the
        container records them.
        @param deleteStreamIfOpeningFails as for juce::AudioFormat. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** Always nullptr: this format does not write. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo,
                                              double sampleRateToUse,
                                              unsigned int numberOfChannels,
                                              int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
    using juce::AudioFormat::createWriterFor;
};

/** The reader made by FFmpegAudioFormat and createFFmpegFlacReader.

    Its lengthInSamples starts as what the headers announce, which may be more or fewer
    frames than decode (a LAME frame count holds the encoder's delay and padding, a bit
    rate only estimates). It bounds no read: reading goes on until decoding ends. The read
    that reaches the end delivers the frames decoded up to there, clears the rest, sets
    lengthInSamples to the number of frames decoded and returns true; hasFoundEnd() is
    then true, and frames beyond that end read as silence, as with JUCE's readers.

    readSamples delivers float samples (usesFloatingPointData is true). Reading forward is
    sequential decoding; a read before the last decoded position restarts the decoder from
    the head of the file. A read that the decoder cannot satisfy (the decoder cannot be
    restarted, or decoding ends before an end found earlier: the file changed or broke
    since) clears the missing part and returns false. Never throws on corrupt data.

    The stream is what its first decoded frame holds (channels, rate). Every later frame is
    checked against it: a mono frame in a stream of more channels (a damaged MP3 frame) is
    copied to every channel; a frame with another rate, another channel count or a sample
    format that cannot be converted ends the stream there, as a truncated file does. No
    copy ever reads or writes past a buffer. */
class FFmpegAudioFormatReader : public juce::AudioFormatReader
{
public:
    /** Takes ownership of the stream (as every juce::AudioFormatReader does). Only the
        given FFmpeg demuxers (a static comma-separated list) are tried. Call openHeaders()
        before use. */
    FFmpegAudioFormatReader (juce::InputStream* sourceStream, const char* demuxersToAllow,
                             const juce::String& readerFormatName);
    ~FFmpegAudioFormatReader() override;

    /** Opens the demuxer and decoder and takes the stream's description from the headers
        (no audio is decoded beyond what FFmpeg needs to identify the codec).
        @returns false when the stream cannot be opened or announces no length. */
    bool openHeaders();

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Whether a read has reached the end of decoding: lengthInSamples is then the number
        of frames the stream decodes to. */
    bool hasFoundEnd() const noexcept { return endFound; }

private:
    class Decoder;
    friend std::unique_ptr<juce::AudioFormatReader> createFFmpegFlacReader (const juce::File&);

    bool restartDecoder();
    bool decodeNextFrame();

    /** Called when decoding ends inside a read: the first time, the frames decoded become
        the length. @returns whether the read succeeded. */
    bool noteEndOfDecoding();

    const char* demuxers;
    std::unique_ptr<Decoder> decoder;
    juce::AudioBuffer<float> pending; // the last decoded frame, planar float
    juce::int64 pendingStart = 0;     // file position of pending's first sample
    int pendingFrames = 0;
    bool endFound = false; // lengthInSamples counts the frames decoded, not the announced ones

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFmpegAudioFormatReader)
};

/** A reader of a FLAC file through FFmpeg, described from the stream information (rate,
    channels, bits per sample, announced length). Unlike JUCE's FLAC reader, which reads
    silence past a cut or a damaged frame, its reads end where decoding stops, so the
    reader of the audio finds the file's true end. Null when FFmpeg cannot open the file
    as FLAC. Thread: any. Reads the headers only. */
std::unique_ptr<juce::AudioFormatReader> createFFmpegFlacReader (const juce::File& file);
