#include "engine/formats/CompressedAudioFormat.h"

#include "engine/formats/FFmpegPacketDecoder.h"
#include "engine/formats/FirstFrameOpening.h"
#include "engine/formats/asf/AsfFrameDecoder.h"
#include "engine/formats/asf/AsfHeader.h"
#include "engine/formats/flac/LibFlacFrameDecoder.h"
#include "engine/formats/mpeg/Mp3FrameDecoder.h"
#include "engine/formats/ogg/OggPageCheck.h"
#include "engine/formats/ogg/OggPageSync.h"
#include "engine/formats/ogg/OggVorbisSpan.h"
#include "engine/formats/tags/TrailingTags.h"
#include "engine/io/FileProbe.h"
#include "engine/io/TrackedFileInputStream.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace
{
constexpr int ioBufferBytes = 32768;

// MP3 and WMA are demuxed by the program's own parsers, which feed FFmpeg's decoders.
const CompressedAudioFormatReader::Kind windowsMediaKind{nullptr, nullptr, true, false, false, false};
const CompressedAudioFormatReader::Kind oggVorbisKind{"ogg", "vorbis", false, true, true, true};
const CompressedAudioFormatReader::Kind flacKind{"flac", nullptr, true, false, false, false};

/** What decoding fails with where the file's own bytes hold damage (followed by its time). */
const char* const damagedData = "damaged data";

int readFromStream (void* opaque, uint8_t* buffer, int size)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const auto numRead = stream->read (buffer, size);
    return numRead > 0 ? numRead : AVERROR_EOF;
}

int64_t seekInStream (void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);

    if (whence == AVSEEK_SIZE)
        return stream->getTotalLength();

    juce::int64 target = offset;
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR)
        target += stream->getPosition();
    else if ((whence & ~AVSEEK_FORCE) == SEEK_END)
        target += stream->getTotalLength();

    return stream->setPosition (target) ? stream->getPosition() : -1;
}

/** Whether a tag's text is UTF-8 that JUCE's strings hold safely (isUtf8Text): a tag
    that is not is left out. */
bool isUtf8 (const char* text)
{
    return text != nullptr && isUtf8Text (text, std::strlen (text));
}

/** The Vorbis comments JUCE's Ogg reader copies into its metadata, under its names, by
    the keys FFmpeg gives them (matched ignoring case, as libvorbis does): the comment's
    own name, but TRACKNUMBER as "track". FFmpeg also gives DESCRIPTION as "comment", so a
    file with a DESCRIPTION and no COMMENT shows it as the comment, where JUCE showed none. */
constexpr std::pair<const char*, const char*> vorbisCommentNames[] = {
    {"ENCODER", "encoder"},
    {"TITLE", "id3title"},
    {"ARTIST", "id3artist"},
    {"ALBUM", "id3album"},
    {"COMMENT", "id3comment"},
    {"DATE", "id3date"},
    {"GENRE", "id3genre"},
    {"track", "id3trackNumber"},
};

bool readAt (juce::InputStream& stream, juce::int64 position, void* destination, int numBytes)
{
    return position >= 0 && stream.setPosition (position) && stream.read (destination, numBytes) == numBytes;
}

/** Whether the bytes from position to end are nothing but whole Ogg pages that start no
    packet (the rest of the last packet, an empty last page) and at most one page at the
    end cut short (a file broken off in its last page). Anything else there (bytes that are
    no page, a page whose checksum fails, a page that starts a packet) is damage, or a link
    that cannot be read. */
bool holdsOnlyValidOrCutOggPages (juce::InputStream& stream, juce::int64 position, juce::int64 end)
{
    OggPageSync sync;
    ogg_page page;

    while (position < end)
    {
        const auto found = OggPageSync::pageAt (stream, position, end, sync, page);

        if (found != OggPageSync::PageAt::whole)
            return found == OggPageSync::PageAt::cut;

        const bool empty = page.header_len == 27; // no segments
        if (!(ogg_page_continued (&page) != 0 || empty))
            return false;

        position += page.header_len + page.body_len;
    }

    return true;
}

/** Where the data of the stream ends before the tags it may end with (TrailingTags). Reads
    the stream; leaves its position anywhere. */
juce::int64 endOfTaggedData (juce::InputStream& stream)
{
    return TrailingTags::findStart (stream, 0, stream.getTotalLength());
}

/** Where the bytes written before end stop: before zero bytes at the very end (space that a
    copy broken off never wrote). Reads the stream; leaves its position anywhere. */
juce::int64 endOfWrittenData (juce::InputStream& stream, juce::int64 end)
{
    constexpr int chunkBytes = 65536;
    juce::HeapBlock<char> chunk (chunkBytes);

    while (end > 0)
    {
        const auto count = (int)juce::jmin ((juce::int64)chunkBytes, end);

        if (!readAt (stream, end - count, chunk.get(), count))
            break;

        int zeros = 0;
        while (zeros < count && chunk[count - 1 - zeros] == 0)
            ++zeros;

        end -= zeros;

        if (zeros < count)
            break;
    }

    return end;
}

/** Where the audio data of the stream ends: before the tags it may end with and zero bytes
    at the very end. Reads the stream; leaves its position anywhere. */
juce::int64 endOfAudioData (juce::InputStream& stream)
{
    return endOfWrittenData (stream, endOfTaggedData (stream));
}

/** The decoder of a file the program demuxes itself: an ASF file (WMA) by its header
    object's GUID, any other as MPEG audio (MP3). */
std::unique_ptr<FrameDecoder> makeOwnDemuxingDecoder (juce::InputStream& stream)
{
    juce::uint8 start[16] = {};

    if (readAt (stream, 0, start, 16) && AsfHeader::beginsAsf (start))
        return std::make_unique<AsfFrameDecoder> (stream);

    return std::make_unique<Mp3FrameDecoder> (stream);
}

/** Where a FLAC file's frames may lie (before its tags) and where its written bytes end. */
FlacDataEnds flacDataEnds (juce::InputStream& stream)
{
    const auto position = stream.getPosition();
    const auto framesEnd = endOfTaggedData (stream);
    const FlacDataEnds ends{framesEnd, endOfWrittenData (stream, framesEnd)};
    stream.setPosition (position);
    return ends;
}
} // namespace

//==============================================================================
/** One open FFmpeg demuxer and decoder over the reader's stream; decodes frame by frame. */
class CompressedAudioFormatReader::Decoder : public FrameDecoder
{
public:
    Decoder (juce::InputStream& streamToUse, const Kind& kindToRead)
        : stream (streamToUse)
        , kind (kindToRead)
    {
    }

    ~Decoder() override
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);

        if (io != nullptr)
            av_freep (&io->buffer);
        avio_context_free (&io);
    }

    /** Opens the stream from its first byte. @returns false when it is not decodable audio. */
    bool open() override
    {
        if (!stream.setPosition (0))
            return false;

        auto* buffer = static_cast<unsigned char*> (av_malloc (ioBufferBytes));
        if (buffer == nullptr)
            return false;

        io = avio_alloc_context (buffer, ioBufferBytes, 0, &stream, readFromStream, nullptr, seekInStream);
        if (io == nullptr)
        {
            av_free (buffer);
            return false;
        }

        format = avformat_alloc_context();
        if (format == nullptr)
            return false;

        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->format_whitelist = av_strdup (kind.demuxers);

        // Probing opens a decoder per stream: only the kind's codec is ever opened.
        if (kind.codec != nullptr)
            format->codec_whitelist = av_strdup (kind.codec);

        if (avformat_open_input (&format, nullptr, nullptr, nullptr) < 0)
            return false; // format was freed by FFmpeg and set to null

        if (avformat_find_stream_info (format, nullptr) < 0)
            return false;

        // Two audio streams at once (an Ogg file multiplexes them, of any codec) are not one
        // stream's audio: reading the first would lose the other without a word.
        if (const auto numAudio = countAudioStreams(); kind.oneAudioStream && numAudio > 1)
        {
            fault = "holds " + juce::String (numAudio) + " audio streams at once";
            return false;
        }

        const AVCodec* decoderCodec = nullptr;
        streamIndex = findAudioStream (decoderCodec);
        if (streamIndex < 0 || decoderCodec == nullptr)
            return false;

        codec = avcodec_alloc_context3 (decoderCodec);
        if (codec == nullptr)
            return false;

        // An Ogg Vorbis stream's audio is what its granule positions say: the decoder hands
        // out every frame, and decodeNext leaves out what lies outside them.
        if (kind.keepsGranuleSpan)
            readVorbisSpan();

        if (avcodec_parameters_to_context (codec, format->streams[streamIndex]->codecpar) < 0 || avcodec_open2 (codec, decoderCodec, nullptr) < 0)
            return false;

        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (frame == nullptr || packet == nullptr)
            return false;

        // The stream is what its first frame holds, fixed here for the reader's life. The
        // codec context follows every decoded frame (and FFmpeg's stream description can
        // come from any frame it probed), so a damaged frame must not redefine the stream.
        // A stream whose first frame does not decode opens as an empty one (decodeNext
        // ends at once), so that callers tell "no such stream" from "nothing decodes";
        // damage met before it opens the stream, whose first read then says where.
        const bool holdingFrame = receiveFrame() == 1;
        opening.opened (holdingFrame ? 1 : fault.isNotEmpty() ? -1
                                                              : 0);
        firstFrameLength = holdingFrame ? juce::jmax (0, frame->nb_samples) : 0;
        const auto& layout = holdingFrame ? frame->ch_layout : codec->ch_layout;
        numChannels = layout.nb_channels;
        sampleRate = holdingFrame ? frame->sample_rate : codec->sample_rate;
        channelMask = layout.order == AV_CHANNEL_ORDER_NATIVE ? (juce::int64)layout.u.mask : 0;
        return numChannels > 0 && sampleRate > 0;
    }

    /** The channels and rate of the stream, as its first frame holds them. */
    int getNumChannels() const override { return numChannels; }
    int getSampleRate() const override { return sampleRate; }
    int getBitsPerRawSample() const override { return codec->bits_per_raw_sample; }

    /** The length the container announces (its header, a Xing/LAME frame count, FLAC's
        stream information, the last Ogg page's granule position, or an estimate from the
        bit rate), in frames. When it announces none (a damaged last Ogg page), the first
        frame's length: what is known to decode; reading finds the rest. 0 when not even
        the first frame decodes. */
    juce::int64 getAnnouncedLength() const override
    {
        const auto* audio = format->streams[streamIndex];
        juce::int64 announced = 0;

        if (granuleSpan.has_value())
            announced = granuleSpan->getLengthFrames();
        else if (audio->duration > 0)
            announced = av_rescale_q (audio->duration, audio->time_base, AVRational{1, getSampleRate()});
        else if (format->duration > 0)
            announced = av_rescale_q (format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, getSampleRate()});

        return opening.announcedLength (announced, firstFrameLength);
    }

    /** WAVE speaker mask of the stream's layout, or 0 when FFmpeg knows no speaker order. */
    juce::int64 getChannelMask() const override { return channelMask; }

    void copyTags (juce::StringPairArray& target) const override
    {
        if (kind.namesVorbisCommentsAsJuce)
        {
            // The comments live with the stream; FFmpeg may copy them to the file too.
            for (const auto& [key, name] : vorbisCommentNames)
            {
                const auto* tag = av_dict_get (format->streams[streamIndex]->metadata, key, nullptr, 0);
                if (tag == nullptr)
                    tag = av_dict_get (format->metadata, key, nullptr, 0);
                if (tag != nullptr && isUtf8 (tag->value))
                    target.set (name, juce::String::fromUTF8 (tag->value));
            }

            return;
        }

        std::vector<std::pair<juce::String, juce::String>> tags;
        const AVDictionaryEntry* tag = nullptr;

        while ((tag = av_dict_get (format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr)
            if (isUtf8 (tag->key) && isUtf8 (tag->value))
                tags.emplace_back (juce::String::fromUTF8 (tag->key), juce::String::fromUTF8 (tag->value));

        addTags (target, tags);
    }

    /** Decodes the next frame into out, always with getNumChannels() channels.
        @returns the number of frames (> 0), 0 at the end of the stream, -1 when decoding
        cannot go on (getFault() says why): a frame that cannot be converted exactly to
        the stream (another rate, another channel count, unknown sample format), or data
        after the last decoded frame that never decodes up to the end of the file. Once it
        has returned -1 it always does. */
    int decodeNext (juce::AudioBuffer<float>& out) override
    {
        for (;;)
        {
            if (const int ready = opening.next (fault.isNotEmpty(), [this]
                                                { return receiveFrame(); });
                ready != 1)
                return ready;

            const int numFrames = frame->nb_samples;
            const int frameChannels = frame->ch_layout.nb_channels;
            const int frameRate = frame->sample_rate;
            const bool converted = frameRate == sampleRate && FFmpegPacketDecoder::convert (*frame, numChannels, kind.copiesMonoFrames, out);
            av_frame_unref (frame);

            if (!converted)
            {
                if (frameRate != sampleRate)
                    fault = "the sample rate changes from " + juce::String (sampleRate) + " Hz to " + juce::String (frameRate) + " Hz";
                else if (frameChannels != numChannels)
                    fault = "the channel count changes from " + juce::String (numChannels) + " to " + juce::String (frameChannels);
                else
                    fault = "a decoded frame holds samples that cannot be converted";

                return -1;
            }

            if (const int kept = keepAudioSpan (out, numFrames); kept > 0)
                return kept;
        }
    }

    /** What stopped decoding, to be followed by its time; empty while nothing did. */
    const juce::String& getFault() const noexcept override { return fault; }

private:
    /** Damage that fails decoding. @returns -1 */
    int failForDamage()
    {
        fault = damagedData;
        return -1;
    }

    /** The audio streams the container's headers declare (streams of other kinds, video or
        text, are not counted). */
    int countAudioStreams() const
    {
        int count = 0;

        for (unsigned int i = 0; i < format->nb_streams; ++i)
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                ++count;

        return count;
    }

    /** The stream to decode: for a kind with one codec the first audio stream of it (an
        Ogg file may multiplex several), else FFmpeg's choice. */
    int findAudioStream (const AVCodec*& decoderCodec) const
    {
        if (kind.codec == nullptr)
            return av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoderCodec, 0);

        for (unsigned int i = 0; i < format->nb_streams; ++i)
        {
            const auto* parameters = format->streams[i]->codecpar;

            if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && std::strcmp (avcodec_get_name (parameters->codec_id), kind.codec) == 0)
            {
                decoderCodec = avcodec_find_decoder (parameters->codec_id);
                return (int)i;
            }
        }

        return -1;
    }

    /** Demuxes and decodes until the decoder hands out a frame (into frame). A packet that
        does not decode fails decoding ("damaged data").
        @returns 1 for a frame, 0 at the end of the stream, -1 at damage or when the data
        after the last decoded frame never decodes up to the end of the file (fault is then
        set). */
    int receiveFrame()
    {
        for (;;)
        {
            const int received = avcodec_receive_frame (codec, frame);

            if (received == 0)
            {
                // The decoder hands out a frame for the packet it was sent last.
                frameLink = sentLink;
                frameStartsLink = sentStartsLink;
                soundEnd = juce::jmax (soundEnd, lastSentPosition);
                return 1;
            }

            if (flushing)
                return endOfData();

            if (received != AVERROR (EAGAIN))
                return failForDamage();

            if (av_read_frame (format, packet) < 0)
            {
                // The end of the file, or of what the demuxer can read: drain the decoder.
                flushing = true;
                avcodec_send_packet (codec, nullptr);
                continue;
            }

            const auto position = (juce::int64)packet->pos;

            if (packet->stream_index != streamIndex)
            {
                // Another stream's data is no damage of this one.
                soundEnd = juce::jmax (soundEnd, position);
                av_packet_unref (packet);
                continue;
            }

            if (granuleSpan.has_value())
                noteVorbisPacket (*packet);

            const bool sent = avcodec_send_packet (codec, packet) >= 0;
            av_packet_unref (packet);

            if (!sent)
                return failForDamage();

            if (position >= 0)
                lastSentPosition = position;
        }
    }

    /** The stream has ended: cleanly, or in damage when more undecoded data follows the
        last decoded packet than a page broken off (see endsInDamage). */
    int endOfData()
    {
        if (soundEnd < 0)
            return 0; // nothing decoded: there is nothing to compare

        const auto position = stream.getPosition();
        const bool damaged = endsInDamage();
        stream.setPosition (position);

        return damaged ? failForDamage() : 0;
    }

    /** Whether the data after the last decoded page holds damage: Ogg pages carry their
        lengths and checksums, and a file broken off leaves one page cut short, which the
        demuxer leaves out; nothing that fails to decode. */
    bool endsInDamage()
    {
        OggPageSync sync;
        ogg_page page;

        if (OggPageSync::pageAt (stream, soundEnd, stream.getTotalLength(), sync, page) != OggPageSync::PageAt::whole)
            return false;

        const auto pageEnd = soundEnd + page.header_len + page.body_len;
        return !holdsOnlyValidOrCutOggPages (stream, pageEnd, endOfAudioData (stream));
    }

    /** Reads the stream's granule span (see OggVorbisSpan) and, when it has one, lets the
        decoder hand out every frame it decodes: FFmpeg's own trimming of Ogg Vorbis
        misses where the first audio page is also the last. Leaves the stream's position
        as it was, which FFmpeg's reading goes on from. */
    void readVorbisSpan()
    {
        const auto position = stream.getPosition();
        granuleSpan = OggVorbisSpan::read (stream);
        stream.setPosition (position);

        if (granuleSpan.has_value())
        {
            codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
            beginLinkSpan (0);
        }
    }

    /** Follows the links of a chained stream through the packets sent to the decoder:
        FFmpeg's Ogg demuxer hands it each later link's headers as packets, and its Vorbis
        decoder starts afresh at the identification header. */
    void noteVorbisPacket (const AVPacket& sent)
    {
        static constexpr juce::uint8 identification[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};

        // Header packets have an odd first byte, audio packets an even one.
        if (sent.size > 0 && sent.data != nullptr && (sent.data[0] & 1) != 0)
        {
            if (sent.size >= (int)sizeof (identification) && std::memcmp (sent.data, identification, sizeof (identification)) == 0)
            {
                ++sentLink;
                linkAudioPending = true;
            }

            sentStartsLink = false;
            return;
        }

        sentStartsLink = std::exchange (linkAudioPending, false);
    }

    /** Makes the span of the link the frames handed out from now on belong to: a link the
        span does not know (its pages did not tell) is handed out whole. */
    void beginLinkSpan (int link)
    {
        spanLink = link;
        const bool known = link >= 0 && (size_t)link < granuleSpan->links.size();
        framesToSkip = known ? granuleSpan->links[(size_t)link].startFrames : 0;
        framesToKeep = known ? granuleSpan->links[(size_t)link].lengthFrames : std::numeric_limits<juce::int64>::max();
    }

    /** Leaves out of the numFrames decoded into out those outside the granule span of
        their Ogg link, moving the rest to the front. @returns the frames kept. Decoding goes
        on past the span's end, so that what follows it is checked as any stream's end is. */
    int keepAudioSpan (juce::AudioBuffer<float>& out, int numFrames)
    {
        if (!granuleSpan.has_value())
            return numFrames;

        if (frameLink != spanLink)
            beginLinkSpan (frameLink);

        // A Vorbis decoder hands out nothing for a link's first audio packet, as the span
        // counts it; FFmpeg's, started afresh for a later link, hands out half a block of
        // no audio of the link.
        if (frameStartsLink)
            return 0;

        return keepSpan (out, numFrames, framesToSkip, framesToKeep);
    }

    juce::InputStream& stream;
    const Kind& kind;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int streamIndex = -1;
    int numChannels = 0;
    int sampleRate = 0;
    juce::int64 channelMask = 0;
    FirstFrameOpening opening;
    int firstFrameLength = 0;
    bool flushing = false;
    juce::String fault;

    // Where in the file the decoded data lies (bytes): what follows the last decoded
    // packet at the end is either a cut packet and trailers, or damage.
    juce::int64 lastSentPosition = -1; // the last packet the decoder took
    juce::int64 soundEnd = -1;         // the last packet known to hold sound

    std::optional<OggVorbisSpan> granuleSpan; // Ogg Vorbis: the frames its granule positions span
    int spanLink = 0;                         // the link whose span framesToSkip and framesToKeep are
    juce::int64 framesToSkip = 0;             // decoded frames of that link still to leave out before its span
    juce::int64 framesToKeep = 0;             // frames of its span not handed out yet
    int sentLink = 0;                         // the link of the last packet sent to the decoder
    bool linkAudioPending = true;             // no audio packet of that link was sent yet
    bool sentStartsLink = false;              // the last packet sent was its link's first audio packet
    int frameLink = 0;                        // the link of the frame received last
    bool frameStartsLink = false;             // that frame is of its link's first audio packet
};

//==============================================================================
CompressedAudioFormatReader::CompressedAudioFormatReader (juce::InputStream* sourceStream, const Kind& kindToRead,
                                                          const juce::String& readerFormatName)
    : juce::AudioFormatReader (sourceStream, readerFormatName)
    , kind (kindToRead)
{
    if (&kind == &oggVorbisKind)
        oggPages = std::make_unique<OggPageCheck>();
}

CompressedAudioFormatReader::~CompressedAudioFormatReader()
{
    decoder.reset(); // it reads from input, which the base class deletes
}

bool CompressedAudioFormatReader::restartDecoder()
{
    decoder.reset();
    pendingStart = 0;
    pendingFrames = 0;

    if (input == nullptr)
        return false;

    std::unique_ptr<FrameDecoder> fresh;

    if (decodesWithLibFlac)
        fresh = std::make_unique<LibFlacFrameDecoder> (*input, flacDataEnds (*input));
    else if (kind.demuxers == nullptr)
        fresh = makeOwnDemuxingDecoder (*input);
    else
        fresh = std::make_unique<Decoder> (*input, kind);

    if (!fresh->open())
    {
        openFailure = fresh->getFault();
        return false;
    }

    decoder = std::move (fresh);
    return true;
}

bool CompressedAudioFormatReader::openHeaders (bool copyTags)
{
    if (!restartDecoder())
        return false;

    sampleRate = decoder->getSampleRate();
    numChannels = (unsigned int)decoder->getNumChannels();
    bitsPerSample = 16;
    usesFloatingPointData = true;

    if (copyTags)
        decoder->copyTags (metadataValues);

    // Mono and stereo get the same default layout as other formats without a mask.
    const auto mask = decoder->getChannelMask();
    if (numChannels > 2 && mask > 0 && juce::BigInteger (mask).countNumberOfSetBits() == (int)numChannels)
        metadataValues.set ("ChannelMask", juce::String (mask));

    // What the header says; reading learns where decoding really ends.
    lengthInSamples = decoder->getAnnouncedLength();
    endFound = false;
    return lengthInSamples > 0;
}

bool CompressedAudioFormatReader::decodeNextFrame()
{
    if (decoder == nullptr)
        return false;

    pendingStart += pendingFrames;
    pendingFrames = juce::jmax (0, decoder->decodeNext (pending));
    checkOggPages (false);
    return pendingFrames > 0;
}

void CompressedAudioFormatReader::checkOggPages (bool toTheEnd)
{
    if (oggPages == nullptr || input == nullptr)
        return;

    // The pages FFmpeg has read hold every packet decoded so far.
    oggPages->checkUpTo (*input, toTheEnd ? input->getTotalLength() : input->getPosition());

    if (oggPages->isDamaged())
        pendingFrames = (int)juce::jlimit ((juce::int64)0, (juce::int64)pendingFrames, oggPages->getDamageFrame() - pendingStart);
}

bool CompressedAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels,
                                               int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                               int numSamples)
{
    failure.clear();

    // Until decoding has reached the end, the announced length is only an estimate and
    // bounds nothing; once it has, nothing lies beyond the frames decoded.
    if (endFound)
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    auto position = startSampleInFile;
    int done = 0;

    auto clearRest = [&]
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                juce::zeromem (destChannels[ch] + startOffsetInDestBuffer + done,
                               sizeof (int) * (size_t)juce::jmax (0, numSamples - done));
    };

    if (position < pendingStart && !restartDecoder())
    {
        clearRest();
        return fail ("the file can no longer be opened", position);
    }

    while (done < numSamples)
    {
        const auto offsetInPending = position - pendingStart;

        if (offsetInPending >= pendingFrames)
        {
            if (!decodeNextFrame())
            {
                clearRest();

                if (decoder != nullptr && decoder->getFault().isNotEmpty())
                {
                    // Damage known only later lies where the decoder says, before here.
                    const auto faultFrame = decoder->getFaultFrame();
                    return fail (decoder->getFault(), faultFrame >= 0 ? juce::jmin (faultFrame, pendingStart) : pendingStart);
                }

                return noteEndOfDecoding();
            }

            continue;
        }

        const int count = (int)juce::jmin ((juce::int64) (numSamples - done), pendingFrames - offsetInPending);

        // pending holds the stream's channels (see Decoder::decodeNext); the bound on its
        // own count keeps every copy inside the buffer whatever a frame held.
        const int numToCopy = juce::jmin (numDestChannels, (int)numChannels, pending.getNumChannels());

        for (int ch = 0; ch < numToCopy; ++ch)
            if (destChannels[ch] != nullptr)
                std::memcpy (destChannels[ch] + startOffsetInDestBuffer + done,
                             pending.getReadPointer (ch, (int)offsetInPending),
                             sizeof (float) * (size_t)count);

        done += count;
        position += count;
    }

    return true;
}

bool CompressedAudioFormatReader::noteEndOfDecoding()
{
    if (decoder == nullptr)
        return fail ("the file can no longer be read", pendingStart);

    // Damage among an Ogg file's pages, before the end or past it, ends its audio there.
    checkOggPages (true);

    if (oggPages != nullptr && oggPages->isDamaged())
        return fail ("damaged data", juce::jmin (oggPages->getDamageFrame(), pendingStart + pendingFrames));

    // Reads never ask beyond an end found before, so ending earlier now means the file
    // changed or broke since.
    if (endFound)
        return fail ("the file ends earlier than when it was first read", pendingStart);

    // Decoding runs from the first frame on: the frames handed out so far are all there is.
    endFound = true;
    cutFound = decoder->endsCut() || (decodesWithLibFlac && decoder->getPromisedLength() > pendingStart + pendingFrames);
    lengthInSamples = pendingStart + pendingFrames;
    return true;
}

bool CompressedAudioFormatReader::fail (const juce::String& what, juce::int64 frame)
{
    failure = what + " at " + formatStreamTime (frame, sampleRate);
    return false;
}

juce::int64 CompressedAudioFormatReader::getPromisedLength() const
{
    return decoder != nullptr ? decoder->getPromisedLength() : 0;
}

juce::String formatStreamTime (juce::int64 frame, double sampleRate)
{
    const auto seconds = sampleRate > 0.0 && frame > 0 ? (juce::int64) ((double)frame / sampleRate) : (juce::int64)0;
    return juce::String::formatted ("%02d:%02d:%02d", (int)(seconds / 3600), (int)(seconds / 60 % 60), (int)(seconds % 60));
}

void addTags (juce::StringPairArray& metadata, const std::vector<std::pair<juce::String, juce::String>>& tags)
{
    // Keys in lower case, as addMap compares them: a later tag of a key replaces the value
    // of the first, which keeps its place and spelling.
    std::unordered_map<juce::String, size_t> indexOfKey;
    std::vector<std::pair<juce::String, juce::String>> unique;
    indexOfKey.reserve (tags.size());
    unique.reserve (tags.size());

    for (const auto& [key, value] : tags)
    {
        if (const auto [entry, isNew] = indexOfKey.try_emplace (key.toLowerCase(), unique.size()); isNew)
            unique.emplace_back (key, value);
        else
            unique[entry->second].second = value;
    }

    metadata.addMap (std::map<juce::String, juce::String> (unique.begin(), unique.end()));
}

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> createCompressedFlacReader (const juce::File& file, juce::String* whyNot)
{
    auto stream = TrackedFileInputStream::open (file);
    if (stream == nullptr)
    {
        if (whyNot != nullptr)
            *whyNot = "the file cannot be opened";
        return nullptr;
    }

    auto reader = std::make_unique<CompressedAudioFormatReader> (stream.release(), flacKind, "FLAC file");

    // Through libFLAC: FFmpeg's FLAC decoder passes over or conceals frames that fail their
    // checks, refuses blocks longer than the stream information's largest, and its demuxer
    // hands out no frame of hundreds of kilobytes (many channels of dense 24-bit audio at
    // 176.4 or 192 kHz).
    reader->decodesWithLibFlac = true;

    if (!reader->openHeaders (false))
    {
        if (whyNot != nullptr)
            *whyNot = reader->openFailure.isNotEmpty() ? reader->openFailure : juce::String ("no FLAC frame decodes");
        return nullptr;
    }

    reader->bitsPerSample = (unsigned int)juce::jmax (0, reader->decoder->getBitsPerRawSample());
    return reader;
}

//==============================================================================
CompressedAudioFormat::CompressedAudioFormat (Kind kindToRead)
    : juce::AudioFormat (kindToRead == Kind::oggVorbis ? oggVorbisFormatName : formatName,
                         kindToRead == Kind::oggVorbis ? juce::StringArray{".ogg"} : juce::StringArray{".mp3", ".wma"})
    , kind (kindToRead)
{
    // Corrupt files are reported through the reader's results; FFmpeg's own log would
    // only reach stderr. Formats are made on several threads, the level is set once.
    static std::once_flag quietLog;
    std::call_once (quietLog, []
                    { av_log_set_level (AV_LOG_FATAL); });
}

CompressedAudioFormat::~CompressedAudioFormat() = default;

juce::Array<int> CompressedAudioFormat::getPossibleSampleRates()
{
    if (kind == Kind::oggVorbis)
        return {8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

    return {8000, 11025, 16000, 22050, 32000, 44100, 48000};
}

juce::Array<int> CompressedAudioFormat::getPossibleBitDepths()
{
    return {16};
}

juce::AudioFormatReader* CompressedAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                 bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    std::unique_ptr<CompressedAudioFormatReader> reader;

    // Memory that runs out leaves the stream as a failed opening does: deleted only when
    // this call was given it to delete.
    try
    {
        reader = kind == Kind::oggVorbis
                     ? std::make_unique<CompressedAudioFormatReader> (sourceStream, oggVorbisKind, oggVorbisFormatName)
                     : std::make_unique<CompressedAudioFormatReader> (sourceStream, windowsMediaKind, formatName);

        if (reader->openHeaders (copiesTags))
        {
            whyNotOpened.clear();
            return reader.release();
        }
    }
    catch (const std::bad_alloc&)
    {
        if (reader != nullptr)
        {
            reader->input = nullptr;
            reader.reset(); // its decoder reads from the stream
        }

        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        throw;
    }

    whyNotOpened = reader->openFailure;

    if (!deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

juce::AudioFormatWriter* CompressedAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                                 const juce::StringPairArray&, int)
{
    return nullptr;
}
