#pragma once

#include "engine/formats/FrameDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <utility>
#include <vector>

class OggPageCheck;

/** The reader of the compressed formats: MP3 and WMA, and Ogg Vorbis, through FFmpeg's
    decoders, and FLAC through libFLAC's (createCompressedFlacReader); read only, there is no
    writer. Its kind table (in the source) is the one place that says which demuxing and
    decoder a kind of file is read with.

    For MP3 and WMA it stands where a Windows build uses the system's media reader, and
    behaves like it towards the rest of the program: format name "Windows Media",
    extensions ".mp3" and ".wma", compressed, 16 bits per sample reported, samples delivered
    as 32-bit float. For Ogg Vorbis it describes files as JUCE's Ogg reader does (format name
    "Ogg-Vorbis file", extension ".ogg", 16 bits per sample, JUCE's metadata names for the
    Vorbis comments), so that tables, reports and stored sessions read the same.

    MP3 and WMA files are demuxed by the program's own parsers (Mp3FrameDecoder,
    AsfFrameDecoder: an ASF file by its header's GUID, any other as MPEG audio), which hand
    FFmpeg's decoders their frames and media objects; FFmpeg's demuxers and format probes
    decide nothing for them. Of FFmpeg's demuxers only "ogg" is tried (with the Vorbis
    decoder alone), so a file of another container never reaches FFmpeg's other parsers.

    Thread: a format object may be shared; each reader belongs to one thread at a time. */
class CompressedAudioFormat : public juce::AudioFormat
{
public:
    /** What a format object reads. */
    enum class Kind
    {
        windowsMedia, ///< MP3 and WMA
        oggVorbis     ///< Ogg Vorbis, single or chained
    };

    /** The format name every MP3/WMA reader reports. */
    static constexpr const char* formatName = "Windows Media";

    /** The format name every Ogg Vorbis reader reports (JUCE's Ogg reader's). */
    static constexpr const char* oggVorbisFormatName = "Ogg-Vorbis file";

    explicit CompressedAudioFormat (Kind kindToRead = Kind::windowsMedia);
    ~CompressedAudioFormat() override;

    /** Whether the readers it opens from now on copy the file's tags into their metadata
        (they do unless told otherwise). A file's tags can number tens of thousands: whoever
        knows them already (a job, from its import) opens its readers without.
        Thread: the thread that opens readers with this object. */
    void setCopiesTags (bool shouldCopyTags) noexcept { copiesTags = shouldCopyTags; }

    /** Why the last createReaderFor of this object returned nullptr, where the reader said
        ("holds 2 audio streams at once"); empty otherwise.
        Thread: the thread that opens readers with this object. */
    const juce::String& getWhyNotOpened() const noexcept { return whyNotOpened; }

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** Opens a reader, or returns nullptr when the stream is not a file of this format with
        an audio stream of known length. Opening reads the headers only: lengthInSamples is
        the length the container announces (a Xing/LAME frame count, the ASF header, the
        granule position of the last Ogg page, or an estimate from the bit rate) until
        reading reaches the end of decoding (see CompressedAudioFormatReader); encoder delay and
        padding are removed where the container records them.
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

private:
    const Kind kind;
    bool copiesTags = true;
    juce::String whyNotOpened;
};

/** The reader made by CompressedAudioFormat and createCompressedFlacReader.

    Its lengthInSamples starts as what the headers announce, which may be more or fewer
    frames than decode (a LAME frame count holds the encoder's delay and padding, a bit
    rate only estimates, the granule position of a damaged Ogg page can claim hours). It
    bounds no read: reading goes on until decoding ends. The read that reaches the end
    delivers the frames decoded up to there, clears the rest, sets lengthInSamples to the
    number of frames decoded and returns true; hasFoundEnd() is then true, and frames
    beyond that end read as silence, as with JUCE's readers.

    readSamples delivers float samples (usesFloatingPointData is true). Reading forward is
    sequential decoding; a read before the last decoded position restarts the decoder from
    the head of the file. Never throws on corrupt data; no copy ever reads or writes past a
    buffer.

    In MP3, WMA and Ogg Vorbis, data that does not decode fails the read there ("damaged
    data at 00:00:10"), and so does what the program's own demuxing of MP3 and WMA finds
    (Mp3FrameWalk: a frame of another stream, bytes that are no frame, a CRC that fails;
    AsfFrameDecoder: packets or media objects missing, repeated or out of order, a data
    object cut), at the time of the frame it lies in. An MP3 whose last frame is broken off,
    or short of its length header's frame count with nothing after it, ends cut (endsCut).

    The stream is what its first decoded frame holds (channels, rate). Every later frame is
    checked against it; a mono frame in a stream of more channels is copied to every
    channel where the reader's kind allows it (WMA, FLAC).

    A FLAC file is decoded through libFLAC (LibFlacFrameDecoder), every frame it decodes
    (blocks longer than the stream information's largest among them), none without its
    checks: a frame that fails its CRC-8 or CRC-16 or does not parse, or sync lost and found
    again, fails the read there ("damaged data at 00:00:03"); a last frame broken off by the
    end of the file ends the stream cleanly, and bytes after the last frame that are no
    frame, no proved tag and no zeros are damage.

    An Ogg file's pages are checked as decoding reads them (OggPageCheck): damage among
    them (a checksum that fails, a page lost, a link without its end) fails the read that
    reaches the first frame it affects, or the end of decoding ("damaged data at
    00:00:03"); a file that ends inside a page or without its end-of-stream page is cut,
    not damaged.

    A read fails (clears the missing part, returns false, and getFailure() says why, naming
    the time) when decoding cannot go on: a frame with another channel count or rate (an
    Ogg chain whose links differ), samples that cannot be converted, data after the last
    decoded frame that never decodes up to the end of the file, a decoder that cannot be
    restarted, a FLAC frame that fails its checks, or decoding that ends before an end found
    earlier (the file changed since).
    Every later read that reaches the fault fails the same way. */
class CompressedAudioFormatReader : public juce::AudioFormatReader
{
public:
    /** What a reader accepts. */
    struct Kind
    {
        const char* demuxers;           ///< static comma-separated list of the FFmpeg demuxers tried; nullptr: the program's own demuxing (MP3, ASF)
        const char* codec;              ///< the only codec accepted (FFmpeg's name), or nullptr for any
        bool copiesMonoFrames;          ///< a mono frame in a stream of more channels is copied to each
        bool namesVorbisCommentsAsJuce; ///< metadata under the names JUCE's Ogg reader uses
        bool keepsGranuleSpan;          ///< Ogg Vorbis: the frames its granule positions span (OggVorbisSpan)
        bool oneAudioStream;            ///< a file declaring more than one audio stream is not opened
    };

    /** Takes ownership of the stream (as every juce::AudioFormatReader does). Only the
        kind's demuxers and codec are tried; the kind must outlive the reader (a static).
        Call openHeaders() before use. */
    CompressedAudioFormatReader (juce::InputStream* sourceStream, const Kind& kindToRead,
                                 const juce::String& readerFormatName);
    ~CompressedAudioFormatReader() override;

    /** Opens the demuxer and decoder and takes the stream's description from the headers
        (no audio is decoded beyond what FFmpeg needs to identify the codec), with the
        file's tags in the metadata when copyTags is set (see addTags).
        @returns false when the stream cannot be opened or announces no length. */
    bool openHeaders (bool copyTags = true);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** The exact length the stream's header promises, in frames: a FLAC file's stream
        information's total, an MP3's Xing/Info/VBRI frame count times its frames' samples
        less LAME's delay and padding where its tag gives them (what decodes of the whole
        file); 0 when it promises none (the other formats' lengths are estimates). A read
        may end short of it (a file cut short). */
    juce::int64 getPromisedLength() const;

    /** Whether a read has reached the end of decoding: lengthInSamples is then the number
        of frames the stream decodes to. */
    bool hasFoundEnd() const noexcept { return endFound; }

    /** Whether the end of decoding, once found, is a cut: a FLAC file short of its stream
        information's total, an MP3 whose last frame is broken off, or that ends after its
        last whole frame short of the frame count its header gives. Such a file is read as
        the audio it holds. */
    bool endsCut() const noexcept { return endFound && cutFound; }

    /** Why the last read failed, with the time in the stream where it happened
        ("the channel count changes from 2 to 1 at 00:00:03"); empty while no read failed. */
    const juce::String& getFailure() const noexcept { return failure; }

private:
    class Decoder;
    friend class CompressedAudioFormat;
    friend std::unique_ptr<juce::AudioFormatReader> createCompressedFlacReader (const juce::File&, juce::String*);

    bool restartDecoder();

    /** Decodes the frame after the pending one. @returns false at the end of decoding or
        when it cannot go on; true with no frame pending when reading goes on from the
        start through libFLAC (FFmpeg refused FLAC frames that libFLAC decodes). */
    bool decodeNextFrame();

    /** Called when decoding ends inside a read: the first time, the frames decoded become
        the length. @returns whether the read succeeded. */
    bool noteEndOfDecoding();

    /** Ogg: checks the pages up to where decoding has read (to the end where it ended), and
        shortens the frame pending to end where the first damage found begins (to nothing
        when it lies wholly past it). */
    void checkOggPages (bool toTheEnd);

    /** Records why a read fails, at the given frame of the stream. @returns false. */
    bool fail (const juce::String& what, juce::int64 frame);

    const Kind& kind;
    bool decodesWithLibFlac = false; // a FLAC file: decoded through libFLAC, not FFmpeg
    juce::String openFailure;        // why the decoder last failed to open, where it says
    std::unique_ptr<FrameDecoder> decoder;
    juce::AudioBuffer<float> pending; // the last decoded frame, planar float
    juce::int64 pendingStart = 0;     // file position of pending's first sample
    int pendingFrames = 0;
    bool endFound = false; // lengthInSamples counts the frames decoded, not the announced ones
    bool cutFound = false; // decoding ended at a cut (see endsCut)
    juce::String failure;

    std::unique_ptr<OggPageCheck> oggPages; // Ogg: the pages checked so far, kept across restarts

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressedAudioFormatReader)
};

/** A time in a stream as "HH:MM:SS" (whole seconds, cut, never rounded up), for messages
    that name where in a file something happened. Thread: any. */
juce::String formatStreamTime (juce::int64 frame, double sampleRate);

/** Adds tags to metadata as juce::StringPairArray::set would, one after the other: a key
    equal to an earlier one ignoring case gives it its value and keeps the earlier
    spelling. It takes n log n time for n tags where set takes n^2 (it searches every key
    for each one it adds, seconds for a file of 30,000 tags). Keys new to metadata come in
    the order of their names. Thread: any. */
void addTags (juce::StringPairArray& metadata, const std::vector<std::pair<juce::String, juce::String>>& tags);

/** A reader of a FLAC file, decoded through libFLAC (LibFlacFrameDecoder) behind the same
    reader and checks as FFmpeg's formats, described from the stream information (rate,
    channels, bits per sample, announced length). Unlike JUCE's FLAC reader, which reads
    silence past a cut or a damaged frame, its reads end where decoding stops, so the
    reader of the audio finds the file's true end, and fail at a frame that fails its
    checks. Its metadata holds none of the file's tags: the probe describes FLAC files with
    JUCE's reader's. Null when libFLAC does not open the file as FLAC (or its first frame
    fails), and whyNot (when given) says why.
    Thread: any. Reads the headers and the first frame. */
std::unique_ptr<juce::AudioFormatReader> createCompressedFlacReader (const juce::File& file, juce::String* whyNot = nullptr);
