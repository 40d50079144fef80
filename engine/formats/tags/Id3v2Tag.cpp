#include "engine/formats/tags/Id3v2Tag.h"

#include "engine/io/FileProbe.h"

#include <cstring>
#include <map>

namespace
{
/** The largest text frame read (texts are short; a frame this long is something else). */
constexpr juce::int64 maxTextFrameBytes = 1 << 20;

/** The largest tag read whole to undo its unsynchronisation (version 2.2 and 2.3). */
constexpr juce::int64 maxUnsynchronisedTagBytes = 16 << 20;

/** The tags read in a row at most. */
constexpr int maxId3v2Tags = 16;

/** FFmpeg's names for the text frames of versions 2.2, 2.3 and 2.4 (its metadata
    conversion tables); other frames keep their ids. */
const std::map<juce::String, juce::String>& frameNames()
{
    static const std::map<juce::String, juce::String> names{
        {"TALB", "album"}, {"TCOM", "composer"}, {"TCON", "genre"}, {"TCOP", "copyright"}, {"TENC", "encoded_by"}, {"TIT2", "title"}, {"TLAN", "language"}, {"TPE1", "artist"}, {"TPE2", "album_artist"}, {"TPE3", "performer"}, {"TPOS", "disc"}, {"TPUB", "publisher"}, {"TRCK", "track"}, {"TSSE", "encoder"}, {"TCMP", "compilation"}, {"TDRC", "date"}, {"TDRL", "date"}, {"TDEN", "creation_time"}, {"TSOA", "album-sort"}, {"TSOP", "artist-sort"}, {"TSOT", "title-sort"}, {"TIT1", "grouping"}, {"TAL", "album"}, {"TCO", "genre"}, {"TCP", "compilation"}, {"TT2", "title"}, {"TEN", "encoded_by"}, {"TP1", "artist"}, {"TP2", "album_artist"}, {"TP3", "performer"}, {"TRK", "track"}};
    return names;
}

juce::int64 synchsafe28 (const juce::uint8* b)
{
    return (juce::int64) (b[0] & 0x7f) << 21 | (juce::int64) (b[1] & 0x7f) << 14 | (juce::int64) (b[2] & 0x7f) << 7 | (b[3] & 0x7f);
}

juce::int64 bigEndianOf (const juce::uint8* b, int numBytes)
{
    juce::int64 value = 0;
    for (int i = 0; i < numBytes; ++i)
        value = value << 8 | b[i];
    return value;
}

/** The bytes with the unsynchronisation scheme undone: each FF 00 is FF. */
std::vector<juce::uint8> resynchronised (const juce::uint8* bytes, size_t numBytes)
{
    std::vector<juce::uint8> out;
    out.reserve (numBytes);

    for (size_t i = 0; i < numBytes; ++i)
    {
        out.push_back (bytes[i]);

        if (bytes[i] == 0xff && i + 1 < numBytes && bytes[i + 1] == 0)
            ++i;
    }

    return out;
}

/** Decodes a string of the given ID3v2 encoding (0: ISO-8859-1, 1: UTF-16 with a byte
    order mark, 2: UTF-16BE, 3: UTF-8) from bytes up to its terminator, and moves at past
    it. @returns false for text that is not well formed. */
bool decodeText (int encoding, const juce::uint8* bytes, size_t numBytes, size_t& at, juce::String& text)
{
    const bool wide = encoding == 1 || encoding == 2;
    auto end = at;

    if (wide)
    {
        while (end + 1 < numBytes && (bytes[end] != 0 || bytes[end + 1] != 0))
            end += 2;
    }
    else
    {
        while (end < numBytes && bytes[end] != 0)
            ++end;
    }

    const auto* start = bytes + at;
    auto count = end - at;
    at = juce::jmin (numBytes, end + (wide ? 2 : 1));

    switch (encoding)
    {
        case 0:
        {
            juce::String latin;
            for (size_t i = 0; i < count; ++i)
                latin += juce::String::charToString ((juce::juce_wchar)start[i]);
            text = latin;
            return true;
        }
        case 3:
            if (!isUtf8Text (reinterpret_cast<const char*> (start), count) || std::memchr (start, 0, count) != nullptr)
                return false;
            text = juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int)count);
            return true;
        case 1:
        case 2:
        {
            bool bigEndian = encoding == 2;

            if (encoding == 1 && count >= 2)
            {
                bigEndian = start[0] == 0xfe && start[1] == 0xff;
                const bool marked = bigEndian || (start[0] == 0xff && start[1] == 0xfe);
                start += marked ? 2 : 0;
                count -= marked ? 2 : 0;
            }

            juce::String wideText;

            for (size_t i = 0; i + 1 < count; i += 2)
            {
                auto unit = (juce::juce_wchar) (bigEndian ? start[i] << 8 | start[i + 1] : start[i + 1] << 8 | start[i]);

                // A surrogate pair is one character; a lone surrogate is no text.
                if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < count)
                {
                    const auto low = (juce::juce_wchar) (bigEndian ? start[i + 2] << 8 | start[i + 3] : start[i + 3] << 8 | start[i + 2]);
                    if (low < 0xdc00 || low >= 0xe000)
                        return false;
                    unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                    i += 2;
                }
                else if (unit >= 0xd800 && unit < 0xe000)
                {
                    return false;
                }

                wideText += juce::String::charToString (unit);
            }

            text = wideText;
            return true;
        }
        default:
            return false;
    }
}

/** Adds the texts of one frame (id, its decoded body) in the names FFmpeg gives them. */
void addFrameTexts (const juce::String& id, const juce::uint8* body, size_t numBytes, Id3v2Tag::Texts& texts)
{
    if (numBytes < 1)
        return;

    const int encoding = body[0];
    size_t at = 1;
    juce::String key, value;

    if (id == "TXXX" || id == "TXX")
    {
        if (!decodeText (encoding, body, numBytes, at, key) || !decodeText (encoding, body, numBytes, at, value) || key.isEmpty())
            return;
    }
    else if (id == "COMM" || id == "COM")
    {
        at += 3; // the language
        if (at > numBytes || !decodeText (encoding, body, numBytes, at, key) || !decodeText (encoding, body, numBytes, at, value))
            return;
        if (key.isEmpty())
            key = "comment";
    }
    else
    {
        if (!decodeText (encoding, body, numBytes, at, value))
            return;
        const auto named = frameNames().find (id);
        key = named != frameNames().end() ? named->second : id;
    }

    if (value.isNotEmpty())
        texts.emplace_back (key, value);
}

/** Whether a frame id names a frame whose texts are read. */
bool holdsText (const juce::String& id)
{
    return id.startsWithChar ('T') || id == "COMM" || id == "COM";
}

/** Reads the frames of one tag (its header at start, version 2, 3 or 4) through readAt. */
void readFrames (const Id3v2Tag::ReadAt& readAt, juce::int64 start, const juce::uint8* header, Id3v2Tag::Texts& texts)
{
    const int version = header[3];
    const bool unsynchronised = (header[5] & 0x80) != 0;
    const auto end = start + 10 + synchsafe28 (header + 6);
    const int headerBytes = version == 2 ? 6 : 10;
    auto at = start + 10;

    if ((header[5] & 0x40) != 0 && version >= 3)
    {
        juce::uint8 extended[4];
        if (!readAt (at, extended, 4))
            return;
        at += version == 3 ? 4 + bigEndianOf (extended, 4) : synchsafe28 (extended);
    }

    while (at + headerBytes <= end)
    {
        juce::uint8 frame[10];
        if (!readAt (at, frame, headerBytes) || frame[0] == 0)
            return; // padding

        const auto id = juce::String (reinterpret_cast<const char*> (frame), (size_t)(version == 2 ? 3 : 4));
        const auto size = version == 2 ? bigEndianOf (frame + 3, 3) : version == 3 ? bigEndianOf (frame + 4, 4)
                                                                                   : synchsafe28 (frame + 4);
        const int flags = version == 2 ? 0 : frame[9];

        if (size <= 0 || size > end - at - headerBytes)
            return;

        // Compressed or encrypted frames are not read.
        const bool unreadable = version == 3 ? (flags & 0xc0) != 0 : version == 4 && (flags & 0x0c) != 0;

        if (holdsText (id) && !unreadable && size <= maxTextFrameBytes)
        {
            std::vector<juce::uint8> body ((size_t)size);

            if (readAt (at + headerBytes, body.data(), (int)size))
            {
                // Version 2.4: a data length before the data, and unsynchronisation by frame.
                size_t skip = version == 4 && (flags & 0x01) != 0 ? 4 : 0;
                skip += version == 3 && (flags & 0x20) != 0 ? 1 : 0; // a group byte

                if (skip <= body.size())
                {
                    body.erase (body.begin(), body.begin() + (long)skip);

                    if (version == 4 && (unsynchronised || (flags & 0x02) != 0))
                        body = resynchronised (body.data(), body.size());

                    addFrameTexts (id, body.data(), body.size(), texts);
                }
            }
        }

        at += headerBytes + size;
    }
}

/** Merges a version 2.3 year (TYER) and day (TDAT, DDMM) into one date, as FFmpeg does. */
void mergeDate (Id3v2Tag::Texts& texts)
{
    juce::String year, day;

    for (auto it = texts.begin(); it != texts.end();)
    {
        if (it->first == "TYER" || it->first == "TDAT")
        {
            (it->first == "TYER" ? year : day) = it->second;
            it = texts.erase (it);
        }
        else
        {
            ++it;
        }
    }

    const auto digits = [] (const juce::String& s)
    { return s.length() == 4 && s.containsOnly ("0123456789"); };

    if (!digits (year))
        return;

    texts.emplace_back ("date", digits (day) ? year + "-" + day.substring (2) + "-" + day.substring (0, 2) : year);
}
} // namespace

Id3v2Tag::Texts Id3v2Tag::readTexts (const ReadAt& readAt, juce::int64 start, juce::int64 end)
{
    Texts texts;

    for (int i = 0; i < maxId3v2Tags && end - start >= 10; ++i)
    {
        juce::uint8 header[10];

        if (!readAt (start, header, 10) || std::memcmp (header, "ID3", 3) != 0)
            break;

        const auto size = 10 + synchsafe28 (header + 6) + ((header[5] & 0x10) != 0 ? 10 : 0);
        const int version = header[3];

        if (size > end - start)
            break;

        if (version >= 2 && version <= 4)
        {
            // Versions 2.2 and 2.3 unsynchronise the whole tag, frame headers included.
            if ((header[5] & 0x80) != 0 && version < 4)
            {
                if (size <= maxUnsynchronisedTagBytes)
                {
                    std::vector<juce::uint8> tag ((size_t)size);

                    if (readAt (start, tag.data(), (int)size))
                    {
                        auto body = resynchronised (tag.data() + 10, tag.size() - 10);
                        body.insert (body.begin(), tag.begin(), tag.begin() + 10);
                        const auto bodySize = (juce::int64)body.size() - 10;

                        // The header's size is the unsynchronised body's: give it the resynchronised one.
                        for (int b = 0; b < 4; ++b)
                            body[(size_t)(9 - b)] = (juce::uint8) ((bodySize >> (7 * b)) & 0x7f);

                        body[5] &= 0x7f;
                        const auto fromMemory = [&body] (juce::int64 at, void* destination, int numBytes)
                        {
                            if (at < 0 || at + numBytes > (juce::int64)body.size())
                                return false;
                            std::memcpy (destination, body.data() + at, (size_t)numBytes);
                            return true;
                        };
                        readFrames (fromMemory, 0, body.data(), texts);
                    }
                }
            }
            else
            {
                readFrames (readAt, start, header, texts);
            }
        }

        start += size;
    }

    mergeDate (texts);
    return texts;
}

Id3v2Tag::Texts Id3v2Tag::readTexts (const juce::uint8* tag, size_t numBytes)
{
    return readTexts ([tag, numBytes] (juce::int64 at, void* destination, int count)
                      {
                          if (at < 0 || count < 0 || (size_t)at + (size_t)count > numBytes)
                              return false;
                          std::memcpy (destination, tag + at, (size_t)count);
                          return true; },
                      0, (juce::int64)numBytes);
}
