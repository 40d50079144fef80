#include "engine/formats/flac/FlacLengthProof.h"

#include "engine/formats/flac/FlacFrameHeader.h"
#include "engine/formats/flac/FlacStreamInfo.h"

#include <optional>

/** A FLAC file's length; tail holds the bytes that end where its tags begin (tailStart is
    the file offset of its first byte). */
LengthProof::Judgement FlacLengthProof::judge (const LengthProof::Bytes& head, const LengthProof::Bytes& tail, std::uint64_t tailStart, std::uint64_t fileSize, std::uint64_t start)
{
    using LengthProof::Verdict;

    LengthProof::Judgement judgement;
    std::uint64_t offset = start + 4;
    std::uint64_t totalSamples = 0, maxBlockSize = 0;
    bool last = false;

    const auto promisesMore = [&judgement]
    {
        judgement.verdict = Verdict::promisesMore;
        return judgement;
    };

    for (int i = 0; i < LengthProof::maxChunks && !last; ++i)
    {
        if (!head.has (offset, 4))
        {
            if (offset + 4 > fileSize)
                return promisesMore();

            return judgement;
        }

        last = (head.data[offset] & 0x80) != 0;
        const auto type = head.data[offset] & 0x7f;
        const auto length = head.be (offset + 1, 3);

        if (offset + 4 + length > fileSize)
            return promisesMore();

        const auto info = type == 0 ? FlacStreamInfo::parse (head.data + offset + 4, (juce::int64) (head.size - offset - 4)) : std::nullopt;

        if (info.has_value())
        {
            maxBlockSize = info->maxBlockFrames;
            judgement.sampleRate = (double)info->sampleRate;
            totalSamples = info->totalFrames;
            judgement.promisedFrames = totalSamples > 0 ? (juce::int64)totalSamples : -1;
        }

        offset += 4 + length;
    }

    if (!last || totalSamples == 0)
        return judgement;

    if (offset >= fileSize)
        return promisesMore(); // no frame at all

    const auto firstAudio = offset > tailStart ? offset - tailStart : 0;
    const auto framesEnd = tail.size;

    const auto headerAt = [&tail, framesEnd] (std::uint64_t at)
    {
        return FlacFrameHeader::parse (tail.data + at, (juce::int64) (framesEnd - at));
    };

    // The last frame header in the tail tells where the frames end.
    for (auto at = framesEnd; at-- > firstAudio;)
    {
        const auto header = tail.data[at] == 0xff ? headerAt (at) : std::nullopt;

        if (!header)
            continue;

        // A fixed block size is that of the frames before the last: the frame before it
        // gives it (the stream information's largest block may be less than the blocks).
        auto nominalBlockSize = maxBlockSize;

        if (!header->variableBlockSize && header->number > 0)
        {
            for (auto before = at; before-- > firstAudio;)
            {
                if (tail.data[before] != 0xff)
                    continue;

                if (const auto previous = headerAt (before); previous && !previous->variableBlockSize && previous->number + 1 == header->number)
                {
                    nominalBlockSize = (std::uint64_t)previous->blockFrames;
                    break;
                }
            }
        }

        // A sync pattern inside the audio that passes the CRC-8 by chance is passed over
        // when it ends past the stream.
        const auto end = header->firstSample (nominalBlockSize) + (std::uint64_t)header->blockFrames;

        if (end > totalSamples)
            continue;

        if (end < totalSamples)
            return promisesMore();

        // The last frame is whole where its CRC-16 holds: over a frame and its own CRC-16
        // the CRC is 0. It ends the file, or only zeros follow it; a frame followed by bytes
        // no tag explains proves nothing, and one whose CRC holds nowhere is cut.
        juce::uint16 crc = FlacFrameHeader::crc16 (tail.data + at, header->numBytes);
        bool holdsSomewhere = false;

        for (auto e = at + (std::uint64_t)header->numBytes; e < framesEnd;)
        {
            crc = FlacFrameHeader::crc16 (tail.data + e, 1, crc);
            ++e;

            if (crc != 0 || e < at + (std::uint64_t)header->numBytes + 2)
                continue;

            holdsSomewhere = true;
            bool onlyZerosFollow = true;

            for (auto z = e; z < framesEnd && onlyZerosFollow; ++z)
                onlyZerosFollow = tail.data[z] == 0;

            if (onlyZerosFollow)
            {
                judgement.verdict = Verdict::provenWhole;
                return judgement;
            }
        }

        return holdsSomewhere ? judgement : promisesMore();
    }

    return judgement;
}
