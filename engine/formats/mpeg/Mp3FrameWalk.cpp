#include "engine/formats/mpeg/Mp3FrameWalk.h"

#include "engine/formats/tags/TrailingTags.h"

#include <cstring>

namespace
{
/** The ID3v2 tags at a file's start read at most (a tagger writes one; some two). */
constexpr int maxLeadingTags = 16;

/** The bytes looked at in one step while judging what follows the last frame. */
constexpr int zeroCheckStepBytes = 65536;
} // namespace

Mp3FrameWalk::Mp3FrameWalk (juce::InputStream& stream)
    : window (stream)
    , fileEnd (stream.getTotalLength())
{
    for (int i = 0; i < maxLeadingTags; ++i)
    {
        juce::uint8 tag[10];
        const auto size = window.readAt (tagsEnd, tag, 10) ? Mp3LengthHeader::id3v2Size (tag, 10) : 0;

        if (size <= 0 || size > fileEnd - tagsEnd)
            break;

        tagsEnd += size;
    }

    framesEnd = TrailingTags::findStart (stream, tagsEnd, fileEnd);

    // The bytes the search looks at are the ones the walk starts with: read once.
    window.bytesAt (tagsEnd, (int)juce::jmin (framesEnd - tagsEnd, Mp3LengthHeader::searchBytes + 16384));
    header = Mp3LengthHeader::find ([this] (juce::int64 at, void* destination, int numBytes)
                                    { return window.readAt (at, destination, numBytes); },
                                    tagsEnd, framesEnd);

    position = header.found == Mp3LengthHeader::Found::header ? header.frameStart : header.audioStart;

    if (header.found == Mp3LengthHeader::Found::noFrame || !header.streamFrame.has_value())
    {
        ended = true;
        last.kind = Step::Kind::end;
    }
    else if (header.damagedStart)
    {
        ended = true;
        last.kind = Step::Kind::damaged;
    }
}

Mp3FrameWalk::Step Mp3FrameWalk::finish (Step::Kind kind)
{
    ended = true;
    last = {};
    last.kind = kind;
    return last;
}

Mp3FrameWalk::Step Mp3FrameWalk::next()
{
    if (ended)
        return last;

    const auto& stream = *header.streamFrame;

    for (;;)
    {
        if (position >= framesEnd)
        {
            // Fewer frames than the header counts: a copy that stopped, or frames lost
            // before the tags of a whole file.
            if (header.numFrames >= 0 && framesWalked < header.numFrames)
                return finish (framesEnd < fileEnd ? Step::Kind::damaged : Step::Kind::cut);

            return finish (Step::Kind::end);
        }

        const auto left = framesEnd - position;

        // An ID3v2 tag between frames is passed over whatever it holds (a footer it announces
        // must repeat its size).
        if (left >= 10)
        {
            const auto* tag = window.bytesAt (position, 10);
            const auto tagBytes = Mp3LengthHeader::id3v2Size (tag, 10);
            const bool withFooter = tagBytes > 0 && (tag[5] & 0x10) != 0;

            if (tagBytes > 0)
            {
                if (tagBytes <= left)
                {
                    juce::uint8 sizes[10];
                    const bool proved = !withFooter || (window.readAt (position + tagBytes - 10, sizes, 10) && std::memcmp (sizes, "3DI", 3) == 0 && std::memcmp (sizes + 6, window.bytesAt (position, 10) + 6, 4) == 0);

                    if (!proved)
                        return finish (Step::Kind::damaged);

                    position += tagBytes;
                    continue;
                }

                // Broken off by the end of the file, or a size that leads into the tags.
                return finish (tagBytes > fileEnd - position ? Step::Kind::cut : Step::Kind::damaged);
            }
        }

        const auto* headerBytes = left >= 4 ? window.bytesAt (position, 4) : nullptr;
        const auto frame = headerBytes != nullptr ? Mp3LengthHeader::parseFrame (headerBytes) : std::nullopt;

        if (!frame)
            return judgeBytesAfterFrames();

        const bool lengthHeader = header.found == Mp3LengthHeader::Found::header && position == header.frameStart;

        if (lengthHeader ? !(frame->sameStreamAs (stream) && frame->sameChannelsAs (stream)) : !frame->continues (stream))
            return finish (Step::Kind::damaged);

        if (frame->numBytes > left)
        {
            // The last frame, broken off by the end of the file; by tags after it, damage.
            return finish (framesEnd == fileEnd ? Step::Kind::cut : Step::Kind::damaged);
        }

        const auto* bytes = window.bytesAt (position, (int)frame->numBytes);

        if (bytes == nullptr)
            return finish (Step::Kind::cut); // the file can no longer be read as long as it was

        position += frame->numBytes;

        if (lengthHeader)
        {
            if (const auto judged = judgeCrc (*frame, bytes, false); judged.kind == Step::Kind::damaged)
                return judged;

            continue;
        }

        // A second length header begins another stream joined on; more frames than the
        // first counts go on past its end.
        if (Mp3LengthHeader::holdsLengthHeader (bytes, frame->numBytes) || (header.numFrames >= 0 && framesWalked >= header.numFrames))
            return finish (Step::Kind::damaged);

        auto step = judgeCrc (*frame, bytes, true);

        if (step.kind == Step::Kind::damaged)
            return step;

        ++framesWalked;
        step.bytes = bytes;
        step.numBytes = (int)frame->numBytes;
        return step;
    }
}

Mp3FrameWalk::Step Mp3FrameWalk::judgeCrc (const Mp3LengthHeader::Frame& frame, const juce::uint8* bytes, bool ofAudio)
{
    Step step;
    step.kind = Step::Kind::frame;

    if (!frame.protectedByCrc || frame.layer != 3)
        return step;

    step.failsCrc = Mp3LengthHeader::failsCrc (bytes, frame.numBytes);

    if (!step.failsCrc)
    {
        if (!ofAudio)
            return step;

        // A frame that holds its CRC after one that failed: the stream's CRCs are right,
        // and the frame that failed first is damaged.
        crcHeld = true;

        if (crcFailed)
        {
            auto damaged = finish (Step::Kind::damaged);
            damaged.atFirstCrcFailure = last.atFirstCrcFailure = true;
            return damaged;
        }

        return step;
    }

    // Where the stream's CRCs hold, this frame is damaged; until one holds, it may be an
    // encoder that writes them all wrong.
    if (crcHeld)
        return finish (Step::Kind::damaged);

    crcFailed = true;
    return step;
}

Mp3FrameWalk::Step Mp3FrameWalk::judgeBytesAfterFrames()
{
    // Zeros up to the tags (or the end) are the unwritten rest of a copy, or padding.
    for (auto at = position; at < framesEnd;)
    {
        const auto count = (int)juce::jmin ((juce::int64)zeroCheckStepBytes, framesEnd - at);
        const auto* bytes = window.bytesAt (at, count);

        if (bytes == nullptr)
            return finish (Step::Kind::cut);

        for (int i = 0; i < count; ++i)
        {
            if (bytes[i] == 0)
                continue;

            // The first bytes of a header, broken off by the end of the file.
            const bool brokenHeader = at + i == position && framesEnd == fileEnd && framesEnd - position < 4 && bytes[0] == 0xff && (framesEnd - position < 2 || (bytes[1] & 0xe0) == 0xe0);
            return finish (brokenHeader ? Step::Kind::cut : Step::Kind::damaged);
        }

        at += count;
    }

    position = framesEnd;
    return next();
}
