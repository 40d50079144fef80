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

    /** Opens a reader, or returns nullptr when the stream is not a decodable MP3/ASF file
        or holds no audio frame. Opening decodes the whole stream once, so the reader's
        lengthInSamples is the decoded length: encoder delay and padding are removed where
        the container records them (LAME/Xing headers), and a stream that stops decoding
        part-way is as long as what decoded before the fault.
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

/** The reader made by FFmpegAudioFormat. Its lengthInSamples comes from a full decode at
    opening, so callers need not measure it again.

    readSamples delivers float samples (usesFloatingPointData is true). Reading forward is
    sequential decoding; a read before the last decoded position restarts the decoder from
    the head of the file. A read that the decoder cannot satisfy (the file changed or broke
    since opening) clears the missing part and returns false. Never throws on corrupt data.

    The stream is what its first decoded frame holds (channels, rate). Every later frame is
    checked against it: a mono frame in a stream of more channels (a damaged MP3 frame) is
    copied to every channel; a frame with another rate, another channel count or a sample
    format that cannot be converted ends the stream there, as a truncated file does. No
    copy ever reads or writes past a buffer. */
class FFmpegAudioFormatReader : public juce::AudioFormatReader
{
public:
    /** Takes ownership of the stream (as every juce::AudioFormatReader does). Call
        openAndMeasure() before use. */
    explicit FFmpegAudioFormatReader (juce::InputStream* sourceStream);
    ~FFmpegAudioFormatReader() override;

    /** Opens the decoder, decodes the whole stream to measure it and rewinds.
        @returns false when the stream cannot be decoded or holds no audio. */
    bool openAndMeasure();

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    class Decoder;
    friend juce::int64 countDecodableFrames (const juce::File&, const char*);

    bool restartDecoder();
    bool decodeNextFrame();

    std::unique_ptr<Decoder> decoder;
    juce::AudioBuffer<float> pending;     // the last decoded frame, planar float
    juce::int64 pendingStart = 0;         // file position of pending's first sample
    int pendingFrames = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFmpegAudioFormatReader)
};

/** The frames of a FLAC file (or of the container the demuxer names) that decode, up to
    the first fault, counted by FFmpeg; -1 when FFmpeg cannot open the file as such. JUCE's
    FLAC reader reads silence past a truncated end instead of failing, so the probe checks
    its announced length against this count. (An Ogg count is short of the true length:
    FFmpeg drops the first Vorbis packet's samples; it serves as a bound only.)
    Thread: any. Reads and decodes the whole file. */
juce::int64 countDecodableFrames (const juce::File& file, const char* demuxer = "flac");
