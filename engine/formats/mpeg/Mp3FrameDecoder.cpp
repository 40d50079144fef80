/*
 * Pulls samples out of an MPEG stream by alternating between two parts: the walk, which cuts the
 * file into whole frames and judges damage, and the codec, which decodes them. open() must come
 * first, as it creates the walk that the tag and announced-length queries read and sets up the
 * codec. After that, decodeNext() takes frames through receiveFrame(), checks their format and
 * trims them to the audio span. The walk's verdicts come back as receiveFrame()'s result, with
 * details left in fault, cut and faultFrame.
 */
#include "engine/formats/mpeg/Mp3FrameDecoder.h"

#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/tags/Id3v2Tag.h"
#include "engine/formats/tags/TrailingTags.h"

#include <cstring>
#include <limits>

extern "C"
{
#include <libavcodec/codec_id.h>
}

namespace
{
/** The samples an MPEG audio decoder hands out before the first it decodes of the audio:
    528 of its filter bank and one more, as LAME's tag counts its delay against them. */
constexpr juce::int64 mpegDecoderDelayFrames = 529;

const char* const damagedMpegData = "damaged data";

int codecOfLayer (int layer)
{
    return layer == 1 ? AV_CODEC_ID_MP1 : layer == 2 ? AV_CODEC_ID_MP2
                                                     : AV_CODEC_ID_MP3;
}
} // namespace

Mp3FrameDecoder::Mp3FrameDecoder (juce::InputStream& streamToRead)
    : stream (streamToRead)
{
}

Mp3FrameDecoder::~Mp3FrameDecoder() = default;

bool Mp3FrameDecoder::open()
{
    walk = std::make_unique<Mp3FrameWalk> (stream);
    const auto& header = walk->getHeader();

    if (header.found == Mp3LengthHeader::Found::noFrame || !header.streamFrame.has_value())
    {
        fault = header.freeFormat ? "free-format MPEG audio" : noFrameFound;
        return false;
    }

    const auto& first = *header.streamFrame;
    FFmpegPacketDecoder::Stream description;
    description.codecId = codecOfLayer (first.layer);
    description.sampleRate = (int)header.sampleRate;
    description.numChannels = first.channelMode == 3 ? 1 : 2;

    if (!codec.open (description))
    {
        fault = codec.getFault();
        return false;
    }

    // LAME's tag gives the span of audio; the decoder hands out every frame it decodes.
    framesToSkip = 0;
    // Without LAME's delay nothing is trimmed; with a delay but no frame count, this limit stays
    // and only the start is trimmed.
    framesToKeep = std::numeric_limits<juce::int64>::max();

    if (header.found == Mp3LengthHeader::Found::header && header.encoderDelay >= 0)
    {
        // A delay of 576 gives 576 + 529 = 1105 samples to skip, so a first frame of 1152 keeps
        // 47.
        framesToSkip = header.encoderDelay + mpegDecoderDelayFrames;
        framesToKeep = header.decodedFrames() >= 0 ? header.decodedFrames() : framesToKeep;
    }

    numChannels = description.numChannels;
    sampleRate = description.sampleRate;

    // The stream is what its first frame holds. Damage before it opens the stream, whose
    // first read then says where; a stream of no frame opens as an empty one.
    opening.open ([this]
                  { return receiveFrame(); },
                  codec, numChannels, sampleRate, channelMask);

    return numChannels > 0 && sampleRate > 0;
}

juce::int64 Mp3FrameDecoder::getAnnouncedLength() const
{
    const auto& header = walk->getHeader();
    juce::int64 announced = header.decodedFrames();

    // Dividing first drops a partial last frame: 41,800 bytes at 417 a frame and 1152 samples each
    // give 100 * 1152 = 115,200.
    if (announced < 0 && header.streamFrame.has_value() && header.streamFrame->numBytes > 0)
        announced = (walk->getFramesEnd() - header.audioStart) / header.streamFrame->numBytes * header.frameSamples;

    return opening.announcedLength (announced, frameLength);
}

juce::int64 Mp3FrameDecoder::getPromisedLength() const
{
    return walk != nullptr ? juce::jmax ((juce::int64)0, walk->getHeader().decodedFrames()) : 0;
}

void Mp3FrameDecoder::copyTags (juce::StringPairArray& target) const
{
    const auto readAt = [this] (juce::int64 at, void* destination, int numBytes)
    { return at >= 0 && stream.setPosition (at) && stream.read (destination, numBytes) == numBytes; };

    // The walk reads from this same stream, so the position is put back once the tags are read.
    const auto position = stream.getPosition();
    auto tags = Id3v2Tag::readTexts (readAt, 0, walk->getTagsEnd());
    const auto trailing = TrailingTags::readTexts (readAt, walk->getFramesEnd(), stream.getTotalLength());

    // ID3v1 only where the ID3v2 tags hold nothing; APEv2 after them.
    if (tags.empty())
        tags = trailing.id3v1;

    tags.insert (tags.end(), trailing.ape.begin(), trailing.ape.end());
    stream.setPosition (position);
    addTags (target, tags);
}

int Mp3FrameDecoder::receiveFrame()
{
    // The codec is asked first and the walk steps only when it needs input. After the walk ends,
    // the loop keeps receiving, so frames the codec still holds come out before 0 is returned.
    for (;;)
    {
        switch (codec.receive (frame, 0, false))
        {
            case FFmpegPacketDecoder::Received::frame:
                frameLength = frame.getNumSamples();
                return 1;
            case FFmpegPacketDecoder::Received::ended:
                return 0;
            case FFmpegPacketDecoder::Received::failed:
            case FFmpegPacketDecoder::Received::unconvertible:
                fault = damagedMpegData;
                return -1;
            case FFmpegPacketDecoder::Received::needsInput:
                break;
        }

        const auto step = walk->next();

        switch (step.kind)
        {
            case Mp3FrameWalk::Step::Kind::frame:
                // One failed CRC proves nothing yet, so the frame is still decoded and only its
                // place is noted, in case a later frame's valid CRC shows it was damaged.
                if (step.failsCrc && firstCrcFailure < 0)
                    firstCrcFailure = framesHandedOut;

                if (!codec.send (step.bytes, step.numBytes))
                {
                    fault = "out of memory";
                    return -1;
                }

                break;
            case Mp3FrameWalk::Step::Kind::end:
            case Mp3FrameWalk::Step::Kind::cut:
                cut = step.kind == Mp3FrameWalk::Step::Kind::cut;
                codec.sendEnd();
                break;
            case Mp3FrameWalk::Step::Kind::damaged:
                codec.flush();
                fault = damagedMpegData;
                // The fault lies back at the noted frame, not where the walk now stands. When the
                // failing frame was the length header's, which is never handed to the codec,
                // nothing was noted and -1 becomes 0.
                faultFrame = step.atFirstCrcFailure ? juce::jmax ((juce::int64)0, firstCrcFailure) : -1;
                return -1;
        }
    }
}

int Mp3FrameDecoder::keepAudioSpan (juce::AudioBuffer<float>& out, int numFrames)
{
    return keepSpan (out, numFrames, framesToSkip, framesToKeep);
}

int Mp3FrameDecoder::decodeNext (juce::AudioBuffer<float>& out)
{
    // A frame wholly outside the span keeps nothing and the next is fetched, so frames past the
    // span are still decoded and damage there still reported.
    for (;;)
    {
        if (const int ready = opening.next (fault.isNotEmpty(), [this]
                                            { return receiveFrame(); });
            ready != 1)
            return ready;

        // Every frame continues the first (the walk compares their headers): its rate and
        // channels are the stream's.
        if (codec.getFrameRate() != sampleRate || frame.getNumChannels() != numChannels)
        {
            fault = damagedMpegData;
            return -1;
        }

        out.makeCopyOf (frame, true);

        if (const int kept = keepAudioSpan (out, frameLength); kept > 0)
        {
            // Counted after trimming, so faultFrame is a position in the audio the caller
            // received.
            framesHandedOut += kept;
            return kept;
        }
    }
}
