#include "core/watch/ContainerLength.h"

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

bool riffClaimsMore (const Bytes& head, std::uint64_t fileSize)
{
    const bool rf64 = head.is (0, "RF64") || head.is (0, "BW64");
    std::uint64_t riffSize = head.le (4, 4);
    std::uint64_t dataSize64 = 0;
    std::uint64_t offset = 12;

    if (rf64)
    {
        if (!head.is (12, "ds64") || !head.has (20, 16))
            return false;

        if (riffSize == 0xffffffff)
            riffSize = head.le (20, 8);

        dataSize64 = head.le (28, 8);
    }

    if (riffSize > fileSize - 8)
        return true;

    for (int i = 0; i < maxChunks && head.has (offset, 8); ++i)
    {
        auto size = head.le (offset + 4, 4);

        if (head.is (offset, "data"))
        {
            if (rf64 && size == 0xffffffff)
                size = dataSize64;

            return size > fileSize - (offset + 8);
        }

        offset += 8 + size + (size & 1);
    }

    return false;
}

bool aiffClaimsMore (const Bytes& head, std::uint64_t fileSize)
{
    if (head.be (4, 4) + 8 > fileSize)
        return true;

    std::uint64_t offset = 12;

    for (int i = 0; i < maxChunks && head.has (offset, 8); ++i)
    {
        const auto size = head.be (offset + 4, 4);

        if (head.is (offset, "SSND"))
            return offset + 8 + size > fileSize;

        offset += 8 + size + (size & 1);
    }

    return false;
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

bool flacClaimsMore (const Bytes& head, const Bytes& tail, std::uint64_t fileSize, std::uint64_t start)
{
    std::uint64_t offset = start + 4;
    std::uint64_t totalSamples = 0, maxBlockSize = 0;
    bool last = false;

    for (int i = 0; i < maxChunks && !last; ++i)
    {
        if (!head.has (offset, 4))
            return offset + 4 > fileSize;

        last = (head.data[offset] & 0x80) != 0;
        const auto type = head.data[offset] & 0x7f;
        const auto length = head.be (offset + 1, 3);

        if (offset + 4 + length > fileSize)
            return true;

        if (type == 0 && head.has (offset + 4, 18))
        {
            maxBlockSize = head.be (offset + 6, 2);
            totalSamples = head.be (offset + 17, 5) & 0xfffffffffull;
        }

        offset += 4 + length;
    }

    if (!last || totalSamples == 0)
        return false;

    if (offset >= fileSize)
        return true; // no frame at all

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
            return true;

        // The last frame: whole only when its CRC-16 (in its last two bytes) holds.
        return framesEnd - at < 4 || crc16 (tail.data + at, framesEnd - at - 2) != tail.be (framesEnd - 2, 2);
    }

    return false;
}

bool mp3ClaimsMore (const Bytes& head, std::uint64_t fileSize, std::uint64_t start)
{
    // A tag with no frame after it, or with the first bytes of one.
    if (start > 0 && fileSize - start < 4)
        return fileSize == start || (head.has (start, 1) && head.data[start] == 0xff);

    // The first frame header after the tag.
    for (auto at = start; head.has (at, 4) && at < start + 4096; ++at)
    {
        const auto* h = head.data + at;

        if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
            continue;

        const auto version = (h[1] >> 3) & 3;
        const auto layer = (h[1] >> 1) & 3;

        if (version == 1 || layer != 1 || (h[2] >> 4) == 15 || (h[2] >> 4) == 0 || ((h[2] >> 2) & 3) == 3)
            continue;

        const bool mono = (h[3] >> 6) == 3;
        const std::uint64_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        const auto tag = at + 4 + sideInfo;

        if (!head.has (tag, 4))
            return true; // the copy stopped before the place of the header

        if (!head.is (tag, "Xing") && !head.is (tag, "Info"))
            return false;

        if (!head.has (tag, 16))
            return true;

        const auto flags = head.be (tag + 4, 4);

        if ((flags & 2) == 0)
            return false;

        const auto bytes = head.be (tag + ((flags & 1) != 0 ? 12 : 8), 4);
        return bytes > fileSize - start;
    }

    return false;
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

bool ContainerLength::claimsMoreThanHeld (const juce::MemoryBlock& headBlock, const juce::MemoryBlock& tailBlock, std::uint64_t fileSize)
{
    const Bytes head{static_cast<const std::uint8_t*> (headBlock.getData()), headBlock.getSize()};
    const Bytes tail{static_cast<const std::uint8_t*> (tailBlock.getData()), tailBlock.getSize()};

    // Shorter than the fixed header of a container it begins as: its copy stopped there.
    if (head.size == 0)
        return false;

    if (!head.has (0, 12))
    {
        static const char* const starts[] = {"RIFF", "RF64", "BW64", "FORM", "fLaC", "ID3"};

        for (const auto* start : starts)
            if (std::memcmp (head.data, start, (size_t)juce::jmin (head.size, (std::uint64_t)std::strlen (start))) == 0)
                return true;

        return head.data[0] == 0xff && (head.size == 1 || (head.data[1] & 0xe0) == 0xe0);
    }

    if ((head.is (0, "RIFF") || head.is (0, "RF64") || head.is (0, "BW64")) && head.is (8, "WAVE"))
        return riffClaimsMore (head, fileSize);

    if (head.is (0, "FORM") && (head.is (8, "AIFF") || head.is (8, "AIFC")))
        return aiffClaimsMore (head, fileSize);

    const auto tagSize = id3v2Size (head, 0);

    if (tagSize > fileSize)
        return true;

    if (head.is (tagSize, "fLaC"))
        return flacClaimsMore (head, tail, fileSize, tagSize);

    return mp3ClaimsMore (head, fileSize, tagSize);
}

bool ContainerLength::claimsMoreThanHeld (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return false;

    const auto readAt = [fd] (std::uint64_t offset, std::uint64_t n)
    {
        juce::MemoryBlock block ((size_t)n);
        const auto got = ::pread (fd, block.getData(), (size_t)n, (off_t)offset);
        block.setSize (got > 0 ? (size_t)got : 0);
        return block;
    };

    struct stat status;
    bool claimsMore = false;

    if (::fstat (fd, &status) == 0 && S_ISREG (status.st_mode))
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

        // A file that shrank between fstat and the reads is judged by what was read.
        if (tail.getSize() == tailSize)
            claimsMore = claimsMoreThanHeld (head, tail, size);
    }

    ::close (fd);
    return claimsMore;
}
