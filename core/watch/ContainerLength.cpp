#include "core/watch/ContainerLength.h"

#include "engine/files/InputFileOpen.h"

#include <cmath>
#include <cstring>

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

Judgement riffLength (const Bytes& head, std::uint64_t fileSize)
{
    Judgement judgement;
    const bool rf64 = head.is (0, "RF64") || head.is (0, "BW64");
    std::uint64_t riffSize = head.le (4, 4);
    std::uint64_t dataSize64 = 0;
    std::uint64_t offset = 12;

    if (rf64)
    {
        if (!head.is (12, "ds64") || !head.has (20, 16))
            return judgement;

        if (riffSize == placeholderSize)
            riffSize = head.le (20, 8);

        dataSize64 = head.le (28, 8);
    }

    const bool riffKnown = !isPlaceholder (riffSize);
    const bool riffPastTheEnd = riffKnown && riffSize > fileSize - 8;
    std::uint64_t blockAlign = 0;

    for (int i = 0; i < maxChunks && head.has (offset, 8); ++i)
    {
        auto size = head.le (offset + 4, 4);

        if (head.is (offset, "fmt ") && head.has (offset + 8, 16))
        {
            judgement.sampleRate = (double)head.le (offset + 12, 4);
            blockAlign = head.le (offset + 20, 2);
        }

        if (head.is (offset, "data"))
        {
            if (rf64 && size == placeholderSize)
                size = dataSize64;

            if (size == 0 || (!rf64 && size == placeholderSize))
                return judgement;

            if (blockAlign > 0)
                judgement.promisedFrames = (juce::int64) (size / blockAlign);

            if (riffPastTheEnd || size > fileSize - (offset + 8))
                judgement.verdict = Verdict::promisesMore;
            else if (riffKnown && riffSize == fileSize - 8)
                judgement.verdict = Verdict::provenWhole;

            return judgement;
        }

        offset += 8 + size + (size & 1);
    }

    // No data chunk among the bytes read.
    if (riffPastTheEnd || offset > fileSize) // a chunk before the data runs past the end
        judgement.verdict = Verdict::promisesMore;

    return judgement;
}

/** An 80-bit IEEE 754 extended number (AIFF's sample rate). */
double extendedToDouble (const Bytes& head, std::uint64_t offset) noexcept
{
    const auto exponent = (int)(head.be (offset, 2) & 0x7fff);
    const auto mantissa = head.be (offset + 2, 8);

    if (exponent == 0 || exponent == 0x7fff)
        return 0.0;

    return std::ldexp ((double)mantissa, exponent - 16383 - 63);
}

Judgement aiffLength (const Bytes& head, std::uint64_t fileSize)
{
    Judgement judgement;
    const auto formSize = head.be (4, 4);
    const bool formKnown = !isPlaceholder (formSize);
    const bool formPastTheEnd = formKnown && formSize > fileSize - 8;
    std::uint64_t offset = 12;

    for (int i = 0; i < maxChunks && head.has (offset, 8); ++i)
    {
        const auto size = head.be (offset + 4, 4);

        if (head.is (offset, "COMM") && head.has (offset + 8, 18))
        {
            judgement.promisedFrames = (juce::int64)head.be (offset + 10, 4);
            judgement.sampleRate = extendedToDouble (head, offset + 16);
        }

        if (head.is (offset, "SSND"))
        {
            if (isPlaceholder (size))
                return judgement;

            if (formPastTheEnd || offset + 8 + size > fileSize)
                judgement.verdict = Verdict::promisesMore;
            else if (formKnown && formSize == fileSize - 8)
                judgement.verdict = Verdict::provenWhole;

            return judgement;
        }

        offset += 8 + size + (size & 1);
    }

    if (formPastTheEnd || offset > fileSize)
        judgement.verdict = Verdict::promisesMore;

    return judgement;
}

/** The size of an ID3v2 tag at the offset (header, body and footer), 0 without one. */
std::uint64_t id3v2Size (const Bytes& head, std::uint64_t offset)
{
    if (!head.has (offset, 10) || std::memcmp (head.data + offset, "ID3", 3) != 0)
        return 0;

    std::uint64_t body = 0;

    for (int i = 0; i < 4; ++i)
        body = (body << 7) | (head.data[offset + 6 + (std::uint64_t)i] & 0x7f);

    return 10 + body + ((head.data[offset + 5] & 0x10) != 0 ? 10 : 0);
}

std::uint8_t crc8 (const std::uint8_t* data, std::uint64_t n) noexcept
{
    std::uint8_t crc = 0;

    for (std::uint64_t i = 0; i < n; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (std::uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }

    return crc;
}

std::uint16_t crc16 (const std::uint8_t* data, std::uint64_t n) noexcept
{
    std::uint16_t crc = 0;

    for (std::uint64_t i = 0; i < n; ++i)
    {
        crc = (std::uint16_t) (crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (std::uint16_t) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }

    return crc;
}

/** The sample after the frame whose header starts at the offset, or -1 when no valid FLAC
    frame header (with its CRC-8) starts there. */
std::int64_t flacFrameEnd (const Bytes& tail, std::uint64_t at, std::uint64_t nominalBlockSize)
{
    if (!tail.has (at, 6) || tail.data[at] != 0xff || (tail.data[at + 1] & 0xfe) != 0xf8)
        return -1;

    const auto blockCode = tail.data[at + 2] >> 4;
    const auto rateCode = tail.data[at + 2] & 0x0f;
    const auto channels = tail.data[at + 3] >> 4;
    const auto sampleSize = (tail.data[at + 3] >> 1) & 0x07;

    if (blockCode == 0 || rateCode == 15 || channels > 10 || sampleSize == 3 || (tail.data[at + 3] & 1) != 0)
        return -1;

    // The frame or sample number, UTF-8 coded up to 36 bits.
    std::uint64_t p = at + 4;
    const auto first = tail.data[p];
    int extra = 0;
    std::uint64_t number = first;

    if ((first & 0x80) != 0)
    {
        if ((first & 0xc0) == 0x80 || first == 0xff)
            return -1;

        while ((first << (extra + 1) & 0x80) != 0)
            ++extra;

        number = first & (0x7fu >> (extra + 1));
    }

    if (!tail.has (p, 1 + (std::uint64_t)extra))
        return -1;

    for (int i = 1; i <= extra; ++i)
    {
        const auto byte = tail.data[p + (std::uint64_t)i];
        if ((byte & 0xc0) != 0x80)
            return -1;
        number = (number << 6) | (byte & 0x3f);
    }

    p += 1 + (std::uint64_t)extra;
    std::uint64_t blockSize = 0;

    if (blockCode == 1)
        blockSize = 192;
    else if (blockCode <= 5)
        blockSize = 576u << (blockCode - 2);
    else if (blockCode <= 7)
    {
        const int n = blockCode == 6 ? 1 : 2;
        if (!tail.has (p, (std::uint64_t)n))
            return -1;
        blockSize = tail.be (p, n) + 1;
        p += (std::uint64_t)n;
    }
    else
        blockSize = 256u << (blockCode - 8);

    if (rateCode >= 12)
        p += rateCode == 12 ? 1 : 2;

    if (!tail.has (p, 1) || crc8 (tail.data + at, p - at) != tail.data[p])
        return -1;

    const bool variable = (tail.data[at + 1] & 1) != 0;

    if (nominalBlockSize > 0 && blockSize > nominalBlockSize)
        return -1;

    return (std::int64_t) ((variable ? number : number * nominalBlockSize) + blockSize);
}

Judgement flacLength (const Bytes& head, const Bytes& tail, std::uint64_t fileSize, std::uint64_t start)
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

        if (type == 0 && head.has (offset + 4, 18))
        {
            maxBlockSize = head.be (offset + 6, 2);
            judgement.sampleRate = (double)(head.be (offset + 14, 3) >> 4); // 20 bits
            totalSamples = head.be (offset + 17, 5) & 0xfffffffffull;
            judgement.promisedFrames = totalSamples > 0 ? (juce::int64)totalSamples : -1;
        }

        offset += 4 + length;
    }

    if (!last || totalSamples == 0)
        return judgement;

    if (offset >= fileSize)
        return promisesMore(); // no frame at all

    // The last frame header in the tail tells where the frames end.
    const auto tailStart = fileSize - tail.size;
    const auto firstAudio = offset > tailStart ? offset - tailStart : 0;

    // An ID3v1 tag after the frames is not a frame's.
    auto framesEnd = tail.size;

    if (framesEnd >= 128 + firstAudio && std::memcmp (tail.data + framesEnd - 128, "TAG", 3) == 0)
        framesEnd -= 128;

    for (auto at = framesEnd; at-- > firstAudio;)
    {
        // A sync pattern inside the audio that passes the CRC-8 by chance is passed over
        // when it ends past the stream.
        const auto end = flacFrameEnd (tail, at, maxBlockSize);

        if (end < 0 || (std::uint64_t)end > totalSamples)
            continue;

        if ((std::uint64_t)end < totalSamples)
            return promisesMore();

        // The last frame: whole only when its CRC-16 (in its last two bytes) holds.
        if (framesEnd - at < 4 || crc16 (tail.data + at, framesEnd - at - 2) != tail.be (framesEnd - 2, 2))
            return promisesMore();

        judgement.verdict = Verdict::provenWhole;
        return judgement;
    }

    return judgement;
}

Judgement mp3Length (const Bytes& head, std::uint64_t fileSize, std::uint64_t start, const Bytes& tail)
{
    Judgement judgement;

    // A tag with no frame after it, or with the first bytes of one.
    if (start > 0 && fileSize - start < 4)
    {
        if (fileSize == start || (head.has (start, 1) && head.data[start] == 0xff))
            judgement.verdict = Verdict::promisesMore;

        return judgement;
    }

    // The first frame header after the tag.
    for (auto at = start; head.has (at, 4) && at < start + 4096; ++at)
    {
        const auto* h = head.data + at;

        if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
            continue;

        const auto version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const auto layer = (h[1] >> 1) & 3;
        const auto rateCode = (h[2] >> 2) & 3;

        if (version == 1 || layer != 1 || (h[2] >> 4) == 15 || (h[2] >> 4) == 0 || rateCode == 3)
            continue;

        const bool mono = (h[3] >> 6) == 3;
        const std::uint64_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        const auto tag = at + 4 + sideInfo;

        if (!head.has (tag, 4))
        {
            judgement.verdict = Verdict::promisesMore; // the copy stopped before the place of the header
            return judgement;
        }

        if (!head.is (tag, "Xing") && !head.is (tag, "Info"))
            return judgement;

        if (!head.has (tag, 16))
        {
            judgement.verdict = Verdict::promisesMore;
            return judgement;
        }

        const auto flags = head.be (tag + 4, 4);

        // ISO/IEC 11172-3 and 13818-3: 1152 samples per Layer III frame of MPEG-1, 576 of
        // MPEG-2 and 2.5; the rates of MPEG-1, halved for MPEG-2, quartered for MPEG-2.5.
        static const double mpeg1Rates[] = {44100.0, 48000.0, 32000.0};
        judgement.sampleRate = mpeg1Rates[rateCode] / (version == 3 ? 1.0 : version == 2 ? 2.0
                                                                                         : 4.0);

        if ((flags & 1) != 0)
            judgement.promisedFrames = (juce::int64)head.be (tag + 8, 4) * (version == 3 ? 1152 : 576);

        if ((flags & 2) == 0)
            return judgement;

        const auto bytes = head.be (tag + ((flags & 1) != 0 ? 12 : 8), 4);
        const auto held = fileSize - start;
        const bool endsWithId3v1 = tail.size >= 128 && std::memcmp (tail.data + tail.size - 128, "TAG", 3) == 0;

        if (bytes > held)
            judgement.verdict = Verdict::promisesMore;
        else if (bytes == held || (endsWithId3v1 && bytes == held - 128))
            judgement.verdict = Verdict::provenWhole;

        return judgement;
    }

    return judgement;
}

std::uint32_t oggCrc (const std::uint8_t* data, std::uint64_t n, std::uint64_t crcAt) noexcept
{
    // RFC 3533: CRC-32 of polynomial 0x04c11db7, initial value 0, not reflected, computed
    // over the page with its own CRC field as zeros.
    std::uint32_t crc = 0;

    for (std::uint64_t i = 0; i < n; ++i)
    {
        const std::uint8_t byte = i >= crcAt && i < crcAt + 4 ? 0 : data[i];
        crc ^= (std::uint32_t)byte << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

/** RFC 3533: whole when the file's last bytes are a whole page with the end-of-stream flag. */
Judgement oggLength (const Bytes& tail)
{
    Judgement judgement;
    constexpr std::uint64_t pageHeaderBytes = 27;

    for (auto at = tail.size; at-- > 0;)
    {
        if (!tail.is (at, "OggS") || !tail.has (at, pageHeaderBytes) || tail.data[at + 4] != 0)
            continue;

        const auto segments = (std::uint64_t)tail.data[at + 26];

        if (!tail.has (at + pageHeaderBytes, segments))
            continue;

        std::uint64_t bodyBytes = 0;

        for (std::uint64_t i = 0; i < segments; ++i)
            bodyBytes += tail.data[at + pageHeaderBytes + i];

        const auto pageBytes = pageHeaderBytes + segments + bodyBytes;

        // Only a page that ends the file counts; one inside a page of audio is no page.
        if (pageBytes != tail.size - at || oggCrc (tail.data + at, pageBytes, 22) != (std::uint32_t)tail.le (at + 22, 4))
            continue;

        if ((tail.data[at + 5] & 0x04) != 0)
            judgement.verdict = Verdict::provenWhole;

        return judgement;
    }

    return judgement;
}

/** How many bytes from the start the rules want to see: past an ID3v2 tag and FLAC's
    metadata (a picture there can be megabytes), a few kilobytes. */
std::uint64_t bytesToJudge (const Bytes& head, std::uint64_t fileSize)
{
    const auto start = id3v2Size (head, 0);
    auto wanted = start + 8192;

    if (head.is (start, "fLaC"))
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
} // namespace

ContainerLength::Judgement ContainerLength::judge (const juce::MemoryBlock& headBlock, const juce::MemoryBlock& tailBlock, std::uint64_t fileSize)
{
    const Bytes head{static_cast<const std::uint8_t*> (headBlock.getData()), headBlock.getSize()};
    const Bytes tail{static_cast<const std::uint8_t*> (tailBlock.getData()), tailBlock.getSize()};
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
        return riffLength (head, fileSize);

    if (head.is (0, "FORM") && (head.is (8, "AIFF") || head.is (8, "AIFC")))
        return aiffLength (head, fileSize);

    if (head.is (0, "OggS"))
        return oggLength (tail);

    const auto tagSize = id3v2Size (head, 0);

    if (tagSize > fileSize)
    {
        judgement.verdict = Verdict::promisesMore;
        return judgement;
    }

    if (head.is (tagSize, "fLaC"))
        return flacLength (head, tail, fileSize, tagSize);

    return mp3Length (head, fileSize, tagSize, tail);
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
        const auto tailSize = juce::jmin (size, tailBytes);
        auto head = readAt (0, juce::jmin (size, headBytes));

        // A tag or metadata larger than the first read: read as far as the rules look.
        for (int i = 0; i < 8; ++i)
        {
            const auto wanted = bytesToJudge ({static_cast<const std::uint8_t*> (head.getData()), head.getSize()}, size);

            if (wanted <= head.getSize())
                break;

            head = readAt (0, wanted);
        }

        const auto tail = readAt (size - tailSize, tailSize);

        // A file that shrank between fstat and the reads proves nothing now.
        if (tail.getSize() == tailSize)
            judgement = judge (head, tail, size);
    }

    return judgement;
}
