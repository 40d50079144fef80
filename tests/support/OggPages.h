#pragma once

// Ogg pages taken apart and put together again, for fixtures that need a damaged or unusual
// Ogg file whose checksums still hold (so that the damage reaches the decoder): fields set
// page by page, links chained, logical streams multiplexed. Header only, so that the tests
// of every folder and the fuzz program can use it.

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

namespace ogg_pages
{
/** Byte offsets of a page header's fields (RFC 3533, section 6). */
enum Field
{
    headerTypeField = 5,
    granuleField = 6,
    serialField = 14,
    sequenceField = 18,
    checksumField = 22,
    segmentCountField = 26,
    segmentTableField = 27
};

/** Header type bits. */
enum HeaderType
{
    continued = 1,
    beginOfStream = 2,
    endOfStream = 4
};

/** One page's bytes. */
using Page = juce::MemoryBlock;

inline const juce::uint8* bytesOf (const Page& page)
{
    return static_cast<const juce::uint8*> (page.getData());
}

inline juce::uint8* bytesOf (Page& page)
{
    return static_cast<juce::uint8*> (page.getData());
}

/** The page checksum: CRC-32 with polynomial 0x04c11db7, no reflection, initial value 0,
    over the page with its checksum field set to zero. */
inline juce::uint32 checksum (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32)data[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

/** Little-endian field of width bytes (at most 8). */
inline juce::uint64 readField (const Page& page, int offset, int width)
{
    juce::uint64 value = 0;
    for (int i = width; --i >= 0;)
        value = (value << 8) | bytesOf (page)[offset + i];
    return value;
}

inline void writeField (Page& page, int offset, int width, juce::uint64 value)
{
    for (int i = 0; i < width; ++i)
        bytesOf (page)[offset + i] = (juce::uint8) (value >> (8 * i));
}

/** Sets the checksum field to what the page's bytes give. */
inline void updateChecksum (Page& page)
{
    writeField (page, checksumField, 4, 0);
    writeField (page, checksumField, 4, checksum (bytesOf (page), page.getSize()));
}

inline juce::int64 granuleOf (const Page& page) { return (juce::int64)readField (page, granuleField, 8); }
inline juce::uint32 serialOf (const Page& page) { return (juce::uint32)readField (page, serialField, 4); }
inline int headerTypeOf (const Page& page) { return (int)bytesOf (page)[headerTypeField]; }

/** The pages of an Ogg stream, in order; stops at the first byte that does not begin a
    whole page (what follows is left out). */
inline std::vector<Page> split (const juce::MemoryBlock& bytes)
{
    std::vector<Page> pages;
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();
    size_t position = 0;

    while (position + segmentTableField <= size && std::memcmp (data + position, "OggS", 4) == 0)
    {
        const size_t numSegments = data[position + segmentCountField];

        if (position + segmentTableField + numSegments > size)
            break;

        size_t bodySize = 0;
        for (size_t i = 0; i < numSegments; ++i)
            bodySize += data[position + segmentTableField + i];

        const auto pageSize = segmentTableField + numSegments + bodySize;
        if (position + pageSize > size)
            break;

        pages.emplace_back (data + position, pageSize);
        position += pageSize;
    }

    return pages;
}

/** The pages one after another. */
inline juce::MemoryBlock join (const std::vector<Page>& pages)
{
    juce::MemoryBlock bytes;
    for (const auto& page : pages)
        bytes.append (page.getData(), page.getSize());
    return bytes;
}

/** The pages of a file made its own logical stream: every page gets the serial number and
    its checksum again (encoders choose serials at random). */
inline std::vector<Page> withSerial (std::vector<Page> pages, juce::uint32 serial)
{
    for (auto& page : pages)
    {
        writeField (page, serialField, 4, serial);
        updateChecksum (page);
    }
    return pages;
}

/** A chained file: the links (each a whole Ogg file) one after another, link i with serial
    1000 + i. */
inline juce::MemoryBlock chain (const std::vector<juce::MemoryBlock>& links)
{
    std::vector<Page> pages;

    for (size_t i = 0; i < links.size(); ++i)
        for (auto& page : withSerial (split (links[i]), (juce::uint32) (1000 + i)))
            pages.push_back (std::move (page));

    return join (pages);
}

/** A multiplexed file of two logical streams (each a whole Ogg file, given serials 2000 and
    2001): both first pages, then the other pages of both in turn, as an encoder
    interleaves them. */
inline juce::MemoryBlock multiplex (const juce::MemoryBlock& first, const juce::MemoryBlock& second)
{
    const auto a = withSerial (split (first), 2000);
    const auto b = withSerial (split (second), 2001);
    std::vector<Page> pages;

    if (!a.empty())
        pages.push_back (a.front());
    if (!b.empty())
        pages.push_back (b.front());

    for (size_t i = 1; i < juce::jmax (a.size(), b.size()); ++i)
    {
        if (i < a.size())
            pages.push_back (a[i]);
        if (i < b.size())
            pages.push_back (b[i]);
    }

    return join (pages);
}
} // namespace ogg_pages
