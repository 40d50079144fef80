#include "engine/formats/ContainerLength.h"

#include "engine/formats/flac/FlacFrameHeader.h"
#include "engine/formats/flac/FlacStreamInfo.h"
#include "engine/formats/mpeg/Mp3LengthHeader.h"
#include "engine/formats/ogg/OggPageSync.h"
#include "engine/formats/riff/ContainerLayout.h"
#include "engine/formats/tags/TrailingTags.h"
#include "engine/fs/InputFileOpen.h"

#include <cstring>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::uint64_t headBytes = 64 * 1024;
constexpr std::uint64_t tailBytes = 256 * 1024;
constexpr std::uint64_t maxHeadBytes = 64 * 1024 * 1024;
constexpr int maxChunks = 4096; // a chunk walk through garbage ends early

/** Bounds-checked reads of a byte block. */
struct Bytes
{
    const std::uint8_t* data;
    std::uint64_t size;

    bool has (std::uint64_t offset, std::uint64_t n) const noexcept { return offset <= size && n <= size - offset; }
    bool is (std::uint64_t offset, const char* tag) const noexcept { return has (offset, 4) && std::memcmp (data + offset, tag, 4) == 0; }

    std::uint64_t le (std::uint64_t offset, int n) const noexcept
    {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | data[offset + (std::uint64_t)i];
        return v;
    }

    std::uint64_t be (std::uint64_t offset, int n) const noexcept
    {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | data[offset + (std::uint64_t)i];
        return v;
    }
};

using Verdict = ContainerLength::Verdict;
using Judgement = ContainerLength::Judgement;

constexpr std::uint64_t placeholderSize = 0xffffffff; // a streaming writer's "unknown"

/** Whether a 32-bit size is a writer's placeholder rather than a length. */
bool isPlaceholder (std::uint64_t size) noexcept
{
    return size == 0 || size == placeholderSize;
}

/** The first bytes of a file as a stream of the file's length: the chunk walk reads chunk
    headers where the bytes were read and finds nothing past them. */
class HeadOfFile : public juce::InputStream
{
public:
    HeadOfFile (const Bytes& headToRead, std::uint64_t fileSizeToClaim)
        : head (headToRead)
        , fileSize ((juce::int64)fileSizeToClaim)
    {
    }

    juce::int64 getTotalLength() override { return fileSize; }
    bool isExhausted() override { return position >= fileSize; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64)0, fileSize, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        const auto held = (juce::int64)head.size;

        if (maxBytes <= 0 || position >= held)
            return 0;

        const auto n = (int)juce::jmin ((juce::int64)maxBytes, held - position);
        std::memcpy (destination, head.data + position, (size_t)n);
        position += n;
        return n;
    }

private:
    Bytes head;
    juce::int64 fileSize;
    juce::int64 position = 0;
};

/** WAV, RF64, BW64, AIFF and AIFC, judged by the sizes ContainerLayout's chunk walk reads. */
Judgement chunkedLength (const Bytes& head, std::uint64_t fileSize, ContainerLayout::Kind kind)
{
    // BW64 is RF64 under another name: its sizes are read as RF64's.
    juce::MemoryBlock renamed;
    auto bytes = head;

    if (head.is (0, "BW64"))
    {
        renamed.append (head.data, (size_t)head.size);
        std::memcpy (renamed.getData(), "RF64", 4);
        bytes = {static_cast<const std::uint8_t*> (renamed.getData()), head.size};
    }

    HeadOfFile stream (bytes, fileSize);
    const auto layout = ContainerLayout::read (stream, kind);
    const auto& stated = layout.getStatedSizes();
    Judgement judgement;
    judgement.sampleRate = stated.sampleRate;

    const bool containerKnown = !isPlaceholder (stated.containerBytes);
    const auto containerEnd = 8 + stated.containerBytes;

    if (stated.audioChunkStart < 0)
    {
        // No audio chunk among the bytes read: a chunk before it, or the container, runs past the end.
        if (stated.chunkPastTheEnd || (containerKnown && containerEnd > fileSize))
            judgement.verdict = Verdict::promisesMore;

        return judgement;
    }

    const auto audioSize = stated.audioChunkBytes;

    if (audioSize == 0 || (!stated.largeSizes && audioSize == placeholderSize))
        return judgement;

    judgement.promisedFrames = stated.promisedFrames;
    const auto audioEnd = (std::uint64_t)stated.audioChunkStart + audioSize;
    // An odd audio chunk that ends the file lacks only its pad byte, which holds no audio.
    const auto padMissing = (audioSize & 1) != 0 && audioEnd == fileSize ? 1u : 0u;

    if (audioEnd > fileSize || (containerKnown && containerEnd > fileSize + padMissing))
        judgement.verdict = Verdict::promisesMore;
    else if (containerKnown && containerEnd >= fileSize)
        judgement.verdict = Verdict::provenWhole;

    return judgement;
}

/** A FLAC file's length; tail holds the bytes that end where its tags begin (tailStart is
    the file offset of its first byte). */
Judgement flacLength (const Bytes& head, const Bytes& tail, std::uint64_t tailStart, std::uint64_t fileSize, std::uint64_t start)
{
    Judgement judgement;
    std::uint64_t offset = start + 4;
    std::uint64_t totalSamples = 0, maxBlockSize = 0;
    bool last = false;

    const auto promisesMore = [&judgement]
    {
        judgement.verdict = Verdict::promisesMore;
        return judgement;
    };

    for (int i = 0; i < maxChunks && !last; ++i)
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

/** An MP3's length, its bytes read through readAt: its stream is found as the reader finds
    it (Mp3LengthHeader::find, however far that reads), after the ID3v2 tags at its start;
    its frames end at tagsStart, where the tags after them begin. */
Judgement mp3Length (const TrailingTags::ReadAt& readAt, std::uint64_t fileSize, std::uint64_t tagsStart)
{
    Judgement judgement;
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

/** RFC 3533: whole when the file's last bytes are a whole page (libogg finds it and checks
    its CRC) with the end-of-stream flag; cut when its last whole page (zeros after it are
    space a copy never wrote) lacks that flag, or a page broken off follows it. */
Judgement oggLength (const Bytes& tail)
{
    Judgement judgement;

    if (tail.size == 0 || tail.size > (std::uint64_t)std::numeric_limits<long>::max())
        return judgement;

    auto written = tail.size;
    while (written > 0 && tail.data[written - 1] == 0)
        --written;

    OggPageSync sync;
    std::uint64_t lastPageEnd = 0;
    bool anyPage = false, lastPageEnds = false;

    if (sync.feed (tail.data, (size_t)tail.size))
    {
        std::uint64_t consumed = 0;
        ogg_page page;

        for (long n; (n = sync.seek (page)) != 0;)
        {
            consumed += (std::uint64_t) (n < 0 ? -n : n);

            if (n > 0)
            {
                anyPage = true;
                lastPageEnd = consumed;
                lastPageEnds = ogg_page_eos (&page) != 0;
            }
        }
    }

    if (!anyPage)
        return judgement;

    // What follows the last whole page: nothing, a page broken off, or other bytes.
    const auto rest = lastPageEnd < written ? written - lastPageEnd : 0;
    const bool brokenPage = rest > 0 && std::memcmp (tail.data + lastPageEnd, "OggS", (size_t)juce::jmin (rest, (std::uint64_t)4)) == 0;

    if (!lastPageEnds || brokenPage)
        judgement.verdict = Verdict::promisesMore;
    else if (lastPageEnd == tail.size)
        judgement.verdict = Verdict::provenWhole; // only a page that ends the file counts

    return judgement;
}

/** The size of an ID3v2 tag at the offset (header, body and footer), 0 without one. */
std::uint64_t id3v2Size (const Bytes& head, std::uint64_t offset)
{
    return offset < head.size ? (std::uint64_t)Mp3LengthHeader::id3v2Size (head.data + offset, (juce::int64) (head.size - offset)) : 0;
}

/** How many bytes from the start the rules want to see: a FLAC file's metadata (a picture
    there can be megabytes, and an ID3v2 tag before it), a few kilobytes past it. The other
    containers ask for what they need themselves, or need no more than the first read. */
std::uint64_t bytesToJudge (const Bytes& head, std::uint64_t fileSize)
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

        for (int i = 0; i < maxChunks; ++i)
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
Judgement judgeBytes (const Bytes& head, const Bytes& tail, std::uint64_t tailEnd, std::uint64_t tagsStart, std::uint64_t fileSize,
                      const TrailingTags::ReadAt& readFile)
{
    Judgement judgement;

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
        return chunkedLength (head, fileSize, ContainerLayout::Kind::wav);

    if (head.is (0, "FORM") && (head.is (8, "AIFF") || head.is (8, "AIFC")))
        return chunkedLength (head, fileSize, ContainerLayout::Kind::aiff);

    if (head.is (0, "OggS"))
        return oggLength (tail);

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
        const Bytes frames{tail.data, tagsStart >= tailStart && tagsStart <= tailEnd ? tagsStart - tailStart : 0};
        return flacLength (head, frames, tailStart, fileSize, tagSize);
    }

    return mp3Length (readFile, fileSize, tagsStart);
}

} // namespace

ContainerLength::Judgement ContainerLength::judge (const juce::MemoryBlock& headBlock, const juce::MemoryBlock& tailBlock, std::uint64_t fileSize)
{
    const Bytes head{static_cast<const std::uint8_t*> (headBlock.getData()), headBlock.getSize()};
    const Bytes tail{static_cast<const std::uint8_t*> (tailBlock.getData()), tailBlock.getSize()};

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
        const Bytes headView{static_cast<const std::uint8_t*> (head.getData()), head.getSize()};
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
