/*
 * Feeds the stream to libogg in steps of 64 KiB and compares each page it finds with what the
 * pages before it promised. checkUpTo drives the walk and hands pages to takePage, and finish
 * judges the bytes after the last page once the reading reaches the end. readOffset counts the
 * bytes fed and parsedOffset those libogg has gone through, so both must survive between calls.
 * noteDamage sets finished, which the loops test, so the first damage found is the one kept.
 */
#include "engine/formats/ogg/OggPageCheck.h"

#include "engine/formats/ogg/OggPageSync.h"
#include "engine/formats/ogg/VorbisLink.h"
#include "engine/formats/tags/TrailingTags.h"

#include <ogg/ogg.h>

#include <cstring>
#include <limits>

namespace
{
constexpr int walkStepBytes = 65536;
constexpr int oggHeaderBytes = 27;

bool isVorbisIdentification (const ogg_page& page)
{
    return page.body_len >= 7 && page.body[0] == 1 && std::memcmp (page.body + 1, "vorbis", 6) == 0;
}

bool readStreamAt (juce::InputStream& stream, juce::int64 position, void* destination, int numBytes)
{
    return stream.setPosition (position) && stream.read (destination, numBytes) == numBytes;
}

/** Where the bytes before end stop being zeros (never before start). */
juce::int64 endOfNonZeroBytes (juce::InputStream& stream, juce::int64 start, juce::int64 end)
{
    juce::HeapBlock<char> chunk (walkStepBytes);

    // Reads backwards in chunks, so a long run of zeros needs little memory. With start 100, end
    // 200 and the last non-zero byte at 149, count is 100, i stops at 49 and the result is 150. A
    // chunk that cannot be read counts as non-zero.
    while (end > start)
    {
        const auto count = (int)juce::jmin ((juce::int64)walkStepBytes, end - start);

        if (!readStreamAt (stream, end - count, chunk.get(), count))
            return end;

        for (int i = count; --i >= 0;)
            if (chunk[i] != 0)
                return end - count + i + 1;

        end -= count;
    }

    return end;
}

} // namespace

OggPageCheck::OggPageCheck()
    : sync (std::make_unique<OggPageSync>())
{
}

OggPageCheck::~OggPageCheck() = default;

void OggPageCheck::checkUpTo (juce::InputStream& stream, juce::int64 end)
{
    const auto total = stream.getTotalLength();

    if (finished || readOffset >= juce::jmin (end, total))
        return;

    const auto position = stream.getPosition();

    while (!finished && readOffset < juce::jmin (end, total))
    {
        // The position is set anew for each step because the stream's owner may have moved it
        // since the last one. A page that straddles two steps stays in libogg's buffer until the
        // next feed completes it.
        const int numRead = stream.setPosition (readOffset) ? sync->feed (stream, walkStepBytes) : 0;

        if (numRead <= 0)
        {
            finished = true; // the file can no longer be read: its reader says so
            break;
        }

        readOffset += numRead;
        ogg_page page;

        for (long n; !finished && (n = sync->seek (page)) != 0;)
        {
            if (n < 0)
            {
                // Skipped bytes are only remembered here: a page after them makes them damage
                // (takePage), while at the end of the file they may be tags or a broken page,
                // which finish tells apart. Only the first offset of a run is kept.
                if (lastPageEnd >= 0 && skippedFrom < 0)
                    skippedFrom = parsedOffset;

                parsedOffset -= n;
                continue;
            }

            takePage (parsedOffset, &page);
            parsedOffset += n;
        }
    }

    if (!finished && readOffset >= total)
        finish (stream);

    stream.setPosition (position);
}

void OggPageCheck::takePage (juce::int64 offset, const void* pageToTake)
{
    const auto& page = *static_cast<const ogg_page*> (pageToTake);

    if (skippedFrom >= 0)
    {
        noteDamage ("bytes that are no page, or a page whose checksum fails", skippedFrom);
        return;
    }

    const auto serial = (juce::uint32)ogg_page_serialno (&page);
    const auto sequence = (juce::int64) (juce::uint32)ogg_page_pageno (&page);
    const bool endsStream = ogg_page_eos (&page) != 0;

    if (ogg_page_bos (&page) != 0)
    {
        // A beginning of stream after other pages begins the next link of a chain.
        if (linkHasOtherPages)
        {
            for (const auto& entry : streams)
            {
                if (!entry.second.ended)
                {
                    noteDamage ("a link ends without its end-of-stream page", offset);
                    return;
                }
            }

            // Must come before the resets below, since framesSoFar reads vorbisLink and
            // vorbisGranule. Its result already includes the links before, so the sum carries on
            // from link to link.
            framesBeforeLink = framesSoFar();

            for (const auto& entry : streams)
                earlierSerials.insert (entry.first);

            streams.clear();
            linkHasOtherPages = false;
            vorbisFound = false;
            vorbisLink.reset();
            vorbisGranule = 0;
        }

        // emplace refuses a serial number already in this link, and earlierSerials one from a link
        // before it. The numbering starts from whatever this page carries, and a stream of a
        // single page is ended at once.
        if (earlierSerials.count (serial) != 0 || !streams.emplace (serial, Stream{sequence + 1, endsStream}).second)
        {
            noteDamage ("a stream begins twice", offset);
            return;
        }

        if (!vorbisFound && isVorbisIdentification (page))
        {
            vorbisFound = true;
            vorbisSerial = serial;
            vorbisLink = std::make_unique<VorbisLink> ((int)serial);
        }
    }
    else
    {
        linkHasOtherPages = true;
        const auto found = streams.find (serial);

        if (found == streams.end())
        {
            noteDamage ("a page of a stream that never began", offset);
            return;
        }

        auto& own = found->second;

        if (own.ended)
        {
            noteDamage ("a page after the end of its stream", offset);
            return;
        }

        // After page 4 nextSequence is 5: a 7 means pages are missing, a 4 that one is repeated or
        // moved.
        if (sequence != own.nextSequence)
        {
            noteDamage (sequence > own.nextSequence ? "a page is missing" : "a page is out of order", offset);
            return;
        }

        own.nextSequence = sequence + 1;
        own.ended = endsStream;
    }

    ++numPages;
    lastPageEnd = offset + page.header_len + page.body_len;
    lastPageEnded = endsStream;

    if (vorbisFound && serial == vorbisSerial)
    {
        // Its headers and first audio page fix the granule position of its first frame.
        auto taken = page;
        vorbisLink->take (taken);

        // A granule position of -1 marks a page on which no packet ends, so the last known one
        // stays.
        if (const auto granule = (juce::int64)ogg_page_granulepos (&page); granule >= 0)
            vorbisGranule = granule;
    }
}

void OggPageCheck::finish (juce::InputStream& stream)
{
    finished = true;

    if (lastPageEnd < 0)
        return; // no page: no Ogg file

    // Tags, and zeros (space a copy never wrote, or a tag's padding), end the file.
    const auto total = stream.getTotalLength();
    auto written = TrailingTags::findStart (stream, lastPageEnd, total);

    // No tag was found up against the end of the file, but zeros may lie behind one: the search is
    // repeated with the end moved back to the last non-zero byte.
    if (written == total)
        written = TrailingTags::findStart (stream, lastPageEnd, endOfNonZeroBytes (stream, lastPageEnd, total));

    written = endOfNonZeroBytes (stream, lastPageEnd, written);
    bool pageBrokenOff = false;

    if (written > lastPageEnd)
    {
        // What follows the last page before them: one page broken off, or damage.
        juce::uint8 header[oggHeaderBytes + 255] = {};
        const auto held = (int)juce::jmin ((juce::int64)sizeof (header), written - lastPageEnd);
        const bool read = readStreamAt (stream, lastPageEnd, header, held);
        const bool beginsPage = read && std::memcmp (header, "OggS", (size_t)juce::jmin (4, held)) == 0;

        if (beginsPage)
        {
            // A page whose header and segment table are all there, and that ends before
            // the written bytes do, is whole: libogg passed over it for its checksum.
            juce::int64 pageEnd = std::numeric_limits<juce::int64>::max();

            // The segment count is the header's last fixed byte, so 27 bytes must be held before
            // it is read. With two segments of 255 and 10 bytes the page ends 27 + 2 + 265 = 294
            // bytes after lastPageEnd. If the table is incomplete, pageEnd stays at the largest
            // value and the page counts as broken off.
            if (held >= oggHeaderBytes && held >= oggHeaderBytes + header[oggHeaderBytes - 1])
            {
                const int numSegments = header[oggHeaderBytes - 1];
                pageEnd = lastPageEnd + oggHeaderBytes + numSegments;

                for (int i = 0; i < numSegments; ++i)
                    pageEnd += header[oggHeaderBytes + i];
            }

            if (pageEnd <= written)
            {
                noteDamage ("bytes that are no page, or a page whose checksum fails", lastPageEnd);
                return;
            }

            pageBrokenOff = true;
        }
        else
        {
            noteDamage ("bytes after the last page that are no page", lastPageEnd);
            return;
        }
    }

    if (pageBrokenOff || !lastPageEnded)
    {
        cut = true;
        return;
    }

    // The last page ended its own stream, but other streams multiplexed in the same link may still
    // be open.
    for (const auto& entry : streams)
    {
        if (!entry.second.ended)
        {
            noteDamage ("a stream of the last link never ends", lastPageEnd);
            return;
        }
    }
}

void OggPageCheck::noteDamage (const juce::String& what, juce::int64 offset)
{
    damage = what;
    damageOffset = offset;
    // takePage updates vorbisGranule only after its checks, so the page at fault adds no frames.
    damageFrame = framesSoFar();
    finished = true;
}

juce::int64 OggPageCheck::framesSoFar() const noexcept
{
    // The reader counts a link's frames from its first decoded frame, which a stream that
    // begins later (a cut live stream) places past granule position 0.
    const auto firstFrame = vorbisLink != nullptr && vorbisLink->hasAudio() ? juce::jmax ((juce::int64)0, vorbisLink->getFirstFrameGranule()) : 0;
    // With a first frame at 2000 and a last granule position of 5000, the link has 3000 frames so
    // far; a position before the first frame gives 0.
    const auto inLink = juce::jmax ((juce::int64)0, vorbisGranule - firstFrame);

    // A damaged granule position can claim any length: the sum stops at the largest.
    constexpr auto largest = std::numeric_limits<juce::int64>::max();
    // Compares by subtraction, because the addition itself could overflow.
    return inLink > largest - framesBeforeLink ? largest : framesBeforeLink + inLink;
}
