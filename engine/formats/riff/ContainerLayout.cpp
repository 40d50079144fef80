#include "engine/formats/riff/ContainerLayout.h"

#include "engine/io/FileProbe.h"
#include "engine/io/FileWriteStream.h"
#include "engine/io/TrackedFileInputStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
// Every field JUCE reads from a format chunk lies in its first 40 bytes.
constexpr juce::int64 maxFormatChunkBytes = 1024;
constexpr juce::int64 maxAllMetadataBytes = 4 * ContainerLayout::maxMetadataChunkBytes;

// JUCE's XML parser recurses once per nesting level, on a worker's stack; the metadata it
// reads lies a few levels deep.
constexpr int maxXmlDepth = 64;

constexpr juce::int64 bextFixedBytes = 602; // the BWF fields before the coding history
constexpr juce::int64 cuePointBytes = 24;
constexpr juce::int64 sampleLoopBytes = 24;
constexpr juce::int64 sampleHeaderBytes = 36; // nine 32-bit fields, the loop count at 28
constexpr juce::int64 appleBeatBytes = 84;    // what JUCE reads of a "basc" chunk

juce::uint32 littleEndian32 (const void* bytes) { return juce::ByteOrder::littleEndianInt (bytes); }
juce::uint32 bigEndian32 (const void* bytes) { return juce::ByteOrder::bigEndianInt (bytes); }
juce::uint16 bigEndian16 (const void* bytes) { return juce::ByteOrder::bigEndianShort (bytes); }

const char* bytesOf (const juce::MemoryBlock& block) { return static_cast<const char*> (block.getData()); }

/** An 80-bit IEEE 754 extended number (AIFF's sample rate); 0 for a zero, infinite or NaN one. */
double extendedToDouble (const char* bytes)
{
    const auto exponent = (int)(bigEndian16 (bytes) & 0x7fff);
    const auto mantissa = juce::ByteOrder::bigEndianInt64 (bytes + 2);

    if (exponent == 0 || exponent == 0x7fff)
        return 0.0;

    return std::ldexp ((double)mantissa, exponent - 16383 - 63);
}

bool isTag (const char* bytes, const char* tag) { return std::memcmp (bytes, tag, 4) == 0; }

/** Whether the bytes are UTF-8 text up to their first zero byte (or their end) that JUCE's
    strings hold safely: they read on past the end of a cut sequence, and an overlong one
    overruns their buffer. */
bool holdsUtf8Text (const char* text, juce::int64 numBytes)
{
    return numBytes <= 0 || ::isUtf8Text (text, (size_t)numBytes);
}

/** Whether an XML text is one JUCE's parser reads in bounded time and stack: no DTD (its
    entities expand recursively) and no more than maxXmlDepth levels of elements. Counts
    tags without parsing; a "<" inside a quoted value at most makes the count larger. */
bool isPlainXml (const char* text, juce::int64 numBytes)
{
    int depth = 0;

    for (juce::int64 i = 0; i < numBytes && text[i] != 0; ++i)
    {
        if (text[i] != '<' || i + 1 >= numBytes)
            continue;

        const char next = text[i + 1];

        if (next == '!')
        {
            const auto rest = numBytes - i;
            const bool comment = rest >= 4 && std::memcmp (text + i, "<!--", 4) == 0;
            const bool data = rest >= 9 && std::memcmp (text + i, "<![CDATA[", 9) == 0;

            if (!comment && !data)
                return false;

            continue;
        }

        if (next == '?')
            continue;

        if (next == '/')
        {
            depth = juce::jmax (0, depth - 1);
            continue;
        }

        auto end = i + 1;
        while (end < numBytes && text[end] != '>' && text[end] != 0)
            ++end;

        const bool empty = end < numBytes && text[end] == '>' && text[end - 1] == '/';

        if (!empty && ++depth > maxXmlDepth)
            return false;

        i = end - 1;
    }

    return true;
}

/** Clears bit 31 of the channel mask in the extensible format chunk of a header built by
    buildWavHeader. JUCE reads the mask as an int and makes a BigInteger of it, which takes
    the absolute value of a negative one (undefined for the mask 0x80000000). The bit names
    no speaker. */
void clearChannelMaskBit31 (juce::MemoryBlock& header)
{
    auto* bytes = static_cast<char*> (header.getData());
    const auto size = (juce::int64)header.getSize();

    for (juce::int64 pos = 12; pos + 8 <= size;)
    {
        const auto length = (juce::int64)littleEndian32 (bytes + pos + 4);

        if (isTag (bytes + pos, "fmt "))
        {
            // JUCE reads the mask (at 20 in the body) only from a chunk of 40 bytes or more.
            if (length >= 40 && pos + 8 + 24 <= size && juce::ByteOrder::littleEndianShort (bytes + pos + 8) == 0xFFFE)
                bytes[pos + 8 + 23] = (char)(bytes[pos + 8 + 23] & 0x7F);

            return;
        }

        pos += 8 + length + (length & 1);
    }
}

juce::String tagText (const char* tag)
{
    juce::String text;
    for (int i = 0; i < 4; ++i)
        text << (tag[i] >= 32 && tag[i] < 127 ? (juce::juce_wchar)tag[i] : (juce::juce_wchar)'?');
    return "\"" + text + "\"";
}

void appendTag (juce::MemoryOutputStream& out, const char* tag) { out.write (tag, 4); }

/** The size of one frame in bytes as JUCE's WAV reader computes it from a format chunk (its
    16-bit fields read as signed, the product in 32 bits); 0 or less where it reads none. */
juce::int64 wavFrameBytes (const juce::MemoryBlock& format)
{
    const auto* bytes = bytesOf (format);
    const auto numChannels = (unsigned int)(short)juce::ByteOrder::littleEndianShort (bytes + 2);
    const auto bits = (unsigned int)(short)juce::ByteOrder::littleEndianShort (bytes + 14);

    if (bits > 64)
    {
        const auto rate = (juce::int64) (int)littleEndian32 (bytes + 4);
        const auto bytesPerSecond = (juce::int64) (int)littleEndian32 (bytes + 8);
        return rate != 0 ? bytesPerSecond / rate : 0;
    }

    return (juce::int64) (int)(numChannels * bits / 8);
}

/** The tag in upper case; empty when it is not four printable ASCII characters. */
std::string upperCaseTag (const char* tag)
{
    std::string text (4, ' ');

    for (size_t i = 0; i < 4; ++i)
    {
        if (tag[i] < 32 || tag[i] >= 127)
            return {};

        text[i] = (char)juce::CharacterFunctions::toUpperCase ((juce::juce_wchar)tag[i]);
    }

    return text;
}

/** The RIFF INFO fields JUCE reads (it compares them ignoring case). */
bool isInfoField (const char* tag)
{
    static const std::set<std::string> fields = []
    {
        std::set<std::string> names;
        for (auto* name : {juce::WavAudioFormat::riffInfoArchivalLocation, juce::WavAudioFormat::riffInfoArtist,
                           juce::WavAudioFormat::riffInfoBaseURL, juce::WavAudioFormat::riffInfoCinematographer,
                           juce::WavAudioFormat::riffInfoComment, juce::WavAudioFormat::riffInfoComments,
                           juce::WavAudioFormat::riffInfoComment2, juce::WavAudioFormat::riffInfoCommissioned,
                           juce::WavAudioFormat::riffInfoCopyright, juce::WavAudioFormat::riffInfoCostumeDesigner,
                           juce::WavAudioFormat::riffInfoCountry, juce::WavAudioFormat::riffInfoCropped,
                           juce::WavAudioFormat::riffInfoDateCreated, juce::WavAudioFormat::riffInfoDateTimeOriginal,
                           juce::WavAudioFormat::riffInfoDefaultAudioStream, juce::WavAudioFormat::riffInfoDimension,
                           juce::WavAudioFormat::riffInfoDirectory, juce::WavAudioFormat::riffInfoDistributedBy,
                           juce::WavAudioFormat::riffInfoDotsPerInch, juce::WavAudioFormat::riffInfoEditedBy,
                           juce::WavAudioFormat::riffInfoEighthLanguage, juce::WavAudioFormat::riffInfoEncodedBy,
                           juce::WavAudioFormat::riffInfoEndTimecode, juce::WavAudioFormat::riffInfoEngineer,
                           juce::WavAudioFormat::riffInfoFifthLanguage, juce::WavAudioFormat::riffInfoFirstLanguage,
                           juce::WavAudioFormat::riffInfoFourthLanguage, juce::WavAudioFormat::riffInfoGenre,
                           juce::WavAudioFormat::riffInfoKeywords, juce::WavAudioFormat::riffInfoLanguage,
                           juce::WavAudioFormat::riffInfoLength, juce::WavAudioFormat::riffInfoLightness,
                           juce::WavAudioFormat::riffInfoLocation, juce::WavAudioFormat::riffInfoLogoIconURL,
                           juce::WavAudioFormat::riffInfoLogoURL, juce::WavAudioFormat::riffInfoMedium,
                           juce::WavAudioFormat::riffInfoMoreInfoBannerImage, juce::WavAudioFormat::riffInfoMoreInfoBannerURL,
                           juce::WavAudioFormat::riffInfoMoreInfoText, juce::WavAudioFormat::riffInfoMoreInfoURL,
                           juce::WavAudioFormat::riffInfoMusicBy, juce::WavAudioFormat::riffInfoNinthLanguage,
                           juce::WavAudioFormat::riffInfoNumberOfParts, juce::WavAudioFormat::riffInfoOrganisation,
                           juce::WavAudioFormat::riffInfoPart, juce::WavAudioFormat::riffInfoProducedBy,
                           juce::WavAudioFormat::riffInfoProductName, juce::WavAudioFormat::riffInfoProductionDesigner,
                           juce::WavAudioFormat::riffInfoProductionStudio, juce::WavAudioFormat::riffInfoRate,
                           juce::WavAudioFormat::riffInfoRated, juce::WavAudioFormat::riffInfoRating,
                           juce::WavAudioFormat::riffInfoRippedBy, juce::WavAudioFormat::riffInfoSecondaryGenre,
                           juce::WavAudioFormat::riffInfoSecondLanguage, juce::WavAudioFormat::riffInfoSeventhLanguage,
                           juce::WavAudioFormat::riffInfoSharpness, juce::WavAudioFormat::riffInfoSixthLanguage,
                           juce::WavAudioFormat::riffInfoSoftware, juce::WavAudioFormat::riffInfoSoundSchemeTitle,
                           juce::WavAudioFormat::riffInfoSource, juce::WavAudioFormat::riffInfoSourceFrom,
                           juce::WavAudioFormat::riffInfoStarring_ISTR, juce::WavAudioFormat::riffInfoStarring_STAR,
                           juce::WavAudioFormat::riffInfoStartTimecode, juce::WavAudioFormat::riffInfoStatistics,
                           juce::WavAudioFormat::riffInfoSubject, juce::WavAudioFormat::riffInfoTapeName,
                           juce::WavAudioFormat::riffInfoTechnician, juce::WavAudioFormat::riffInfoThirdLanguage,
                           juce::WavAudioFormat::riffInfoTimeCode, juce::WavAudioFormat::riffInfoTitle,
                           juce::WavAudioFormat::riffInfoTrackNo, juce::WavAudioFormat::riffInfoTrackNumber,
                           juce::WavAudioFormat::riffInfoURL, juce::WavAudioFormat::riffInfoVegasVersionMajor,
                           juce::WavAudioFormat::riffInfoVegasVersionMinor, juce::WavAudioFormat::riffInfoVersion,
                           juce::WavAudioFormat::riffInfoWatermarkURL, juce::WavAudioFormat::riffInfoWrittenBy,
                           juce::WavAudioFormat::riffInfoYear})
            names.insert (upperCaseTag (name));
        return names;
    }();

    return fields.count (upperCaseTag (tag)) > 0;
}
} // namespace

//==============================================================================
/** Reads one file's chunk list into a ContainerLayout. */
class ContainerLayoutBuilder
{
public:
    ContainerLayoutBuilder (juce::InputStream& source)
        : in (&source, 8192, false)
        , fileLength (source.getTotalLength())
    {
    }

    ContainerLayout readWav();
    ContainerLayout readAiff();

private:
    /** One chunk as it will be handed on: its tag and its (checked) body. */
    struct Chunk
    {
        char tag[4];
        juce::MemoryBlock body;
    };

    /** Up to numBytes at position; fewer where the stream ends. */
    juce::MemoryBlock readAt (juce::int64 position, juce::int64 numBytes)
    {
        juce::MemoryBlock block;

        if (numBytes <= 0 || !in.setPosition (position))
            return block;

        block.setSize ((size_t)numBytes);
        const auto got = in.read (block.getData(), (int)numBytes);
        block.setSize ((size_t)juce::jmax (0, got));
        return block;
    }

    void noteDamage (const juce::String& text)
    {
        if (layout.damage.isEmpty())
            layout.damage = text;
    }

    void noteCut (const char* tag, juce::uint64 claimed, juce::int64 present)
    {
        noteDamage ("its " + tagText (tag) + " chunk claims " + juce::String ((juce::int64)claimed) + " bytes, " + juce::String (present) + " are in the file");
    }

    ContainerLayout fail (const juce::String& reason)
    {
        layout.result = juce::Result::fail (reason);
        return std::move (layout);
    }

    /** Whether a metadata body of this size may still be read. */
    bool mayReadMetadata (juce::int64 size) const
    {
        return size <= ContainerLayout::maxMetadataChunkBytes && metadataBytes + size <= maxAllMetadataBytes;
    }

    void keep (const char* tag, juce::MemoryBlock body)
    {
        Chunk chunk;
        std::memcpy (chunk.tag, tag, 4);
        chunk.body = std::move (body);
        metadataBytes += (juce::int64)chunk.body.getSize();
        metadata.push_back (std::move (chunk));
    }

    bool seenBefore (const char* tag)
    {
        return !seenTags.insert (std::string (tag, 4)).second;
    }

    /** The size of the WAV chunk whose header is at tag: the one it states, but an RF64
        data chunk stating 0xFFFFFFFF has the size its ds64 chunk gives. */
    static juce::uint64 wavChunkSize (const char* tag, bool rf64, juce::uint64 rf64DataClaim)
    {
        const auto statedSize = littleEndian32 (tag + 4);
        return rf64 && isTag (tag, "data") && statedSize == 0xFFFFFFFFu ? rf64DataClaim : statedSize;
    }

    /** Whether the WAV chunks from pos on hold a whole format chunk and a whole data chunk
        before limit (reads their headers only). */
    bool holdsFormatAndData (juce::int64 pos, juce::int64 limit, bool rf64, juce::uint64 rf64DataClaim);

    /** Whether a chunk starts at pos: a tag of printable ASCII and a size within the file. */
    bool startsWellFormedChunk (juce::int64 pos);

    // WAV metadata, each returning false when the chunk is left out.
    bool checkCuePoints (juce::MemoryBlock& body);
    bool checkSampler (juce::MemoryBlock& body);
    bool checkBroadcastFields (juce::MemoryBlock& body);
    bool checkList (juce::MemoryBlock& body);
    void takeWavMetadata (const char* tag, juce::int64 bodyStart, juce::int64 size);

    // AIFF metadata.
    bool checkMarkers (juce::MemoryBlock& body);
    bool checkComments (juce::MemoryBlock& body);

    /** Keeps the entries of a chunk that counts them in its first 16 bits (MARK, COMT):
        those that fit in it, whose text (after fixedBytes of fields) is UTF-8. */
    bool checkCountedEntries (juce::MemoryBlock& body, const char* tag, const char* entryName, int fixedBytes,
                              const std::function<juce::int64 (const char* entry)>& paddedTextLength);

    juce::MemoryBlock buildWavHeader() const;
    juce::MemoryBlock buildAiffHeader (const char* formType) const;

    juce::BufferedInputStream in;
    const juce::int64 fileLength;
    ContainerLayout layout;
    juce::MemoryBlock format;
    std::vector<Chunk> metadata;
    std::set<std::string> seenTags;
    juce::int64 metadataBytes = 0;
};

//==============================================================================
bool ContainerLayoutBuilder::checkCuePoints (juce::MemoryBlock& body)
{
    const auto size = (juce::int64)body.getSize();

    if (size < 4)
        return false;

    const auto count = (juce::int64)littleEndian32 (body.getData());
    const auto fit = (size - 4) / cuePointBytes;

    if (count > fit)
        noteDamage ("its cue chunk counts " + juce::String (count) + " cue points, " + juce::String (fit) + " fit in it");

    const auto kept = juce::jmin (count, fit);
    juce::MemoryBlock checked (body.getData(), (size_t)(4 + kept * cuePointBytes));
    const auto countBytes = juce::ByteOrder::swapIfBigEndian ((juce::uint32)kept);
    checked.copyFrom (&countBytes, 0, 4);
    body = std::move (checked);
    return true;
}

bool ContainerLayoutBuilder::checkSampler (juce::MemoryBlock& body)
{
    const auto size = (juce::int64)body.getSize();

    if (size < sampleHeaderBytes)
        return false;

    const auto count = (juce::int64)littleEndian32 (bytesOf (body) + 28);
    const auto fit = (size - sampleHeaderBytes) / sampleLoopBytes;

    if (count > fit)
        noteDamage ("its smpl chunk counts " + juce::String (count) + " loops, " + juce::String (fit) + " fit in it");

    const auto kept = juce::jmin (count, fit);
    juce::MemoryBlock checked (body.getData(), (size_t)(sampleHeaderBytes + kept * sampleLoopBytes));
    const auto countBytes = juce::ByteOrder::swapIfBigEndian ((juce::uint32)kept);
    checked.copyFrom (&countBytes, 28, 4);
    body = std::move (checked);
    return true;
}

bool ContainerLayoutBuilder::checkBroadcastFields (juce::MemoryBlock& body)
{
    // Description, originator, its reference, date and time, then the coding history: a
    // field that is not UTF-8 is cleared.
    static constexpr juce::int64 fields[][2] = {{0, 256}, {256, 32}, {288, 32}, {320, 10}, {330, 8}};
    auto* bytes = static_cast<char*> (body.getData());
    const auto size = (juce::int64)body.getSize();

    for (const auto& field : fields)
    {
        const auto length = juce::jmin (field[1], size - field[0]);

        if (length > 0 && !holdsUtf8Text (bytes + field[0], length))
            std::memset (bytes + field[0], 0, (size_t)length);
    }

    if (size > bextFixedBytes && !holdsUtf8Text (bytes + bextFixedBytes, size - bextFixedBytes))
        body.setSize ((size_t)bextFixedBytes);

    return true;
}

bool ContainerLayoutBuilder::checkList (juce::MemoryBlock& body)
{
    const auto size = (juce::int64)body.getSize();

    if (size < 4)
        return false;

    const auto* bytes = bytesOf (body);
    const bool info = isTag (bytes, "INFO") || isTag (bytes, "info");
    const bool labels = isTag (bytes, "adtl");

    if (!info && !labels)
        return false;

    juce::MemoryOutputStream out;
    out.write (bytes, 4);

    for (juce::int64 pos = 4; pos + 8 <= size;)
    {
        const auto* tag = bytes + pos;
        const auto length = (juce::int64)littleEndian32 (bytes + pos + 4);
        const auto* text = bytes + pos + 8;

        if (pos + 8 + length > size)
        {
            noteDamage ("a " + tagText (tag) + " entry runs past the end of its LIST chunk");
            break;
        }

        if (info)
        {
            // JUCE reads an entry's text and goes on right after it: entries are handed on
            // with an even length (a zero byte added), so no pad byte lies between them.
            // An empty entry would end JUCE's reading of the list.
            if (length > 0 && isInfoField (tag) && holdsUtf8Text (text, length))
            {
                const auto evenLength = length + (length & 1);
                out.write (tag, 4);
                out.writeInt ((int)evenLength);
                out.write (text, (size_t)length);
                if ((length & 1) != 0)
                    out.writeByte (0);
            }
        }
        else
        {
            const bool labelOrNote = isTag (tag, "labl") || isTag (tag, "note");
            const juce::int64 textStart = labelOrNote ? 4 : 20;
            const bool known = labelOrNote || isTag (tag, "ltxt");

            if (known && length >= textStart && holdsUtf8Text (text + textStart, length - textStart))
            {
                out.write (tag, 8);
                out.write (text, (size_t)length);
                if ((length & 1) != 0)
                    out.writeByte (0);
            }
        }

        pos += 8 + length + (length & 1);
    }

    if (out.getDataSize() <= 4)
        return false;

    body = out.getMemoryBlock();
    return true;
}

void ContainerLayoutBuilder::takeWavMetadata (const char* tag, juce::int64 bodyStart, juce::int64 size)
{
    const bool list = isTag (tag, "LIST");
    const bool known = list || isTag (tag, "bext") || isTag (tag, "smpl") || isTag (tag, "inst") || isTag (tag, "INST") || isTag (tag, "cue ") || isTag (tag, "axml") || isTag (tag, "iXML") || isTag (tag, "acid") || isTag (tag, "Trkn");

    if (!known || !mayReadMetadata (size) || (!list && seenBefore (tag)))
        return;

    auto body = readAt (bodyStart, size);

    if ((juce::int64)body.getSize() != size)
        return;

    bool kept = true;

    if (isTag (tag, "cue "))
        kept = checkCuePoints (body);
    else if (isTag (tag, "smpl"))
        kept = checkSampler (body);
    else if (isTag (tag, "bext"))
        kept = checkBroadcastFields (body);
    else if (list)
        kept = checkList (body);
    else if (isTag (tag, "axml") || isTag (tag, "iXML"))
        kept = holdsUtf8Text (bytesOf (body), size) && isPlainXml (bytesOf (body), size);
    else if (isTag (tag, "Trkn"))
        kept = holdsUtf8Text (bytesOf (body), size);

    if (kept)
        keep (tag, std::move (body));
}

juce::MemoryBlock ContainerLayoutBuilder::buildWavHeader() const
{
    juce::MemoryOutputStream chunks;

    auto writeChunk = [&chunks] (const char* tag, const juce::MemoryBlock& body)
    {
        appendTag (chunks, tag);
        chunks.writeInt ((int)body.getSize());
        chunks.write (body.getData(), body.getSize());
        if ((body.getSize() & 1) != 0)
            chunks.writeByte (0);
    };

    writeChunk ("fmt ", format);
    for (const auto& chunk : metadata)
        writeChunk (chunk.tag, chunk.body);

    const auto audio = layout.audioBytes;
    const auto pad = audio & 1;
    const auto frameBytes = wavFrameBytes (format);
    // RIFF sizes are 32-bit: larger audio takes the RF64 form, its sizes in a "ds64" chunk.
    const bool large = (juce::int64)chunks.getDataSize() + 64 + audio + pad > (juce::int64)0xFFFFFFF0u;
    const auto riffBytes = 4 + (large ? 36 : 0) + (juce::int64)chunks.getDataSize() + 8 + audio + pad;

    juce::MemoryOutputStream out;
    appendTag (out, large ? "RF64" : "RIFF");
    out.writeInt (large ? -1 : (int)(juce::uint32)riffBytes);
    appendTag (out, "WAVE");

    if (large)
    {
        appendTag (out, "ds64");
        out.writeInt (28);
        out.writeInt64 (riffBytes);
        out.writeInt64 (audio);
        out.writeInt64 (frameBytes > 0 ? audio / frameBytes : 0); // the frame count
        out.writeInt (0);                                         // no table
    }

    out.write (chunks.getData(), chunks.getDataSize());
    appendTag (out, "data");
    out.writeInt (large ? -1 : (int)(juce::uint32)audio);
    return out.getMemoryBlock();
}

bool ContainerLayoutBuilder::holdsFormatAndData (juce::int64 pos, juce::int64 limit, bool rf64, juce::uint64 rf64DataClaim)
{
    bool haveFormat = false, haveData = false;

    while (pos + 8 <= limit && !(haveFormat && haveData))
    {
        const auto chunkHead = readAt (pos, 8);

        if (chunkHead.getSize() < 8)
            break;

        const char* tag = bytesOf (chunkHead);
        const auto size = wavChunkSize (tag, rf64, rf64DataClaim);

        if (size > (juce::uint64) (limit - pos - 8))
            break;

        haveFormat = haveFormat || isTag (tag, "fmt ");
        haveData = haveData || isTag (tag, "data");
        pos += 8 + (juce::int64)size + (juce::int64) (size & 1);
    }

    return haveFormat && haveData;
}

bool ContainerLayoutBuilder::startsWellFormedChunk (juce::int64 pos)
{
    const auto chunkHead = readAt (pos, 8);

    if (chunkHead.getSize() < 8 || upperCaseTag (bytesOf (chunkHead)).empty())
        return false;

    return (juce::int64)littleEndian32 (bytesOf (chunkHead) + 4) <= fileLength - pos - 8;
}

ContainerLayout ContainerLayoutBuilder::readWav()
{
    const auto start = readAt (0, 12);

    if (start.getSize() < 12 || fileLength < 12)
        return fail ("not a WAV file");

    const auto* head = bytesOf (start);
    const bool rf64 = isTag (head, "RF64");

    if ((!rf64 && !isTag (head, "RIFF")) || !isTag (head + 8, "WAVE"))
        return fail ("not a WAV file");

    juce::uint64 riffClaim = littleEndian32 (head + 4);
    juce::uint64 rf64DataClaim = 0;
    juce::int64 pos = 12;

    if (rf64)
    {
        const auto ds64 = readAt (12, 8 + 28);

        if (ds64.getSize() < 36 || !isTag (bytesOf (ds64), "ds64") || littleEndian32 (bytesOf (ds64) + 4) < 28)
            return fail ("an RF64 file without its sizes (ds64)");

        const auto ds64Size = (juce::int64)littleEndian32 (bytesOf (ds64) + 4);
        riffClaim = juce::ByteOrder::littleEndianInt64 (bytesOf (ds64) + 8);
        rf64DataClaim = juce::ByteOrder::littleEndianInt64 (bytesOf (ds64) + 16);
        pos = 12 + 8 + ds64Size + (ds64Size & 1);
    }

    // Chunks past the end the RIFF size states are not read, as JUCE's reader does not.
    // A size that ends before the format and data chunks do is one a recording left when
    // it broke off (0, or the header's own size): the chunks are read to the file's end,
    // as when the size claims more than the file holds.
    layout.stated.containerBytes = riffClaim;
    layout.stated.largeSizes = rf64;
    const auto claimedEnd = riffClaim > (juce::uint64)fileLength ? (juce::uint64)fileLength + 2 : 8 + riffClaim;
    auto limit = (juce::int64)juce::jmin ((juce::uint64)fileLength, claimedEnd + (claimedEnd & 1));
    const auto riffDamage = "its " + juce::String (rf64 ? "RF64" : "RIFF") + " chunk claims " + juce::String ((juce::int64)riffClaim) + " bytes, " + juce::String (fileLength - 8) + " are in the file";

    if (claimedEnd > (juce::uint64)fileLength + 1)
        noteDamage (riffDamage);

    if (limit < fileLength && !holdsFormatAndData (pos, limit, rf64, rf64DataClaim))
    {
        limit = fileLength;
        noteDamage (riffDamage);
    }

    bool haveData = false;

    while (pos + 8 <= limit)
    {
        const auto chunkHead = readAt (pos, 8);

        if (chunkHead.getSize() < 8)
            break;

        const char* tag = bytesOf (chunkHead);
        const auto bodyStart = pos + 8;
        auto size = wavChunkSize (tag, rf64, rf64DataClaim);
        layout.stated.chunkPastTheEnd = layout.stated.chunkPastTheEnd || size > (juce::uint64) (fileLength - bodyStart);

        if (isTag (tag, "data") && !haveData)
        {
            layout.stated.audioChunkStart = bodyStart;
            layout.stated.audioChunkBytes = size;
        }

        // A data chunk of size 0 followed by what is no chunk is one whose size the
        // recording never wrote: its audio is the rest of the file.
        if (size == 0 && isTag (tag, "data") && !haveData && bodyStart < fileLength && !startsWellFormedChunk (bodyStart))
        {
            limit = fileLength;
            size = (juce::uint64) (fileLength - bodyStart);
            noteCut (tag, 0, (juce::int64)size);
        }

        const auto available = limit - bodyStart;
        const bool cut = size > (juce::uint64)available;
        const auto present = cut ? available : (juce::int64)size;

        if (cut)
            noteCut (tag, size, present);

        if (isTag (tag, "fmt "))
        {
            if (format.getSize() > 0)
            {
                noteDamage ("it holds a second format chunk");
            }
            else
            {
                if (present < 16)
                    return fail ("its format chunk is cut short");

                format = readAt (bodyStart, juce::jmin (present, maxFormatChunkBytes));

                if ((juce::int64)format.getSize() < 16)
                    return fail ("its format chunk is cut short");

                const auto encoding = juce::ByteOrder::littleEndianShort (format.getData());

                if (encoding != 1 && encoding != 3 && encoding != 0xFFFE)
                    return fail ("its encoding (" + juce::String (encoding) + ") is neither PCM nor float");

                layout.bitsPerSample = (int)juce::ByteOrder::littleEndianShort (bytesOf (format) + 14);
                layout.stated.sampleRate = (double)littleEndian32 (bytesOf (format) + 4);
            }
        }
        else if (isTag (tag, "data"))
        {
            if (haveData)
            {
                noteDamage ("it holds a second data chunk");
            }
            else
            {
                haveData = true;
                layout.audioStart = bodyStart;
                layout.audioBytes = present;
            }
        }
        else if (!cut)
        {
            takeWavMetadata (tag, bodyStart, present);
        }

        if (cut)
            break; // whatever follows lies inside the cut chunk

        pos = bodyStart + (juce::int64)size + (juce::int64) (size & 1);
    }

    if (format.getSize() == 0)
        return fail ("it has no format chunk");

    if (!haveData)
    {
        layout.noAudioData = true;
        return fail ("it holds no audio data");
    }

    if (const auto frameBytes = wavFrameBytes (format); frameBytes > 0)
        layout.stated.promisedFrames = (juce::int64) (layout.stated.audioChunkBytes / (juce::uint64)frameBytes);

    // Whole frames only: JUCE reads no partial one, and the checked file is also written
    // as a repaired copy, whose data size must hold whole frames.
    if (const auto frameBytes = wavFrameBytes (format); frameBytes > 0)
        layout.audioBytes -= layout.audioBytes % frameBytes;

    layout.header = buildWavHeader();
    return std::move (layout);
}

//==============================================================================
bool ContainerLayoutBuilder::checkCountedEntries (juce::MemoryBlock& body, const char* tag, const char* entryName,
                                                  int fixedBytes, const std::function<juce::int64 (const char* entry)>& paddedTextLength)
{
    const auto size = (juce::int64)body.getSize();

    if (size < 2)
        return false;

    const auto* bytes = bytesOf (body);
    const auto count = (int)bigEndian16 (bytes);
    juce::MemoryOutputStream entries;
    int fit = 0, kept = 0;
    juce::int64 pos = 2;

    for (; fit < count && pos + fixedBytes <= size; ++fit)
    {
        const auto textLength = paddedTextLength (bytes + pos);
        const auto entryBytes = fixedBytes + textLength;

        if (pos + entryBytes > size)
            break;

        if (holdsUtf8Text (bytes + pos + fixedBytes, textLength))
        {
            entries.write (bytes + pos, (size_t)entryBytes);
            ++kept;
        }

        pos += entryBytes;
    }

    if (count > fit)
        noteDamage ("its " + juce::String (tag) + " chunk counts " + juce::String (count) + " " + entryName + ", " + juce::String (fit) + " fit in it");

    if (kept == 0)
        return false;

    juce::MemoryOutputStream out;
    out.writeShortBigEndian ((short)kept);
    out.write (entries.getData(), entries.getDataSize());
    body = out.getMemoryBlock();
    return true;
}

bool ContainerLayoutBuilder::checkMarkers (juce::MemoryBlock& body)
{
    // Each marker: its id (16 bits), position (32 bits) and name as a Pascal string padded
    // to an even length with its count byte.
    return checkCountedEntries (body, "MARK", "markers", 7, [] (const char* entry)
                                {
        const auto nameLength = (juce::int64) (juce::uint8)entry[6];
        return nameLength + ((nameLength & 1) == 0 ? 1 : 0); });
}

bool ContainerLayoutBuilder::checkComments (juce::MemoryBlock& body)
{
    // Each comment: time stamp (32 bits), marker id and text length (16 bits each), the
    // text padded to an even length; JUCE reads the pad byte as part of the text.
    return checkCountedEntries (body, "COMT", "comments", 8, [] (const char* entry)
                                {
        const auto textLength = (juce::int64)bigEndian16 (entry + 6);
        return textLength + (textLength & 1); });
}

juce::MemoryBlock ContainerLayoutBuilder::buildAiffHeader (const char* formType) const
{
    juce::MemoryOutputStream chunks;

    auto writeChunk = [&chunks] (const char* tag, const juce::MemoryBlock& body)
    {
        appendTag (chunks, tag);
        chunks.writeIntBigEndian ((int)body.getSize());
        chunks.write (body.getData(), body.getSize());
        if ((body.getSize() & 1) != 0)
            chunks.writeByte (0);
    };

    for (const auto& chunk : metadata)
        if (isTag (chunk.tag, "FVER"))
            writeChunk (chunk.tag, chunk.body);

    writeChunk ("COMM", format);

    for (const auto& chunk : metadata)
        if (!isTag (chunk.tag, "FVER"))
            writeChunk (chunk.tag, chunk.body);

    const auto audio = layout.audioBytes;
    const auto formBytes = 4 + (juce::int64)chunks.getDataSize() + 16 + audio + (audio & 1);

    juce::MemoryOutputStream out;
    appendTag (out, "FORM");
    out.writeIntBigEndian ((int)(juce::uint32)formBytes);
    appendTag (out, formType);
    out.write (chunks.getData(), chunks.getDataSize());
    appendTag (out, "SSND");
    out.writeIntBigEndian ((int)(juce::uint32) (8 + audio));
    out.writeIntBigEndian (0); // offset
    out.writeIntBigEndian (0); // block size
    return out.getMemoryBlock();
}

ContainerLayout ContainerLayoutBuilder::readAiff()
{
    const auto start = readAt (0, 12);

    if (start.getSize() < 12 || fileLength < 12)
        return fail ("not an AIFF file");

    const auto* head = bytesOf (start);

    if (!isTag (head, "FORM") || !(isTag (head + 8, "AIFF") || isTag (head + 8, "AIFC")))
        return fail ("not an AIFF file");

    char formType[4];
    std::memcpy (formType, head + 8, 4);

    const auto claimedEnd = (juce::int64)bigEndian32 (head + 4) + 8;
    const auto limit = juce::jmin (fileLength, claimedEnd + (claimedEnd & 1));
    layout.stated.containerBytes = bigEndian32 (head + 4);

    if (claimedEnd > fileLength + 1)
        noteDamage ("its FORM chunk claims " + juce::String (claimedEnd - 8) + " bytes, " + juce::String (fileLength - 8) + " are in the file");

    bool haveSound = false;
    juce::int64 claimedAudio = 0;

    for (juce::int64 pos = 12; pos + 8 <= limit;)
    {
        const auto chunkHead = readAt (pos, 8);

        if (chunkHead.getSize() < 8)
            break;

        const char* tag = bytesOf (chunkHead);
        const auto size = (juce::int64)bigEndian32 (tag + 4);
        const auto bodyStart = pos + 8;
        const auto available = limit - bodyStart;
        const bool cut = size > available;
        const auto present = cut ? available : size;
        layout.stated.chunkPastTheEnd = layout.stated.chunkPastTheEnd || size > fileLength - bodyStart;

        if (isTag (tag, "SSND") && !haveSound)
        {
            layout.stated.audioChunkStart = bodyStart;
            layout.stated.audioChunkBytes = (juce::uint64)size;
        }

        if (cut && !isTag (tag, "SSND"))
            noteCut (tag, (juce::uint64)size, present);

        if (isTag (tag, "COMM"))
        {
            if (format.getSize() > 0)
            {
                noteDamage ("it holds a second COMM chunk");
            }
            else
            {
                format = readAt (bodyStart, juce::jmin (present, maxFormatChunkBytes));

                if (format.getSize() < 18)
                    return fail ("its COMM chunk is cut short");

                layout.stated.promisedFrames = (juce::int64)bigEndian32 (bytesOf (format) + 2);
                layout.bitsPerSample = (int)juce::ByteOrder::bigEndianShort (bytesOf (format) + 6);
                layout.stated.sampleRate = extendedToDouble (bytesOf (format) + 8);
            }
        }
        else if (isTag (tag, "SSND"))
        {
            if (haveSound)
            {
                noteDamage ("it holds a second SSND chunk");
            }
            else if (const auto soundHead = readAt (bodyStart, 8); present >= 8 && soundHead.getSize() == 8)
            {
                haveSound = true;
                const auto offset = (juce::int64)bigEndian32 (soundHead.getData());
                layout.audioStart = bodyStart + 8 + offset;
                layout.audioBytes = juce::jmax ((juce::int64)0, present - 8 - offset);
                claimedAudio = juce::jmax ((juce::int64)0, size - 8 - offset);

                if (cut)
                    noteDamage ("its SSND chunk claims " + juce::String (claimedAudio) + " bytes of audio, " + juce::String (layout.audioBytes) + " are in the file");
            }
        }
        else if (!cut && (isTag (tag, "FVER") || isTag (tag, "MARK") || isTag (tag, "COMT") || isTag (tag, "INST") || isTag (tag, "basc")) && mayReadMetadata (present) && !seenBefore (tag))
        {
            auto body = readAt (bodyStart, present);
            bool kept = (juce::int64)body.getSize() == present;

            if (kept && isTag (tag, "MARK"))
                kept = checkMarkers (body);
            else if (kept && isTag (tag, "COMT"))
                kept = checkComments (body);
            else if (kept && isTag (tag, "basc"))
                kept = present >= appleBeatBytes;
            else if (kept && isTag (tag, "FVER"))
                kept = present >= 4;

            if (kept)
                keep (tag, std::move (body));
        }

        if (cut)
            break;

        pos = bodyStart + size + (size & 1);
    }

    if (format.getSize() == 0)
        return fail ("it has no COMM chunk");

    if (!haveSound)
    {
        layout.noAudioData = true;
        return fail ("it holds no audio data");
    }

    // The frame count JUCE reads from COMM, bounded by the frames present; JUCE computes a
    // frame's size as (channels x bits) / 8 from the 16-bit fields.
    auto* comm = static_cast<char*> (format.getData());
    const auto numChannels = (unsigned int)(short)juce::ByteOrder::bigEndianShort (comm);
    const auto bits = (unsigned int)(short)juce::ByteOrder::bigEndianShort (comm + 6);
    const auto frameBytes = (juce::int64) (int)((numChannels * bits) >> 3);
    const auto claimedFrames = (juce::int64)bigEndian32 (comm + 2);

    if (frameBytes > 0)
    {
        const auto presentFrames = layout.audioBytes / frameBytes;

        if (claimedFrames > presentFrames)
            noteDamage ("its COMM chunk announces " + juce::String (claimedFrames) + " frames, " + juce::String (presentFrames) + " are in the file");

        const auto frames = juce::jmin (claimedFrames, presentFrames);
        const auto framesField = juce::ByteOrder::swapIfLittleEndian ((juce::uint32)frames);
        std::memcpy (comm + 2, &framesField, 4);

        // The sound chunk holds those frames and no more, so that its size and the frame
        // count agree (JUCE reads no more anyway).
        layout.audioBytes = frames * frameBytes;
    }

    layout.header = buildAiffHeader (formType);
    return std::move (layout);
}

//==============================================================================
ContainerLayout ContainerLayout::read (juce::InputStream& stream, Kind kind)
{
    if (stream.getTotalLength() < 0)
    {
        ContainerLayout unknown;
        unknown.result = juce::Result::fail ("its length is unknown");
        return unknown;
    }

    ContainerLayoutBuilder builder (stream);
    return kind == Kind::wav ? builder.readWav() : builder.readAiff();
}

std::optional<ContainerLayout> ContainerLayout::readFile (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    const bool wav = juce::WavAudioFormat().getFileExtensions().contains (extension, true);
    const bool aiff = juce::AiffAudioFormat().getFileExtensions().contains (extension, true);

    if ((!wav && !aiff) || !isRegularFile (file))
        return std::nullopt;

    TrackedFileInputStream stream (file);

    if (!stream.openedOk())
        return std::nullopt;

    return read (stream, wav ? Kind::wav : Kind::aiff);
}

std::optional<ContainerLayout> ContainerLayout::readFile (const juce::File& file, juce::InputStream& stream)
{
    const auto extension = file.getFileExtension();
    const bool wav = juce::WavAudioFormat().getFileExtensions().contains (extension, true);
    const bool aiff = juce::AiffAudioFormat().getFileExtensions().contains (extension, true);

    if ((!wav && !aiff) || !stream.setPosition (0))
        return std::nullopt;

    return read (stream, wav ? Kind::wav : Kind::aiff);
}

std::unique_ptr<SplicedInputStream> ContainerLayout::createStream (juce::InputStream* source, bool ownsSource) const
{
    if (result.failed())
        return nullptr;

    return std::make_unique<SplicedInputStream> (header, source, ownsSource, audioStart, audioBytes, (int)(audioBytes & 1));
}

juce::int64 ContainerLayout::getCheckedLength() const noexcept
{
    return result.wasOk() ? (juce::int64)header.getSize() + audioBytes + (audioBytes & 1) : 0;
}

juce::Result ContainerLayout::writeCheckedCopy (juce::InputStream& source, const juce::File& input, const juce::File& target, int* openErrorNumber) const
{
    if (openErrorNumber != nullptr)
        *openErrorNumber = 0;

    if (result.failed())
        return result;

    const auto checked = createStream (&source, false);
    FileWriteStream out (target, FileWriteStream::Mode::createNew);

    if (!out.openedOk() && openErrorNumber != nullptr)
        *openErrorNumber = out.getErrorNumber();

    if (!out.openedOk())
        return juce::Result::fail (target.getFullPathName() + " cannot be written: " + out.getStatus().getErrorMessage());

    const auto length = checked->getTotalLength();
    const auto blockBytes = (int)juce::jmin ((juce::int64)1 << 20, length);
    juce::HeapBlock<char> block ((size_t)blockBytes);
    juce::int64 written = 0;

    while (written < length)
    {
        const auto got = checked->read (block.get(), (int)juce::jmin ((juce::int64)blockBytes, length - written));

        if (got <= 0 || !out.write (block.get(), (size_t)got))
            break;

        written += got;
    }

    out.flush();

    if (out.getStatus().failed())
        return juce::Result::fail (target.getFullPathName() + " cannot be written: " + out.getStatus().getErrorMessage());

    if (written != length)
        return juce::Result::fail (input.getFileName() + " holds less audio than when it was read");

    return juce::Result::ok();
}

juce::AudioFormatReader* ContainerLayout::openReader (juce::InputStream* source, bool deleteSourceIfOpeningFails, Kind kind,
                                                      const std::function<juce::AudioFormatReader*(juce::InputStream*)>& open,
                                                      const std::function<bool (const juce::AudioFormatReader&)>& accept)
{
    if (source == nullptr)
        return nullptr;

    // A source given to be deleted on failure is deleted however the opening fails, memory
    // that runs out included.
    std::unique_ptr<juce::InputStream> ownedSource (deleteSourceIfOpeningFails ? source : nullptr);

    const auto start = source->getPosition();
    auto layout = read (*source, kind);
    source->setPosition (start);

    if (kind == Kind::wav && layout.result.wasOk())
        clearChannelMaskBit31 (layout.header);

    auto checked = layout.createStream (source, deleteSourceIfOpeningFails);

    if (checked == nullptr)
        return nullptr;

    (void)ownedSource.release(); // the checked stream owns it now

    // A reader whose constructor runs out of memory has deleted the stream with its base
    // class: it must not be deleted a second time on the way out.
    bool checkedDeleted = false;
    checked->noteDeletionIn (&checkedDeleted);
    std::unique_ptr<juce::AudioFormatReader> reader;

    try
    {
        reader.reset (open (checked.get()));
    }
    catch (...)
    {
        if (checkedDeleted)
            (void)checked.release();

        throw;
    }

    checked->noteDeletionIn (nullptr);

    if (reader == nullptr || !accept (*reader))
    {
        if (reader != nullptr)
            reader->input = nullptr; // the checked stream is deleted below, with the source when it owns it
        return nullptr;
    }

    checked.release(); // the reader owns it now
    return reader.release();
}
