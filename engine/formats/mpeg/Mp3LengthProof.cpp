#include "engine/formats/mpeg/Mp3LengthProof.h"

#include "engine/formats/mpeg/Mp3LengthHeader.h"

/** An MP3's length, its bytes read through readAt: its stream is found as the reader finds
    it (Mp3LengthHeader::find, however far that reads), after the ID3v2 tags at its start;
    its frames end at tagsStart, where the tags after them begin. */
LengthProof::Judgement Mp3LengthProof::judge (const TrailingTags::ReadAt& readAt, std::uint64_t fileSize, std::uint64_t tagsStart)
{
    using LengthProof::Verdict;

    LengthProof::Judgement judgement;
    std::uint64_t start = 0;

    for (int i = 0; i < 16 && fileSize - start >= 10; ++i)
    {
        juce::uint8 tag[10];
        const auto size = readAt ((juce::int64)start, tag, 10) ? (std::uint64_t)Mp3LengthHeader::id3v2Size (tag, 10) : 0;

        if (size == 0)
            break;

        // A tag that runs past the end: the copy stopped inside it.
        if (size > fileSize - start)
        {
            judgement.verdict = Verdict::promisesMore;
            return judgement;
        }

        start += size;
    }

    // A tag with no frame after it, or with the first bytes of one.
    if (start > 0 && fileSize - start < 4)
    {
        juce::uint8 first = 0;
        if (fileSize == start || (readAt ((juce::int64)start, &first, 1) && first == 0xff))
            judgement.verdict = Verdict::promisesMore;

        return judgement;
    }

    const auto header = Mp3LengthHeader::find (readAt, (juce::int64)start, (juce::int64)juce::jmax (start, tagsStart));

    if (header.found == Mp3LengthHeader::Found::cutInHeader)
    {
        judgement.verdict = Verdict::promisesMore; // the copy stopped before the place of the header
        return judgement;
    }

    if (header.found != Mp3LengthHeader::Found::header)
        return judgement;

    judgement.sampleRate = header.sampleRate;
    judgement.promisedFrames = header.decodedFrames(); // what a decoder hands out of it whole

    if (header.numBytes < 0)
        return judgement;

    const auto bytes = (std::uint64_t)header.numBytes;
    // The header counts bytes from its own frame on, past any junk before it.
    const auto firstFrame = (std::uint64_t)header.frameStart;
    const auto held = tagsStart > firstFrame ? tagsStart - firstFrame : 0;

    // The counted bytes end where the tags after the audio begin. Where the header counts
    // frames, they decide whether the file is cut (the reader counts them): a byte count
    // a tag editor left too large proves nothing.
    if (bytes == held)
        judgement.verdict = Verdict::provenWhole;
    else if (bytes > held && header.numFrames < 0)
        judgement.verdict = Verdict::promisesMore;

    return judgement;
}
