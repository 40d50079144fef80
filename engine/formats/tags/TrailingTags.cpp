/*
 * Finds the tags stacked at the end of a byte range by walking backwards: each step recognises the
 * one tag that ends exactly at the current end, then moves the end to that tag's start. The
 * per-format functions return the tag's whole size, or 0 when it is not proved. findStart() yields
 * where the chain begins, while readTexts() makes the same walk and collects ID3v1 and APEv2
 * texts. Both reach the bytes through a ReadAt callback, which the stream and descriptor overloads
 * supply.
 */
#include "engine/formats/tags/TrailingTags.h"

#include "engine/io/FileProbe.h"

#include <cstring>

#include <unistd.h>

namespace
{
constexpr juce::int64 id3v1Bytes = 128;
constexpr juce::int64 apeFooterBytes = 32;         // header and footer alike
constexpr juce::int64 lyricsEndBytes = 15;         // six digits of the size, "LYRICS200"
constexpr juce::int64 id3v2HeaderBytes = 10;       // header and footer alike
constexpr juce::uint32 apeHasHeader = 0x80000000u; // a flag of the footer
constexpr int maxTags = 16;                        // a chain of tags is a few
constexpr juce::int64 maxApeItems = 65536;         // more is no tagger's

// Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more shifted by
// 24 would not fit a signed int.
juce::uint32 readLittle32 (const juce::uint8* bytes)
{
    return (juce::uint32)bytes[0] | (juce::uint32)bytes[1] << 8 | (juce::uint32)bytes[2] << 16 | (juce::uint32)bytes[3] << 24;
}

/** An ID3v2 size: four bytes of seven bits; -1 when a top bit is set. */
juce::int64 synchsafe (const juce::uint8* bytes)
{
    // For example, 00 00 02 01 gives 2 << 7 | 1 = 257. The -1 keeps a malformed size apart from 0,
    // which is a valid one.
    juce::int64 size = 0;
    for (int i = 0; i < 4; ++i)
    {
        if ((bytes[i] & 0x80) != 0)
            return -1;
        size = size << 7 | bytes[i];
    }
    return size;
}

/** Whether count APEv2 items fill from..to exactly: each a value size, flags, a key of
    printable ASCII ended by a zero byte, and the value. */
bool apeItemsFill (const TrailingTags::ReadAt& readAt, juce::int64 from, juce::int64 to, juce::int64 count)
{
    if (count > maxApeItems)
        return false;

    for (juce::int64 i = 0; i < count; ++i)
    {
        // Room for the two 32-bit fields, a key of up to 255 characters and its zero byte; the
        // value is stepped over unread.
        juce::uint8 item[8 + 256] = {};
        const auto available = (int)juce::jmin ((juce::int64)sizeof (item), to - from);

        // The smallest item takes 10 bytes: 8 of fields, one key character and the key's zero
        // byte.
        if (available < 10 || !readAt (from, item, available))
            return false;

        int keyEnd = 8;
        while (keyEnd < available && item[keyEnd] >= 0x20 && item[keyEnd] <= 0x7E)
            ++keyEnd;

        if (keyEnd == 8 || keyEnd >= available || item[keyEnd] != 0)
            return false;

        // With a value size of 5 and the key "Title", keyEnd is 13, so the next item starts 13 + 1
        // + 5 = 19 bytes on.
        from += keyEnd + 1 + (juce::int64)readLittle32 (item);

        if (from > to)
            return false;
    }

    // Bytes left over after the last item refute the tag just as an overrun does.
    return from == to;
}

// Returns the size of the APEv2 tag whose footer ends at end, or 0. The footer's magic alone is
// not enough: a matching header must stand at the computed start or, when the flags announce none,
// the items must fill the space exactly.
juce::int64 apeTagEndingAt (const TrailingTags::ReadAt& readAt, juce::int64 floor, juce::int64 end)
{
    juce::uint8 footer[apeFooterBytes];

    if (end - floor < apeFooterBytes || !readAt (end - apeFooterBytes, footer, (int)apeFooterBytes) || std::memcmp (footer, "APETAGEX", 8) != 0)
        return 0;

    // The size counts the items and the footer, not the header.
    const auto size = (juce::int64)readLittle32 (footer + 12);
    const bool withHeader = (readLittle32 (footer + 20) & apeHasHeader) != 0;
    // A size of 232 with a header makes 264 bytes in all: 32 of header, 200 of items and 32 of
    // footer.
    const auto total = size + (withHeader ? apeFooterBytes : 0);

    if (size < apeFooterBytes || total > end - floor)
        return 0;

    const auto start = end - total;

    if (withHeader)
    {
        juce::uint8 header[apeFooterBytes];
        const bool proved = readAt (start, header, (int)apeFooterBytes) && std::memcmp (header, "APETAGEX", 8) == 0 && std::memcmp (header + 8, footer + 8, 8) == 0; // version and size
        return proved ? total : 0;
    }

    return apeItemsFill (readAt, start, end - apeFooterBytes, readLittle32 (footer + 16)) ? total : 0;
}

// Returns the size of the Lyrics3v2 block ending at end, or 0. The digits "000100" mean 100 bytes
// before the footer, so "LYRICSBEGIN" must stand 115 bytes before end.
juce::int64 lyrics3v2EndingAt (const TrailingTags::ReadAt& readAt, juce::int64 floor, juce::int64 end)
{
    juce::uint8 footer[lyricsEndBytes];

    if (end - floor < lyricsEndBytes || !readAt (end - lyricsEndBytes, footer, (int)lyricsEndBytes) || std::memcmp (footer + 6, "LYRICS200", 9) != 0)
        return 0;

    // The size counts "LYRICSBEGIN" and the fields, not the footer.
    juce::int64 size = 0;
    for (int i = 0; i < 6; ++i)
    {
        if (!juce::isPositiveAndBelow (footer[i] - '0', 10))
            return 0;
        size = size * 10 + (footer[i] - '0');
    }

    juce::uint8 begin[11];
    const auto total = size + lyricsEndBytes;
    // The size includes the 11 bytes of "LYRICSBEGIN", hence the minimum. The bounds are tested
    // before the read, so nothing below floor is fetched.
    const bool proved = size >= 11 && total <= end - floor && readAt (end - total, begin, 11) && std::memcmp (begin, "LYRICSBEGIN", 11) == 0;
    return proved ? total : 0;
}

// Returns the size of the ID3v2 tag whose footer ends at end, or 0. A footer size of 257 gives 277
// bytes, and the header found there must repeat the same four size bytes.
juce::int64 appendedId3v2EndingAt (const TrailingTags::ReadAt& readAt, juce::int64 floor, juce::int64 end)
{
    juce::uint8 footer[id3v2HeaderBytes];

    if (end - floor < id3v2HeaderBytes || !readAt (end - id3v2HeaderBytes, footer, (int)id3v2HeaderBytes) || std::memcmp (footer, "3DI", 3) != 0)
        return 0;

    // The size counts the frames, neither header nor footer.
    const auto size = synchsafe (footer + 6);
    const auto total = size + 2 * id3v2HeaderBytes;

    if (size < 0 || total > end - floor)
        return 0;

    juce::uint8 header[id3v2HeaderBytes];
    const bool proved = readAt (end - total, header, (int)id3v2HeaderBytes) && std::memcmp (header, "ID3", 3) == 0 && std::memcmp (header + 6, footer + 6, 4) == 0;
    return proved ? total : 0;
}
} // namespace

// A result above 0 never exceeds end - floor, so a caller can subtract it from end and stay at or
// above floor.
juce::int64 TrailingTags::sizeOfTagEndingAt (const ReadAt& readAt, juce::int64 floor, juce::int64 end)
{
    juce::uint8 tag[3];

    if (end - floor >= id3v1Bytes && readAt (end - id3v1Bytes, tag, 3) && std::memcmp (tag, "TAG", 3) == 0)
        return id3v1Bytes;

    for (const auto tagEndingAt : {apeTagEndingAt, lyrics3v2EndingAt, appendedId3v2EndingAt})
        if (const auto size = tagEndingAt (readAt, floor, end); size > 0)
            return size;

    return 0;
}

// With end at 1000, an ID3v1 tag moves it to 872 and a 264-byte APEv2 tag before that to 608,
// which is returned. Without a tag, end comes back unchanged.
juce::int64 TrailingTags::findStart (const ReadAt& readAt, juce::int64 floor, juce::int64 end)
{
    floor = juce::jmax ((juce::int64)0, floor);

    for (int i = 0; i < maxTags && end > floor; ++i)
    {
        const auto size = sizeOfTagEndingAt (readAt, floor, end);
        if (size <= 0)
            break;
        end -= size;
    }

    return end;
}

namespace
{
/** An ID3v1 field: ISO-8859-1 up to its first zero byte, trailing spaces left out. */
juce::String id3v1Field (const juce::uint8* bytes, int numBytes)
{
    juce::String text;
    for (int i = 0; i < numBytes && bytes[i] != 0; ++i)
        text += juce::String::charToString ((juce::juce_wchar)bytes[i]);
    return text.trimEnd();
}

void readId3v1 (const juce::uint8* tag, std::vector<std::pair<juce::String, juce::String>>& texts)
{
    // The fields lie back to back after the 3-byte "TAG". In ID3v1.1 the zero at byte 125 also
    // stops the comment there, so the track number in byte 126 does not leak into it.
    const std::pair<const char*, juce::String> fields[] = {
        {"title", id3v1Field (tag + 3, 30)},
        {"artist", id3v1Field (tag + 33, 30)},
        {"album", id3v1Field (tag + 63, 30)},
        {"date", id3v1Field (tag + 93, 4)},
        {"comment", id3v1Field (tag + 97, 30)},
        // ID3v1.1: a zero byte, then the track number, ends the comment.
        {"track", tag[125] == 0 && tag[126] != 0 ? juce::String ((int)tag[126]) : juce::String()},
    };

    for (const auto& [key, value] : fields)
        if (value.isNotEmpty())
            texts.emplace_back (key, value);
}

/** The text items of the APEv2 tag from start (its first item) to its footer. */
void readApeItems (const TrailingTags::ReadAt& readAt, juce::int64 at, juce::int64 footer, juce::int64 count, std::vector<std::pair<juce::String, juce::String>>& texts)
{
    // The count is capped here too, because a tag proved by its header never had its items
    // counted. Items read before a malformed one are kept.
    for (juce::int64 i = 0; i < juce::jmin (count, maxApeItems) && footer - at >= 10; ++i)
    {
        juce::uint8 item[8 + 256] = {};
        const auto available = (int)juce::jmin ((juce::int64)sizeof (item), footer - at);

        if (!readAt (at, item, available))
            return;

        int keyEnd = 8;
        while (keyEnd < available && item[keyEnd] >= 0x20 && item[keyEnd] <= 0x7E)
            ++keyEnd;

        if (keyEnd == 8 || keyEnd >= available || item[keyEnd] != 0)
            return;

        const auto valueBytes = (juce::int64)readLittle32 (item);
        const auto valueStart = at + keyEnd + 1;

        if (valueBytes > footer - valueStart)
            return;

        // Text items only (flag bits 1-2 zero): binary ones hold pictures.
        if (((readLittle32 (item + 4) >> 1) & 3) == 0 && valueBytes > 0 && valueBytes <= (1 << 20))
        {
            juce::HeapBlock<char> value ((size_t)valueBytes);

            // A list of values is separated by zero bytes: the first is taken, as FFmpeg does.
            if (readAt (valueStart, value.get(), (int)valueBytes))
            {
                // The buffer has no terminator of its own, so the search for a zero byte is
                // bounded by the value's size.
                const auto length = ::strnlen (value.get(), (size_t)valueBytes);

                if (length > 0 && isUtf8Text (value.get(), length))
                    texts.emplace_back (juce::String (reinterpret_cast<const char*> (item + 8), (size_t)(keyEnd - 8)), juce::String::fromUTF8 (value.get(), (int)length));
            }
        }

        // Items whose value was skipped or rejected advance as well, so one picture does not hide
        // the texts after it.
        at = valueStart + valueBytes;
    }
}
} // namespace

TrailingTags::Texts TrailingTags::readTexts (const ReadAt& readAt, juce::int64 floor, juce::int64 end)
{
    Texts texts;
    floor = juce::jmax ((juce::int64)0, floor);

    for (int i = 0; i < maxTags && end > floor; ++i)
    {
        const auto size = sizeOfTagEndingAt (readAt, floor, end);
        if (size <= 0)
            break;

        juce::uint8 tag[id3v1Bytes];

        // A size of 128 does not settle the format, as another tag may be that long; the magic
        // decides. Lyrics3v2 and ID3v2 tags match neither branch and are only stepped over.
        if (size == id3v1Bytes && readAt (end - id3v1Bytes, tag, (int)id3v1Bytes) && std::memcmp (tag, "TAG", 3) == 0)
        {
            readId3v1 (tag, texts.id3v1);
        }
        else if (readAt (end - apeFooterBytes, tag, (int)apeFooterBytes) && std::memcmp (tag, "APETAGEX", 8) == 0)
        {
            const bool withHeader = (readLittle32 (tag + 20) & apeHasHeader) != 0;
            // For a 264-byte tag with a header ending at 872, the items run from 608 + 32 = 640 to
            // the footer at 840.
            readApeItems (readAt, end - size + (withHeader ? apeFooterBytes : 0), end - apeFooterBytes, readLittle32 (tag + 16), texts.ape);
        }

        end -= size;
    }

    return texts;
}

juce::int64 TrailingTags::findStart (juce::InputStream& stream, juce::int64 floor, juce::int64 end)
{
    // The callback seeks the caller's stream, so its position is noted first and put back after
    // the walk.
    const auto position = stream.getPosition();
    const auto start = findStart ([&stream] (juce::int64 at, void* destination, int numBytes)
                                  { return at >= 0 && stream.setPosition (at) && stream.read (destination, numBytes) == numBytes; },
                                  floor, end);
    stream.setPosition (position);
    return start;
}

juce::int64 TrailingTags::findStart (int descriptor, juce::int64 floor, juce::int64 end)
{
    // pread leaves the descriptor's own offset alone, so there is nothing to restore. A short read
    // counts as a failure, like an error.
    return findStart ([descriptor] (juce::int64 at, void* destination, int numBytes)
                      { return at >= 0 && ::pread (descriptor, destination, (size_t)numBytes, (off_t)at) == (ssize_t)numBytes; },
                      floor, end);
}
