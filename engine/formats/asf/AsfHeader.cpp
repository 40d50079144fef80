#include "engine/formats/asf/AsfHeader.h"

#include "engine/formats/asf/AsfFields.h"

#include <cstring>
#include <map>

namespace
{
using namespace AsfFields;

/** The last 12 bytes of a WAVE_FORMAT_EXTENSIBLE sub-format GUID (after its first field of
    four bytes, which holds the tag), where it stands for a plain WAVE format tag
    (KSDATAFORMAT_SUBTYPE_*: xxxxxxxx-0000-0010-8000-00AA00389B71). */
constexpr juce::uint8 waveSubformatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr int waveFormatExtensible = 0xFFFE;

/** The header objects walked at most, the largest object read whole, the stream number's mask. */
constexpr int maxHeaderObjects = 1024;
constexpr juce::int64 maxObjectReadBytes = 16 << 20;
constexpr int streamNumberMask = 0x7F;

/** The data object's header before its first packet: GUID, size, file id, packet count, reserved. */
constexpr juce::int64 dataObjectHeaderBytes = 50;

/** A size of the file's: 63 bits at most, so that no sum of two overflows. */
juce::int64 sizeOf (const juce::uint8* bytes, int numBytes)
{
    return (juce::int64) (littleEndian (bytes, numBytes) & 0x3FFFFFFFFFFFFFFFull);
}

/** UTF-16LE text of numBytes (a terminating zero left out); empty where it is not well formed. */
juce::String utf16Text (const juce::uint8* bytes, juce::int64 numBytes)
{
    juce::String text;

    for (juce::int64 i = 0; i + 1 < numBytes; i += 2)
    {
        auto unit = (juce::juce_wchar) (bytes[i] | bytes[i + 1] << 8);

        if (unit == 0)
            break;

        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < numBytes)
        {
            const auto low = (juce::juce_wchar) (bytes[i + 2] | bytes[i + 3] << 8);
            if (low < 0xDC00 || low >= 0xE000)
                return {};
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        else if (unit >= 0xD800 && unit < 0xE000)
        {
            return {};
        }

        text += juce::String::charToString (unit);
    }

    return text;
}

/** FFmpeg's names for the texts of the content descriptions (its ASF metadata conversion). */
juce::String nameOfText (const juce::String& name)
{
    static const std::map<juce::String, juce::String> names{
        {"wm/albumartist", "album_artist"}, {"wm/albumtitle", "album"}, {"author", "artist"}, {"description", "comment"}, {"wm/composer", "composer"}, {"wm/encodedby", "encoded_by"}, {"wm/encodingsettings", "encoder"}, {"wm/genre", "genre"}, {"wm/language", "language"}, {"wm/originalfilename", "filename"}, {"wm/partofset", "disc"}, {"wm/publisher", "publisher"}, {"wm/tool", "encoder"}, {"wm/tracknumber", "track"}, {"wm/mediastationcallsign", "service_provider"}, {"wm/mediastationname", "service_name"}};
    const auto found = names.find (name.toLowerCase());
    return found != names.end() ? found->second : name;
}

void addText (AsfHeader& header, const juce::String& name, const juce::String& value)
{
    if (name.isNotEmpty() && value.isNotEmpty())
        header.texts.emplace_back (nameOfText (name), value);
}

/** The content description object's five texts (its object header included in bytes). */
void readContentDescription (const juce::uint8* object, juce::int64 numBytes, AsfHeader& header)
{
    static const char* const names[] = {"title", "author", "copyright", "description", "rating"};

    if (numBytes < 34)
        return;

    juce::int64 at = 34;

    for (int i = 0; i < 5; ++i)
    {
        const auto length = (juce::int64)littleEndian (object + 24 + 2 * i, 2);
        if (length > numBytes - at)
            return;
        addText (header, names[i], utf16Text (object + at, length));
        at += length;
    }
}

/** The extended content description's name and value pairs: texts, and numbers as decimal text. */
void readExtendedContentDescription (const juce::uint8* object, juce::int64 numBytes, AsfHeader& header)
{
    if (numBytes < 26)
        return;

    const auto count = (int)littleEndian (object + 24, 2);
    juce::int64 at = 26;

    for (int i = 0; i < count && at + 2 <= numBytes; ++i)
    {
        const auto nameBytes = (juce::int64)littleEndian (object + at, 2);
        if (nameBytes > numBytes - at - 6)
            return;

        const auto name = utf16Text (object + at + 2, nameBytes);
        at += 2 + nameBytes;
        const auto type = (int)littleEndian (object + at, 2);
        const auto valueBytes = (juce::int64)littleEndian (object + at + 2, 2);
        at += 4;

        if (valueBytes > numBytes - at)
            return;

        const auto* value = object + at;

        if (type == 0)
            addText (header, name, utf16Text (value, valueBytes));
        else if (type >= 2 && type <= 5 && valueBytes >= (type == 4 ? 8 : type == 5 ? 2
                                                                                    : 4))
            addText (header, name, juce::String ((juce::int64)littleEndian (value, type == 4 ? 8 : type == 5 ? 2
                                                                                                             : 4)));

        at += valueBytes;
    }
}

/** An audio stream properties object (its object header included in bytes). */
std::optional<AsfHeader::AudioStream> readAudioStream (const juce::uint8* object, juce::int64 numBytes)
{
    // Type and error correction GUIDs, time offset, the two data lengths, flags, reserved.
    constexpr juce::int64 typeSpecificStart = 78;

    if (numBytes < typeSpecificStart || std::memcmp (object + 24, audioMediaGuid, 16) != 0)
        return std::nullopt;

    const auto typeBytes = (juce::int64)littleEndian (object + 64, 4);
    const auto correctionBytes = (juce::int64)littleEndian (object + 68, 4);

    // WAVEFORMATEX: tag, channels, rate, byte rate, block alignment, bits, cbSize.
    if (typeBytes < 14 || typeBytes > numBytes - typeSpecificStart)
        return std::nullopt;

    const auto* format = object + typeSpecificStart;
    AsfHeader::AudioStream stream;
    stream.streamNumber = (int)littleEndian (object + 72, 2) & streamNumberMask;
    stream.timeOffset100ns = sizeOf (object + 56, 8);
    stream.formatTag = (int)littleEndian (format, 2);
    stream.numChannels = (int)littleEndian (format + 2, 2);
    stream.sampleRate = (int)littleEndian (format + 4, 4);
    stream.bitRate = (juce::int64)littleEndian (format + 8, 4) * 8;
    stream.blockAlign = (int)littleEndian (format + 12, 2);
    stream.bitsPerSample = typeBytes >= 16 ? (int)littleEndian (format + 14, 2) : 8;

    if (typeBytes >= 18)
    {
        auto extraBytes = juce::jmin ((juce::int64)littleEndian (format + 16, 2), typeBytes - 18);
        const auto* extra = format + 18;

        // WAVE_FORMAT_EXTENSIBLE: valid bits, channel mask, sub-format; its own bytes follow.
        if (stream.formatTag == waveFormatExtensible && extraBytes >= 22)
        {
            stream.channelMask = (juce::int64)littleEndian (extra + 2, 4);
            const auto* subformat = extra + 6;
            stream.formatTag = std::memcmp (subformat + 4, waveSubformatTail, sizeof (waveSubformatTail)) == 0 ? (int)littleEndian (subformat, 2) : 0;
            extra += 22;
            extraBytes -= 22;
        }

        stream.extraData.append (extra, (size_t)extraBytes);
    }

    // Audio spread: span, virtual packet length, virtual chunk length (then the data length
    // and silence byte), read where the error correction data holds them.
    if (correctionBytes >= 8 && typeSpecificStart + typeBytes + correctionBytes <= numBytes)
    {
        const auto* spread = format + typeBytes;
        stream.spreadSpan = spread[0];
        stream.spreadPacketBytes = (int)littleEndian (spread + 1, 2);
        stream.spreadChunkBytes = (int)littleEndian (spread + 3, 2);
    }

    return stream;
}
} // namespace

bool AsfHeader::beginsAsf (const juce::uint8* bytes) noexcept
{
    return std::memcmp (bytes, headerObjectGuid, 16) == 0;
}

bool AsfHeader::isIndexObject (const juce::uint8* guid) noexcept
{
    return std::memcmp (guid, simpleIndexGuid, 16) == 0 || std::memcmp (guid, indexGuid, 16) == 0;
}

std::optional<AsfHeader> AsfHeader::read (const ReadAt& readAt, juce::int64 fileBytes)
{
    juce::uint8 object[30];

    if (!readAt (0, object, 30) || !beginsAsf (object))
        return std::nullopt;

    AsfHeader header;
    header.headerBytes = sizeOf (object + 16, 8);

    if (header.headerBytes < 30 || header.headerBytes > fileBytes - 24)
        return std::nullopt;

    juce::int64 at = 30;
    juce::MemoryBlock bytes;

    for (int i = 0; i < maxHeaderObjects && at <= header.headerBytes - 24; ++i)
    {
        if (!readAt (at, object, 24))
            return std::nullopt;

        const auto objectBytes = sizeOf (object + 16, 8);

        if (objectBytes < 24 || objectBytes > header.headerBytes - at)
            break;

        const bool known = std::memcmp (object, filePropertiesGuid, 16) == 0 || std::memcmp (object, streamPropertiesGuid, 16) == 0 || std::memcmp (object, contentDescriptionGuid, 16) == 0 || std::memcmp (object, extendedContentDescriptionGuid, 16) == 0;

        if (known && objectBytes <= maxObjectReadBytes)
        {
            bytes.setSize ((size_t)objectBytes);
            const auto* b = static_cast<const juce::uint8*> (bytes.getData());

            if (!readAt (at, bytes.getData(), (int)objectBytes))
                return std::nullopt;

            if (std::memcmp (object, filePropertiesGuid, 16) == 0 && objectBytes >= 104)
            {
                header.playDuration100ns = sizeOf (b + 64, 8);
                header.prerollMs = sizeOf (b + 80, 8);
                header.broadcast = (littleEndian (b + 88, 4) & 1) != 0;
                const auto smallest = (juce::int64)littleEndian (b + 92, 4);
                header.packetBytes = (juce::int64)littleEndian (b + 96, 4);
                header.packetsOfOneSize = smallest == header.packetBytes;
            }
            else if (std::memcmp (object, streamPropertiesGuid, 16) == 0)
            {
                if (auto stream = readAudioStream (b, objectBytes))
                    header.audioStreams.push_back (std::move (*stream));
            }
            else if (std::memcmp (object, contentDescriptionGuid, 16) == 0)
            {
                readContentDescription (b, objectBytes, header);
            }
            else
            {
                readExtendedContentDescription (b, objectBytes, header);
            }
        }

        at += objectBytes;
    }

    if (!readAt (header.headerBytes, object, 24) || std::memcmp (object, dataObjectGuid, 16) != 0)
        return std::nullopt;

    // A size of 0 marks a broadcast file, whose data runs to the end.
    const auto dataBytes = sizeOf (object + 16, 8);
    header.dataStart = header.headerBytes + dataObjectHeaderBytes;
    header.dataEnd = dataBytes <= 0 ? -1 : header.headerBytes + dataBytes;
    return header;
}
