#include "engine/formats/asf/AsfFrameDecoder.h"

#include "engine/formats/CompressedAudioFormat.h"

#include <cstring>

extern "C"
{
#include <libavformat/avformat.h>
}

namespace
{
const char* const damagedAsfData = "damaged data";

/** The largest data packet read (the format's packets are a few kilobytes). */
constexpr juce::int64 maxAsfPacketBytes = 1 << 20;

/** FFmpeg's codec for a WAVE format tag, as its RIFF tables (which its ASF demuxer reads
    WAVEFORMATEX with) map it, PCM by its bits per sample; AV_CODEC_ID_NONE for none. */
AVCodecID codecOfFormatTag (int tag, int bitsPerSample)
{
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    const auto id = av_codec_get_id (tables, (unsigned int)tag);

    if (id == AV_CODEC_ID_PCM_S16LE)
        return bitsPerSample == 8 ? AV_CODEC_ID_PCM_U8 : bitsPerSample == 16 ? AV_CODEC_ID_PCM_S16LE
                                                     : bitsPerSample == 24   ? AV_CODEC_ID_PCM_S24LE
                                                     : bitsPerSample == 32   ? AV_CODEC_ID_PCM_S32LE
                                                                             : AV_CODEC_ID_NONE;

    if (id == AV_CODEC_ID_PCM_F32LE)
        return bitsPerSample == 64 ? AV_CODEC_ID_PCM_F64LE : bitsPerSample == 32 ? AV_CODEC_ID_PCM_F32LE
                                                                                 : AV_CODEC_ID_NONE;

    return id;
}

/** The audio stream's timeline in its payloads' presentation times: the preroll to the play
    duration (which includes it), less the stream's time offset, which is added to its times.
    None for a file still being written (its durations are not valid yet) or without a play
    duration. */
AsfMediaObjects::Timeline timelineOf (const AsfHeader& header, const AsfHeader::AudioStream& stream)
{
    if (header.broadcast || header.dataEnd < 0)
        return {};

    const auto offsetMs = (stream.timeOffset100ns + 5000) / 10000;
    const auto playMs = (header.playDuration100ns + 5000) / 10000;
    AsfMediaObjects::Timeline timeline;
    timeline.startMs = header.prerollMs - offsetMs;
    timeline.endMs = playMs > header.prerollMs ? playMs - offsetMs : -1;
    return timeline;
}

/** Whether an audio spread is one FFmpeg's demuxer undoes: chunks that tile a virtual
    packet more than once. */
bool spreadCanBeUndone (const AsfHeader::AudioStream& stream)
{
    return stream.spreadChunkBytes > 0 && stream.spreadPacketBytes / stream.spreadChunkBytes > 1 && stream.spreadPacketBytes % stream.spreadChunkBytes == 0;
}
} // namespace

AsfFrameDecoder::AsfFrameDecoder (juce::InputStream& streamToRead)
    : stream (streamToRead)
    , window (streamToRead)
{
}

AsfFrameDecoder::~AsfFrameDecoder() = default;

bool AsfFrameDecoder::open()
{
    const auto fileBytes = window.getTotalLength();
    header = AsfHeader::read ([this] (juce::int64 at, void* destination, int numBytes)
                              { return window.readAt (at, destination, numBytes); },
                              fileBytes);

    if (!header.has_value())
    {
        fault = "its ASF header cannot be read";
        return false;
    }

    if (header->audioStreams.empty())
    {
        fault = "its ASF file holds no audio stream";
        return false;
    }

    audio = header->audioStreams.front();
    const auto codecId = codecOfFormatTag (audio.formatTag, audio.bitsPerSample);

    if (codecId == AV_CODEC_ID_NONE)
    {
        fault = juce::String::formatted ("ASF codec 0x%04X", (unsigned int)audio.formatTag);
        return false;
    }

    if (audio.spreadSpan > 1 && !spreadCanBeUndone (audio))
    {
        fault = "an ASF audio spread that cannot be undone";
        return false;
    }

    if (header->packetBytes <= 0 || header->packetBytes > maxAsfPacketBytes)
    {
        fault = "its ASF data packets have no size";
        return false;
    }

    FFmpegPacketDecoder::Stream description;
    description.codecId = codecId;
    description.sampleRate = audio.sampleRate;
    description.numChannels = audio.numChannels;
    description.channelMask = audio.channelMask;
    description.bitRate = audio.bitRate;
    description.blockAlign = audio.blockAlign;
    description.bitsPerCodedSample = audio.bitsPerSample;
    description.extraData = audio.extraData;

    // As FFmpeg's demuxer does, each object of a codec it has a parser for is cut into
    // frames first (MPEG audio in ASF); AAC's objects are frames already.
    description.parsed = codecId != AV_CODEC_ID_AAC;

    if (!codec.open (description))
    {
        fault = codec.getFault();
        return false;
    }

    objects = std::make_unique<AsfMediaObjects> (audio.streamNumber, timelineOf (*header, audio));
    nextPacket = header->dataStart;
    packetsEnd = header->dataEnd >= 0 ? juce::jmin (header->dataEnd, fileBytes) : fileBytes;
    numChannels = audio.numChannels;
    sampleRate = audio.sampleRate;

    // The stream is what its first frame holds. Damage before it opens the stream, whose
    // first read then says where.
    opening.open ([this]
                  { return receiveFrame(); },
                  codec, numChannels, sampleRate, channelMask);

    streamFixed = true;
    return numChannels > 0 && sampleRate > 0;
}

juce::int64 AsfFrameDecoder::getAnnouncedLength() const
{
    const auto seconds = (double)header->playDuration100ns / 1.0e7 - (double)header->prerollMs / 1000.0;
    const auto announced = (juce::int64) (seconds * (double)sampleRate);

    return opening.announcedLength (announced, frameLength);
}

void AsfFrameDecoder::copyTags (juce::StringPairArray& target) const
{
    addTags (target, header->texts);
}

int AsfFrameDecoder::failForDamage()
{
    codec.flush();
    completed.clear();
    fault = damagedAsfData;
    return -1;
}

bool AsfFrameDecoder::sendObject (const juce::MemoryBlock& object)
{
    const auto size = (int)object.getSize();
    const auto* bytes = static_cast<const juce::uint8*> (object.getData());

    // An audio spread spreads each virtual packet's chunks over span of them: the chunk at
    // row r, column c of the object came from chunk r + c x chunksPerPacket.
    if (audio.spreadSpan > 1 && size == audio.spreadPacketBytes * audio.spreadSpan)
    {
        const int chunk = audio.spreadChunkBytes;
        const int chunksPerPacket = audio.spreadPacketBytes / chunk;
        unspread.setSize ((size_t)size);
        auto* out = static_cast<juce::uint8*> (unspread.getData());

        for (int offset = 0; offset + chunk <= size; offset += chunk)
        {
            const int index = offset / chunk;
            const int from = index / audio.spreadSpan + index % audio.spreadSpan * chunksPerPacket;
            std::memcpy (out + offset, bytes + (size_t)from * (size_t)chunk, (size_t)chunk);
        }

        return codec.send (out, size);
    }

    return codec.send (bytes, size);
}

bool AsfFrameDecoder::readNextPacket()
{
    const auto packetBytes = header->packetBytes;

    if (nextPacket + packetBytes > packetsEnd)
    {
        // The data object's end: a file cut short, bytes that are no whole packet, or an
        // object left unfinished are damage.
        dataEnded = true;
        const bool whole = nextPacket == packetsEnd && (header->dataEnd < 0 || header->dataEnd <= window.getTotalLength()) && objects->endsWhole();

        if (!whole)
            fault = damagedAsfData;

        return whole;
    }

    const auto* data = window.bytesAt (nextPacket, (int)packetBytes);

    // A broadcast file's data runs to its end, or to an index after it.
    if (data != nullptr && header->dataEnd < 0 && packetBytes >= 16 && AsfHeader::isIndexObject (data))
    {
        packetsEnd = nextPacket;
        return readNextPacket();
    }

    const auto packet = data != nullptr ? AsfDataPacket::parse (data, (int)packetBytes) : std::nullopt;
    nextPacket += packetBytes;

    if (!packet.has_value() || (lastSendMs.has_value() && packet->sendTimeMs < *lastSendMs))
    {
        fault = damagedAsfData;
        return false;
    }

    lastSendMs = packet->sendTimeMs;
    completed.clear();

    if (!objects->take (*packet, data, completed))
    {
        fault = damagedAsfData;
        return false;
    }

    for (const auto& object : completed)
    {
        if (!sendObject (object))
        {
            fault = "out of memory";
            return false;
        }
    }

    completed.clear();
    return true;
}

int AsfFrameDecoder::receiveFrame()
{
    for (;;)
    {
        // The first frame fixes the stream's channels; every later one must hold them.
        switch (codec.receive (frame, streamFixed ? numChannels : 0, true))
        {
            case FFmpegPacketDecoder::Received::frame:
                frameLength = frame.getNumSamples();
                return 1;
            case FFmpegPacketDecoder::Received::ended:
                return 0;
            case FFmpegPacketDecoder::Received::failed:
                return failForDamage();
            case FFmpegPacketDecoder::Received::unconvertible:
                if (codec.getFrameRate() != sampleRate)
                    fault = "the sample rate changes from " + juce::String (sampleRate) + " Hz to " + juce::String (codec.getFrameRate()) + " Hz";
                else if (codec.getFrameChannels() != numChannels)
                    fault = "the channel count changes from " + juce::String (numChannels) + " to " + juce::String (codec.getFrameChannels());
                else
                    fault = "a decoded frame holds samples that cannot be converted";
                return -1;
            case FFmpegPacketDecoder::Received::needsInput:
                break;
        }

        if (dataEnded)
        {
            codec.sendEnd();
            continue;
        }

        if (!readNextPacket())
        {
            const auto why = fault;
            failForDamage();
            fault = why;
            return -1;
        }

        if (dataEnded)
            codec.sendEnd();
    }
}

int AsfFrameDecoder::decodeNext (juce::AudioBuffer<float>& out)
{
    if (const int ready = opening.next (fault.isNotEmpty(), [this]
                                        { return receiveFrame(); });
        ready != 1)
        return ready;

    if (codec.getFrameRate() != sampleRate)
    {
        fault = "the sample rate changes from " + juce::String (sampleRate) + " Hz to " + juce::String (codec.getFrameRate()) + " Hz";
        return -1;
    }

    out.makeCopyOf (frame, true);
    return frameLength;
}
