#pragma once

#include "engine/formats/StreamWindow.h"
#include "engine/formats/mpeg/Mp3LengthHeader.h"

#include <juce_core/juce_core.h>

/** The frames of an MPEG audio file (Layer I, II or III; ISO/IEC 11172-3, 13818-3 and
    MPEG-2.5), walked once, front to back, as the file holds them: the one view of the
    stream that is decoded (FFmpeg's demuxer plays no part).

    The stream is what Mp3LengthHeader::find finds after the ID3v2 tags at the file's start.
    From its first frame on, every frame must continue the stream's first frame of audio
    (its version, layer, rate, mono or two channels and protection bit) and start where the
    one before ended; ID3v2 tags between frames are passed over by their sizes (never read).
    Damage, told at the frame where it lies and never handed out: a frame that does not
    continue the stream, bytes that are no frame and no tag (garbage, a zeroed block, a
    header whose change breaks the chain), a tag whose size leads past the frames, a second
    Xing, Info or VBRI frame, more frames than the length header counts; a Layer III frame
    whose CRC-16 fails where the stream's protected frames of audio hold theirs elsewhere
    (told when that is known: at the first frame that holds, or at the first that fails
    after one held; a stream whose protected frames of audio all fail is taken as an encoder
    that writes wrong CRCs, the length header's frame left out of that count, and its own
    CRC judged with them).

    The end: the frames reach where the tags after them begin (TrailingTags), or zeros that
    run to there, cleanly. A last frame broken off by the end of the file (or its header) is
    a cut; so are fewer frames than the length header counts where nothing but zeros follow
    the last (a copy that stopped). Fewer frames where proved tags follow them, a frame
    broken off by those tags, and any other bytes after the last frame (a tag with a false
    size, garbage) are damage.

    Thread: one thread at a time; reads the stream through its own window. */
class Mp3FrameWalk
{
public:
    /** Finds the stream in the stream (which must outlive the walk) and reads its head:
        the tags at its start and end, the first frame and its length header. */
    explicit Mp3FrameWalk (juce::InputStream& stream);

    /** The stream found (found is noFrame where there is none) and its length header. */
    const Mp3LengthHeader& getHeader() const noexcept { return header; }

    /** Where the ID3v2 tags at the start end, and where the tags after the frames begin. */
    juce::int64 getTagsEnd() const noexcept { return tagsEnd; }
    juce::int64 getFramesEnd() const noexcept { return framesEnd; }

    /** What the next step of the walk found. */
    struct Step
    {
        enum class Kind
        {
            frame,   ///< a frame of audio: bytes, numBytes
            end,     ///< the frames ended cleanly
            cut,     ///< the frames ended at a cut (see the class comment)
            damaged, ///< damage (see the class comment)
        };

        Kind kind = Kind::end;
        const juce::uint8* bytes = nullptr; ///< the frame, valid until the next step
        int numBytes = 0;
        bool failsCrc = false;          ///< a frame whose CRC-16 fails (handed out while the stream may write wrong ones)
        bool atFirstCrcFailure = false; ///< damage that lies at the first frame whose CRC failed, not here
    };

    /** The next frame of audio, or how the frames end. Once it has ended (or found damage)
        it always returns the same. */
    Step next();

    /** The frames of audio handed out so far. */
    juce::int64 getFramesWalked() const noexcept { return framesWalked; }

private:
    Step finish (Step::Kind kind);
    Step judgeBytesAfterFrames();
    Step judgeCrc (const Mp3LengthHeader::Frame& frame, const juce::uint8* bytes, bool ofAudio);

    StreamWindow window;
    const juce::int64 fileEnd;
    juce::int64 tagsEnd = 0;
    juce::int64 framesEnd = 0;
    Mp3LengthHeader header;
    juce::int64 position = 0;
    juce::int64 framesWalked = 0;
    bool crcHeld = false;   // a protected frame of audio held its CRC
    bool crcFailed = false; // a protected frame (of audio or the length header's) failed its CRC
    bool ended = false;
    Step last;
};
