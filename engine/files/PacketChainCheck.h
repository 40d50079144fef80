#pragma once

#include "engine/files/AsfDataPacket.h"
#include "engine/files/Mp3LengthHeader.h"

#include <juce_core/juce_core.h>

#include <array>
#include <bitset>
#include <deque>
#include <optional>

/** Checks that the packets a demuxer hands out of an MP3 or ASF file cover its audio data
    without a gap: data a demuxer skips or sweeps into a packet on its way to the next frame
    it can read (a resync) is damage, though FFmpeg's decoder may never complain of it.

    MP3 (ISO/IEC 11172-3, 13818-3): the stream's first frame is the first Layer III frame
    after the ID3v2 tags that leads to another frame of its version, layer and rate; bytes
    before it are no damage unless they hold a frame of the stream (they start with one, or
    one leads to the next). Each frame starts where the one before ended, is as long as its
    header says, agrees with the first in version, layer, rate and mono or two channels
    (stereo, joint and dual channel may alternate), and passes its CRC-16 where its header
    says it has one, unless no protected frame among the first 64 KiB passes it (an encoder
    that writes them wrong). Where the packets leave that chain (after an ID3v2 tag between
    frames, a false sync inside it may lead the demuxer astray), the frames are read from
    the file, the packets over them left out: a tag is followed by its size to a frame, or
    is damage. A Xing/Info/VBRI first frame holds no audio, and is left out wherever the
    demuxer hands it out. Bytes after the audio data (tags, zeros) are no damage; a last
    frame broken off by the end of the file makes the file cut. A second Xing/Info/VBRI
    frame in the stream, and more frames than the first one counts, are damage; fewer are a
    cut where the file ends after the last frame, and damage where tags follow it (the
    file's end is whole).

    ASF: its data packets have one size (the file properties' smallest and largest), follow each other from the data
    object's start and fill it to its end: a packet skipped, or a data object that runs past
    the end of the file (a copy broken off), is damage. Each data packet's header is read
    from the file (the demuxer gives no send time): a send time lower than the packet's
    before, and a payload of an audio stream that does not come after the one before it in
    the stream (its media object number goes back, or stays with an offset not past the
    one before: a packet repeated or moved back), are damage.

    A stream the check cannot follow (free-format or Layer I/II MP3, ASF packets of
    varying size) is taken as it is. Thread: one thread at a time; reads the stream only in
    the constructor and check(), and leaves its position as it was after every read (the
    demuxer reads it too). */
class PacketChainCheck
{
public:
    enum class Container
    {
        mp3,
        asf
    };

    /** Reads what the check needs from the file's head.
        @param audioDataEnd where the audio data ends: before trailing tags, an ASF index
               and zeros at the end (bytes there belong to no packet)
        @param tagsFollow tags lie between the audio data and the end of the written bytes */
    PacketChainCheck (Container container, juce::InputStream& stream, juce::int64 audioDataEnd, bool tagsFollow);

    /** What to do with a packet of the stream. */
    enum class Verdict
    {
        decode,   ///< audio: send it to the decoder
        leaveOut, ///< beyond the audio data, or the broken-off last frame: no damage, no audio
        damaged   ///< damage lies before it or inside it
    };

    /** A packet's verdict, and which of its bytes are the frame to decode (the last MP3
        packet may end in bytes that hold no frame). */
    struct Packet
    {
        Verdict verdict = Verdict::decode;
        int audioOffset = 0;
        int audioBytes = 0;
    };

    /** Checks the next packet, at position in the file, with its bytes.
        @param ofTheStream false for another stream's packet (ASF), which is only placed */
    Packet check (juce::int64 position, const juce::uint8* data, int numBytes, bool ofTheStream);

    /** Whether the packets are checked at all (false for a stream the check cannot follow,
        whose end is then judged as any other container's). */
    bool follows() const noexcept { return following; }

    /** How the packets ended, once the demuxer has handed out the last. */
    enum class End
    {
        whole,
        cut,    ///< the last frame is broken off, or the frames counted end with the file
        damaged ///< packets are missing inside the audio data
    };

    /** Judges the end of the packets seen. */
    End finish() const;

    /** Whether the last packet checked reaches the end of the audio data: a decoding error
        there is the end of a file broken off, not damage. */
    bool lastPacketEndsTheData() const noexcept { return container == Container::mp3 && lastEnd >= audioEnd; }

    /** Whether the MP3's frames have been followed to the end of its audio data: all the
        demuxer could hand out after them lies in the tags, which it would search byte by
        byte for frames (a tag with a large picture took seconds). */
    bool followedToTheEnd() const noexcept { return following && lastPacketEndsTheData(); }

    /** The samples the MP3's header counts, less LAME's delay and padding (what FFmpeg
        decodes of a whole file); 0 when it gives no frame count. */
    juce::int64 getPromisedFrames() const noexcept;

    /** An MP3 frame the check read from the file in place of the demuxer's packets (after
        a tag between frames, whatever it holds, the packets no longer hold the frames),
        at position in the file; checked, to be decoded next. */
    struct FileFrame
    {
        juce::int64 position = 0;
        juce::MemoryBlock bytes;
    };

    /** The next frame read from the file, before any later packet of the demuxer; nothing
        while none waits. check() adds them where it leaves a packet out. */
    std::optional<FileFrame> takeFileFrame();

    /** Which of the decoded samples are audio (frames per channel). */
    struct AudioSpan
    {
        juce::int64 skipFrames = 0; ///< the samples decoded first that are no audio
        juce::int64 keepFrames = 0; ///< the audio after them, LAME's padding left out (-1: all)
    };

    /** The span of audio an MP3's LAME tag gives (its delay and padding left out, as FFmpeg
        keeps of a clean file), for the decoder to keep itself: FFmpeg places it by its own
        packets' times, which neither a length header it did not see (bytes before the first
        frame) nor a false sync inside a tag between frames leaves right. Nothing without a
        LAME tag. */
    std::optional<AudioSpan> getOwnAudioSpan() const noexcept;

private:
    Packet checkMp3 (juce::int64 position, const juce::uint8* data, int numBytes);
    Verdict checkAsf (juce::int64 position);
    void readMp3Head();
    void readAsfHead();
    void judgeCrcs (const juce::uint8* frames, juce::int64 available);
    bool followFileTo (juce::int64 end);
    bool failsCheck (juce::int64 position, const juce::uint8* frame, juce::int64 numBytes) const;
    bool isLengthHeaderAt (juce::int64 position) const noexcept;
    bool countFrame() noexcept;
    bool asfPacketsInOrder (juce::int64 upTo);
    bool asfPacketInOrder (const juce::uint8* data);

    const Container container;
    juce::InputStream& stream;
    const juce::int64 audioEnd;
    const juce::int64 fileBytes;
    const bool endedByTags;   // tags (not zeros or the file's end) follow the audio data
    bool following = true;    // the stream is one the check can follow
    juce::int64 lastEnd = -1; // the end of the last packet checked
    bool brokenOff = false;   // the last frame is cut short by the end of the file

    // MP3
    Mp3LengthHeader lengthHeader;
    juce::int64 tagEnd = 0;     // after the ID3v2 tags at the start
    juce::int64 firstFrame = 0; // the stream's first frame, after bytes that hold none
    juce::int64 audioStart = 0; // after it where it is the Xing/Info/VBRI frame
    std::optional<Mp3LengthHeader::Frame> streamFrame;
    juce::int64 framesSeen = 0;
    bool started = false;             // the first packet was checked
    bool damagedStart = false;        // a frame of the stream lies before the first one
    bool crcsWritten = true;          // some protected frame's CRC holds, or none was seen
    std::deque<FileFrame> fileFrames; // read from the file, waiting to be decoded

    // ASF
    juce::int64 packetBytes = 0;
    juce::int64 dataStart = -1;
    juce::int64 declaredDataEnd = -1;
    juce::int64 lastPacket = -1;
    std::bitset<128> audioStreams;                                       // the stream numbers of the audio streams (all when none is declared)
    juce::int64 nextPacketRead = -1;                                     // the data packet whose header is read next
    bool packetsParsed = false;                                          // a packet's header parsed: the packets are ones the check reads
    std::optional<juce::uint32> lastSendMs;                              // the send time of the packet read last
    std::array<std::optional<AsfDataPacket::Payload>, 128> lastPayloads; // per stream number
};
