#include "engine/formats/ContainerLength.h"

#include "engine/formats/flac/FlacLengthProof.h"
#include "engine/formats/mpeg/Mp3LengthHeader.h"
#include "engine/formats/mpeg/Mp3LengthProof.h"
#include "engine/formats/ogg/OggLengthProof.h"
#include "engine/formats/riff/ChunkedLengthProof.h"
#include "engine/formats/tags/TrailingTags.h"
#include "engine/fs/InputFileOpen.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::uint64_t headBytes = 64 * 1024;
constexpr std::uint64_t tailBytes = 256 * 1024;
constexpr std::uint64_t maxHeadBytes = 64 * 1024 * 1024;

/** The size of an ID3v2 tag at the offset (header, body and footer), 0 without one. */
std::uint64_t id3v2Size (const LengthProof::Bytes& head, std::uint64_t offset)
{
    return offset < head.size ? (std::uint64_t)Mp3LengthHeader::id3v2Size (head.data + offset, (juce::int64) (head.size - offset)) : 0;
}

/** How many bytes from the start the rules want to see: a FLAC file's metadata (a picture
    there can be megabytes, and an ID3v2 tag before it), a few kilobytes past it. The other
    containers ask for what they need themselves, or need no more than the first read. */
std::uint64_t bytesToJudge (const LengthProof::Bytes& head, std::uint64_t fileSize)
{
    const auto start = id3v2Size (head, 0);
    auto wanted = (std::uint64_t)head.size;

    if (start > 0 && start + 4 > head.size)
    {
        wanted = start + 8192; // where a FLAC file's "fLaC" would be
    }
    else if (head.is (start, "fLaC"))
    {
        auto offset = start + 4;

        for (int i = 0; i < LengthProof::maxChunks; ++i)
        {
            if (!head.has (offset, 4))
            {
                wanted = offset + 8192;
                break;
            }

            const bool last = (head.data[offset] & 0x80) != 0;
            offset += 4 + head.be (offset + 1, 3);

            if (last)
            {
                wanted = offset + 64;
                break;
            }
        }
    }

    return juce::jmin (wanted, fileSize, maxHeadBytes);
}

/** Judges a file by its first bytes and the tail that ends at tailEnd: the file's end for
    Ogg, where its tags begin (tagsStart, TrailingTags) or later for the rest. An MP3 is read
    through readFile, as far as its stream's search reads. */
ContainerLength::Judgement judgeBytes (const LengthProof::Bytes& head, const LengthProof::Bytes& tail, std::uint64_t tailEnd, std::uint64_t tagsStart, std::uint64_t fileSize,
                                       const TrailingTags::ReadAt& readFile)
{
    using Verdict = ContainerLength::Verdict;

    ContainerLength::Judgement judgement;

    if (head.size == 0)
        return judgement;

    // Shorter than the fixed header of a container it begins as: its copy stopped there.
    if (!head.has (0, 12))
    {
        static const char* const starts[] = {"RIFF", "RF64", "BW64", "FORM", "fLaC", "ID3"};

        for (const auto* start : starts)
            if (std::memcmp (head.data, start, (size_t)juce::jmin (head.size, (std::uint64_t)std::strlen (start))) == 0)
                judgement.verdict = Verdict::promisesMore;

        if (head.data[0] == 0xff && (head.size == 1 || (head.data[1] & 0xe0) == 0xe0))
            judgement.verdict = Verdict::promisesMore;

        return judgement;
    }

    if ((head.is (0, "RIFF") || head.is (0, "RF64") || head.is (0, "BW64")) && head.is (8, "WAVE"))
        return ChunkedLengthProof::judge (head, fileSize, ContainerLayout::Kind::wav);

    if (head.is (0, "FORM") && (head.is (8, "AIFF") || head.is (8, "AIFC")))
        return ChunkedLengthProof::judge (head, fileSize, ContainerLayout::Kind::aiff);

    if (head.is (0, "OggS"))
        return OggLengthProof::judge (tail);

    const auto tagSize = id3v2Size (head, 0);

    if (tagSize > fileSize)
    {
        judgement.verdict = Verdict::promisesMore;
        return judgement;
    }

    if (head.is (tagSize, "fLaC"))
    {
        // The frames end where the tags begin, which the tail reaches.
        const auto tailStart = tailEnd - tail.size;
        const LengthProof::Bytes frames{tail.data, tagsStart >= tailStart && tagsStart <= tailEnd ? tagsStart - tailStart : 0};
        return FlacLengthProof::judge (head, frames, tailStart, fileSize, tagSize);
    }

    return Mp3LengthProof::judge (readFile, fileSize, tagsStart);
}

} // namespace

ContainerLength::Judgement ContainerLength::judge (const juce::MemoryBlock& headBlock, const juce::MemoryBlock& tailBlock, std::uint64_t fileSize)
{
    const LengthProof::Bytes head{static_cast<const std::uint8_t*> (headBlock.getData()), headBlock.getSize()};
    const LengthProof::Bytes tail{static_cast<const std::uint8_t*> (tailBlock.getData()), tailBlock.getSize()};

    // Tags found in the tail only: one that reaches before it proves nothing here.
    const auto tailStart = (juce::int64) (fileSize - juce::jmin (fileSize, tail.size));
    const auto readTail = [&tail, tailStart] (juce::int64 at, void* destination, int numBytes)
    {
        if (at < tailStart || !tail.has ((std::uint64_t) (at - tailStart), (std::uint64_t)numBytes))
            return false;
        std::memcpy (destination, tail.data + (at - tailStart), (size_t)numBytes);
        return true;
    };
    const auto readHeadOrTail = [&head, &readTail] (juce::int64 at, void* destination, int numBytes)
    {
        if (at >= 0 && head.has ((std::uint64_t)at, (std::uint64_t)numBytes))
        {
            std::memcpy (destination, head.data + at, (size_t)numBytes);
            return true;
        }
        return readTail (at, destination, numBytes);
    };
    const auto tagsStart = TrailingTags::findStart (readTail, tailStart, (juce::int64)fileSize);
    return judgeBytes (head, tail, fileSize, (std::uint64_t)tagsStart, fileSize, readHeadOrTail);
}

ContainerLength::Judgement ContainerLength::judge (const juce::File& file)
{
    auto opened = InputFileOpen::open (file);

    if (!opened.isOpen())
        return {};

    const int fd = opened.descriptor;

    const auto readAt = [fd] (std::uint64_t offset, std::uint64_t n)
    {
        juce::MemoryBlock block ((size_t)n);
        const auto got = ::pread (fd, block.getData(), (size_t)n, (off_t)offset);
        block.setSize (got > 0 ? (size_t)got : 0);
        return block;
    };

    const auto& status = opened.status;
    Judgement judgement;

    if (S_ISREG (status.st_mode))
    {
        const auto size = (std::uint64_t)status.st_size;
        auto head = readAt (0, juce::jmin (size, headBytes));

        // A FLAC file's metadata (after an ID3v2 tag or not) larger than the first read:
        // read as far as the rules look. An MP3's stream is looked for where it lies.
        const auto tagBytes = id3v2Size ({static_cast<const std::uint8_t*> (head.getData()), head.getSize()}, 0);
        const auto marker = tagBytes > 0 && tagBytes + 4 > head.getSize() ? readAt (tagBytes, 4) : juce::MemoryBlock();
        const bool flacAfterTag = marker.getSize() == 4 && std::memcmp (marker.getData(), "fLaC", 4) == 0;

        for (int i = 0; i < 8 && (flacAfterTag || tagBytes + 4 <= head.getSize()); ++i)
        {
            const auto wanted = bytesToJudge ({static_cast<const std::uint8_t*> (head.getData()), head.getSize()}, size);

            if (wanted <= head.getSize())
                break;

            head = readAt (0, wanted);
        }

        // The tail ends where the tags after the frames begin (an Ogg file's at its end),
        // whatever their size: each is followed from its footer and proved at its start.
        const LengthProof::Bytes headView{static_cast<const std::uint8_t*> (head.getData()), head.getSize()};
        const auto tagsStart = (std::uint64_t)TrailingTags::findStart (fd, 0, (juce::int64)size);
        const auto tailEnd = headView.is (0, "OggS") ? size : tagsStart;
        const auto tailWanted = juce::jmin (tailEnd, tailBytes);
        const auto tail = readAt (tailEnd - tailWanted, tailWanted);

        const auto readFile = [fd] (juce::int64 at, void* destination, int numBytes)
        { return at >= 0 && numBytes >= 0 && ::pread (fd, destination, (size_t)numBytes, (off_t)at) == (ssize_t)numBytes; };

        // A file that shrank between fstat and the reads proves nothing now.
        if (tail.getSize() == tailWanted)
            judgement = judgeBytes (headView, {static_cast<const std::uint8_t*> (tail.getData()), tail.getSize()}, tailEnd, tagsStart, size, readFile);
    }

    return judgement;
}
