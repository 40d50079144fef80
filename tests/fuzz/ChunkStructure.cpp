#include "ChunkStructure.h"

#include <array>
#include <cstring>
#include <vector>

namespace fuzz
{
namespace
{
    /** One chunk: its id, body and the size its header states (-1: the body's size). */
    struct Chunk
    {
        std::array<char, 4> tag;
        juce::MemoryBlock body;
        juce::int64 statedSize = -1;

        bool is (const char* id) const { return std::memcmp (tag.data(), id, 4) == 0; }
    };

    Chunk makeChunk (const char* tag, juce::MemoryBlock body)
    {
        Chunk chunk;
        std::memcpy (chunk.tag.data(), tag, 4);
        chunk.body = std::move (body);
        return chunk;
    }

    /** A whole file as a list of chunks, with the fields of its outer header. */
    struct ChunkFile
    {
        bool aiff = false;
        bool rf64 = false;
        std::array<char, 4> formType{};
        juce::int64 statedFormSize = -1; ///< -1: what the chunks take
        std::vector<Chunk> chunks;

        // RF64's "ds64" fields (-1: the true value).
        juce::int64 ds64Size = 28;
        juce::int64 ds64Riff = -1;
        juce::int64 ds64Data = -1;
        juce::int64 ds64Samples = 0;
        juce::uint32 ds64TableCount = 0;

        int indexOf (const char* id) const
        {
            for (size_t i = 0; i < chunks.size(); ++i)
                if (chunks[i].is (id))
                    return (int)i;
            return -1;
        }
    };

    /** Sizes and counts that break readers, as 64-bit values (the writer keeps what fits). */
    constexpr std::array<juce::uint64, 11> extremeSizes{0u, 1u, 3u, 0x7FFFu, 0xFFFFu, 0x7FFFFFFFu, 0x80000000u,
                                                        0xFFFFFFFEu, 0xFFFFFFFFu, 1000000u, 0x100000000ull};

    // Texts with multi-byte sequences, so that a cut can fall inside one.
    const char* const sampleTexts[] = {"Fuzz take \xc3\xa9t\xc3\xa9", "\xe2\x82\xac 12 \xf0\x9f\x8e\xb5 music",
                                       "plain text", "caf\xc3\xa9 \xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"};

    juce::uint64 extremeSize (Mutator& mutator, juce::uint64 realSize, juce::uint64 fileSize)
    {
        switch (mutator.below (6))
        {
            case 0:
                return realSize + 1; // odd, one past
            case 1:
                return realSize > 0 ? realSize - 1 : 0;
            case 2:
                return fileSize + (juce::uint64)mutator.below (64); // past the end of the file
            case 3:
                return realSize * 2 + 8;
            default:
                return extremeSizes[(size_t)mutator.below ((int)extremeSizes.size())];
        }
    }

    //==========================================================================
    /** Builds the metadata chunks, damaging one of the texts it writes when asked. */
    class MetadataMaker
    {
    public:
        MetadataMaker (Mutator& m, int textToDamage)
            : mutator (m)
            , damagedText (textToDamage)
        {
        }

        /** A text as a chunk would hold it (with its terminating zero), the chosen one of all
            texts made damaged. */
        juce::MemoryBlock text (const char* plain, bool terminated = true)
        {
            std::string bytes (plain);

            if (textIndex++ == damagedText)
                damage (bytes, terminated);
            else if (terminated)
                bytes.push_back ('\0');

            return juce::MemoryBlock (bytes.data(), bytes.size());
        }

        juce::MemoryBlock anyText() { return text (sampleTexts[mutator.below ((int)std::size (sampleTexts))]); }

        juce::MemoryBlock xml (const char* plain) { return text (plain, false); }

        std::vector<Chunk> makeWav()
        {
            std::vector<Chunk> made;
            const auto wanted = [this]
            { return mutator.below (2) == 0; };

            if (wanted())
            {
                juce::MemoryOutputStream bext;
                auto description = anyText();
                description.setSize (256, true);
                bext << description;
                bext.writeRepeatedByte ('o', 32);
                bext.writeRepeatedByte ('r', 32);
                bext.write ("2024-01-01", 10);
                bext.write ("12:00:00", 8);
                bext.writeInt64 (48000 * 3600);
                bext.writeShort (1);
                bext.writeRepeatedByte (0, 64 + 190);
                bext << text ("A=PCM,F=48000,W=24,M=stereo\r\n");
                made.push_back (makeChunk ("bext", bext.getMemoryBlock()));
            }

            if (wanted())
                made.push_back (makeChunk ("iXML", xml ("<?xml version=\"1.0\"?><BWFXML><IXML_VERSION>1.5</IXML_VERSION>"
                                                        "<ASWG><project>Fuzz \xc3\xa9</project><isrcId>X</isrcId></ASWG></BWFXML>")));

            if (wanted())
                made.push_back (makeChunk ("axml", xml ("<ebucore:ebuCoreMain><ebucore:coreMetadata><ebucore:identifier>"
                                                        "<dc:identifier>ISRC:ABC123456789</dc:identifier></ebucore:identifier>"
                                                        "</ebucore:coreMetadata></ebucore:ebuCoreMain>")));

            if (wanted())
            {
                juce::MemoryOutputStream info;
                info.write ("INFO", 4);
                for (auto* tag : {"INAM", "IART", "ICMT", "ISFT"})
                {
                    const auto value = anyText();
                    info.write (tag, 4);
                    info.writeInt ((int)value.getSize());
                    info << value;
                    if ((value.getSize() & 1) != 0)
                        info.writeByte (0);
                }
                made.push_back (makeChunk ("LIST", info.getMemoryBlock()));
            }

            const int numCues = 1 + mutator.below (40);

            if (wanted())
            {
                juce::MemoryOutputStream cue;
                cue.writeInt (numCues);
                for (int i = 0; i < numCues; ++i)
                {
                    cue.writeInt (i + 1);
                    cue.writeInt (i);
                    cue.write ("data", 4);
                    cue.writeInt (0);
                    cue.writeInt (0);
                    cue.writeInt (i * 100);
                }
                made.push_back (makeChunk ("cue ", cue.getMemoryBlock()));
            }

            if (wanted())
            {
                juce::MemoryOutputStream labels;
                labels.write ("adtl", 4);
                for (int i = 0; i < numCues; ++i)
                {
                    const bool region = mutator.below (3) == 0;
                    const auto value = anyText();
                    const auto length = (int)value.getSize() + (region ? 20 : 4);
                    labels.write (region ? "ltxt" : (mutator.below (2) == 0 ? "labl" : "note"), 4);
                    labels.writeInt (length);
                    labels.writeInt (i + 1);
                    if (region)
                    {
                        labels.writeInt (1000);
                        labels.write ("rgn ", 4);
                        labels.writeInt64 (0);
                    }
                    labels << value;
                    if ((length & 1) != 0)
                        labels.writeByte (0);
                }
                made.push_back (makeChunk ("LIST", labels.getMemoryBlock()));
            }

            if (wanted())
            {
                juce::MemoryOutputStream sampler;
                const int numLoops = 1 + mutator.below (8);
                for (int field = 0; field < 7; ++field)
                    sampler.writeInt (field == 3 ? 60 : 0);
                sampler.writeInt (numLoops);
                sampler.writeInt (0);
                for (int i = 0; i < numLoops; ++i)
                    for (int field : {i, 0, 100 * i, 100 * i + 50, 0, 0})
                        sampler.writeInt (field);
                made.push_back (makeChunk ("smpl", sampler.getMemoryBlock()));
            }

            if (wanted())
                made.push_back (makeChunk ("inst", juce::MemoryBlock ("\x3c\x00\x00\x00\x7f\x01\x7f", 7)));

            if (wanted())
            {
                juce::MemoryBlock acid (24, true);
                acid[0] = 0x02;
                made.push_back (makeChunk ("acid", acid));
            }

            if (wanted())
                made.push_back (makeChunk ("Trkn", anyText()));

            if (wanted())
                made.push_back (makeChunk ("JUNK", juce::MemoryBlock ((size_t)mutator.below (64), true)));

            return made;
        }

        std::vector<Chunk> makeAiff()
        {
            std::vector<Chunk> made;
            const auto wanted = [this]
            { return mutator.below (2) == 0; };

            if (wanted())
                made.push_back (makeChunk ("FVER", juce::MemoryBlock ("\xa2\x80\x51\x40", 4)));

            const int numMarkers = 1 + mutator.below (40);

            if (wanted())
            {
                juce::MemoryOutputStream marks;
                marks.writeShortBigEndian ((short)numMarkers);
                for (int i = 0; i < numMarkers; ++i)
                {
                    auto name = anyText();
                    name.setSize (juce::jmin ((size_t)255, name.getSize()));
                    marks.writeShortBigEndian ((short)(i + 1));
                    marks.writeIntBigEndian (i * 100);
                    marks.writeByte ((char)name.getSize());
                    marks << name;
                    if ((name.getSize() & 1) == 0)
                        marks.writeByte (0);
                }
                made.push_back (makeChunk ("MARK", marks.getMemoryBlock()));
            }

            if (wanted())
            {
                juce::MemoryOutputStream comments;
                const int numComments = 1 + mutator.below (8);
                comments.writeShortBigEndian ((short)numComments);
                for (int i = 0; i < numComments; ++i)
                {
                    const auto value = anyText();
                    comments.writeIntBigEndian (i);
                    comments.writeShortBigEndian ((short)(i % numMarkers + 1));
                    comments.writeShortBigEndian ((short)value.getSize());
                    comments << value;
                    if ((value.getSize() & 1) != 0)
                        comments.writeByte (0);
                }
                made.push_back (makeChunk ("COMT", comments.getMemoryBlock()));
            }

            if (wanted())
                made.push_back (makeChunk ("INST", juce::MemoryBlock (20, true)));

            if (wanted())
            {
                juce::MemoryBlock beats (84, true);
                beats[19] = 2;
                made.push_back (makeChunk ("basc", beats));
            }

            if (wanted())
            {
                juce::MemoryOutputStream tags;
                tags.writeIntBigEndian (0);
                for (auto* tag : {"Rock/Blues", "Jazz", "Acoustic"})
                {
                    juce::MemoryBlock field (50, true);
                    field.copyFrom (tag, 0, std::strlen (tag));
                    tags << field;
                }
                made.push_back (makeChunk ("cate", tags.getMemoryBlock()));
            }

            if (wanted())
                made.push_back (makeChunk ("NAME", anyText()));

            if (wanted())
                made.push_back (makeChunk ("ANNO", anyText()));

            return made;
        }

    private:
        void damage (std::string& bytes, bool terminated)
        {
            switch (mutator.below (8))
            {
                case 0: // cut inside the last multi-byte sequence, if any
                {
                    const auto lead = bytes.find_last_of ("\xc3\xe2\xe3\xf0");
                    if (lead != std::string::npos)
                        bytes.resize (lead + 1 + (size_t)mutator.below (2));
                    else
                        bytes += "\xc3";
                    break;
                }
                case 1:
                    bytes += mutator.below (2) == 0 ? "\xe2\x82" : "\xf0\x9f\x8e";
                    break;
                case 2:
                    bytes.insert ((size_t)mutator.below ((int)bytes.size() + 1), 1, (char)(0x80 + mutator.below (128)));
                    break;
                case 3:
                    bytes += "\xff\xfe";
                    break;
                case 4:
                    bytes = "<!DOCTYPE x [<!ENTITY a \"&a;&a;\"><!ENTITY b \"&a;\">]><x>&b;</x>";
                    break;
                case 5:
                {
                    std::string nested;
                    for (int i = 0; i < 2000; ++i)
                        nested += "<a>";
                    bytes = nested;
                    break;
                }
                case 6: // sequences longer than their code points need, which JUCE's check passes
                {
                    const char* const overlong[] = {"\xc0\x80", "\xc0\xa8", "\xe0\x80\xa8", "\xf0\x80\x80\xa8"};
                    for (int i = 1 + mutator.below (40); i > 0; --i)
                        bytes.insert ((size_t)mutator.below ((int)bytes.size() + 1), overlong[mutator.below ((int)std::size (overlong))]);
                    break;
                }
                default:
                    terminated = false; // the text without its end
                    bytes.resize ((size_t)mutator.below ((int)bytes.size() + 1));
                    break;
            }

            if (terminated && mutator.below (2) == 0)
                bytes.push_back ('\0');
        }

        Mutator& mutator;
        const int damagedText;
        int textIndex = 0;
    };

    //==========================================================================
    /** Reads the seed's chunks; false when it is not a RIFF or FORM file. */
    bool readSeed (const juce::MemoryBlock& seed, bool aiff, ChunkFile& file)
    {
        const auto* bytes = static_cast<const char*> (seed.getData());
        const auto size = (juce::int64)seed.getSize();

        if (size < 12 || std::memcmp (bytes, aiff ? "FORM" : "RIFF", 4) != 0)
            return false;

        file.aiff = aiff;
        std::memcpy (file.formType.data(), bytes + 8, 4);

        for (juce::int64 pos = 12; pos + 8 <= size;)
        {
            const auto length = (juce::int64) (aiff ? juce::ByteOrder::bigEndianInt (bytes + pos + 4)
                                                    : juce::ByteOrder::littleEndianInt (bytes + pos + 4));
            if (pos + 8 + length > size)
                return false;

            Chunk chunk;
            std::memcpy (chunk.tag.data(), bytes + pos, 4);
            chunk.body = juce::MemoryBlock (bytes + pos + 8, (size_t)length);
            file.chunks.push_back (std::move (chunk));
            pos += 8 + length + (length & 1);
        }

        return file.indexOf (aiff ? "COMM" : "fmt ") >= 0 && file.indexOf (aiff ? "SSND" : "data") >= 0;
    }

    juce::MemoryBlock writeFile (const ChunkFile& file)
    {
        juce::MemoryOutputStream chunks;
        juce::int64 dataSize = 0;

        for (const auto& chunk : file.chunks)
        {
            auto stated = chunk.statedSize >= 0 ? chunk.statedSize : (juce::int64)chunk.body.getSize();

            if (chunk.is ("data"))
                dataSize = (juce::int64)chunk.body.getSize();

            // RF64 states its data size in ds64.
            if (file.rf64 && chunk.is ("data") && chunk.statedSize < 0)
                stated = 0xFFFFFFFF;

            chunks.write (chunk.tag.data(), 4);
            if (file.aiff)
                chunks.writeIntBigEndian ((int)(juce::uint32)stated);
            else
                chunks.writeInt ((int)(juce::uint32)stated);
            chunks << chunk.body;
            if ((chunk.body.getSize() & 1) != 0)
                chunks.writeByte (0);
        }

        juce::MemoryOutputStream body;
        body.write (file.formType.data(), 4);

        if (file.rf64)
        {
            const auto riff = 4 + 8 + 28 + (juce::int64)chunks.getDataSize();
            juce::MemoryOutputStream ds64;
            ds64.writeInt64 (file.ds64Riff >= 0 ? file.ds64Riff : riff);
            ds64.writeInt64 (file.ds64Data >= 0 ? file.ds64Data : dataSize);
            ds64.writeInt64 (file.ds64Samples);
            ds64.writeInt ((int)file.ds64TableCount);
            auto ds64Body = ds64.getMemoryBlock();
            ds64Body.setSize ((size_t)juce::jlimit ((juce::int64)0, (juce::int64)28, file.ds64Size), true);
            body.write ("ds64", 4);
            body.writeInt ((int)(juce::uint32)file.ds64Size);
            body << ds64Body;
        }

        body << chunks.getMemoryBlock();

        juce::MemoryOutputStream out;
        out.write (file.aiff ? "FORM" : (file.rf64 ? "RF64" : "RIFF"), 4);
        const auto formSize = file.statedFormSize >= 0 ? file.statedFormSize : (file.rf64 ? 0xFFFFFFFF : (juce::int64)body.getDataSize());
        if (file.aiff)
            out.writeIntBigEndian ((int)(juce::uint32)formSize);
        else
            out.writeInt ((int)(juce::uint32)formSize);
        out << body.getMemoryBlock();
        return out.getMemoryBlock();
    }

    //==========================================================================
    void writeField (juce::MemoryBlock& body, size_t offset, juce::uint64 value, size_t width, bool bigEndian)
    {
        if (offset >= body.getSize())
            return;

        for (size_t i = 0; i < width && offset + i < body.getSize(); ++i)
            body[offset + i] = (char)(juce::uint8) (value >> (8 * (bigEndian ? width - 1 - i : i)));
    }

    void damageChunkId (ChunkFile& file, Mutator& mutator)
    {
        static const char* const ids[] = {"fmt ", "data", "LIST", "cue ", "bext", "smpl", "iXML", "axml", "ds64", "COMM",
                                          "SSND", "MARK", "COMT", "INST", "JUNK", "FORM", "RIFF", "\0\0\0\0", "\xff\xff\xff\xff"};
        auto& chunk = file.chunks[(size_t)mutator.below ((int)file.chunks.size())];
        std::memcpy (chunk.tag.data(), ids[mutator.below ((int)std::size (ids))], 4);
    }

    void damageChunkSize (ChunkFile& file, Mutator& mutator, juce::uint64 fileSize)
    {
        const int which = mutator.below ((int)file.chunks.size() + 1);

        if (which == (int)file.chunks.size())
        {
            file.statedFormSize = (juce::int64) (juce::uint32)extremeSize (mutator, fileSize - 8, fileSize);
            return;
        }

        auto& chunk = file.chunks[(size_t)which];
        chunk.statedSize = (juce::int64) (juce::uint32)extremeSize (mutator, chunk.body.getSize(), fileSize);
    }

    /** A count inside a chunk, or the size of one entry of a list. */
    void damageCount (ChunkFile& file, Mutator& mutator)
    {
        struct Counted
        {
            const char* tag;
            size_t offset, width;
        };
        static constexpr Counted counted[] = {{"cue ", 0, 4}, {"smpl", 28, 4}, {"MARK", 0, 2}, {"COMT", 0, 2}, {"LIST", 8, 4}, {"LIST", 0, 0}};

        const auto& pick = counted[(size_t)mutator.below ((int)std::size (counted))];
        const int index = file.indexOf (pick.tag);

        if (index < 0)
            return;

        auto& body = file.chunks[(size_t)index].body;
        const auto value = extremeSizes[(size_t)mutator.below ((int)extremeSizes.size())];

        if (pick.width == 0)
        {
            // Any entry's size field of a LIST (its entries start at 4: id, size).
            std::vector<size_t> sizeFields;
            for (size_t pos = 4; pos + 8 <= body.getSize();)
            {
                sizeFields.push_back (pos + 4);
                const auto length = (size_t)juce::ByteOrder::littleEndianInt (static_cast<const char*> (body.getData()) + pos + 4);
                pos += 8 + length + (length & 1);
            }
            if (!sizeFields.empty())
                writeField (body, sizeFields[(size_t)mutator.below ((int)sizeFields.size())], value, 4, false);
            return;
        }

        writeField (body, pick.offset, value, pick.width, file.aiff);
    }

    void damageFormat (ChunkFile& file, Mutator& mutator)
    {
        auto& body = file.chunks[(size_t)file.indexOf (file.aiff ? "COMM" : "fmt ")].body;

        if (mutator.below (5) == 0)
        {
            body.setSize ((size_t)mutator.below ((int)body.getSize() + 8), true);
            return;
        }

        if (file.aiff)
        {
            // channels, frames, bits, rate exponent and mantissa, compression type
            static constexpr size_t fields[][2] = {{0, 2}, {2, 4}, {6, 2}, {8, 2}, {10, 4}, {18, 4}};
            const auto& field = fields[mutator.below ((int)std::size (fields))];
            writeField (body, field[0], extremeSizes[(size_t)mutator.below ((int)extremeSizes.size())], field[1], true);
            return;
        }

        // tag, channels, rate, byte rate, block align, bits, extension size, valid bits, mask, sub-format
        static constexpr size_t fields[][2] = {{0, 2}, {2, 2}, {4, 4}, {8, 4}, {12, 2}, {14, 2}, {16, 2}, {18, 2}, {20, 4}, {24, 4}};
        const auto& field = fields[mutator.below ((int)std::size (fields))];
        static constexpr juce::uint64 encodings[] = {0, 2, 3, 0xFFFE, 0x674f, 0x6771, 0x55};
        const auto value = field[0] == 0 && mutator.below (2) == 0 ? encodings[mutator.below ((int)std::size (encodings))]
                                                                   : extremeSizes[(size_t)mutator.below ((int)extremeSizes.size())];
        writeField (body, field[0], value, field[1], false);
    }

    void damageAudioChunks (ChunkFile& file, Mutator& mutator)
    {
        const auto* audioTag = file.aiff ? "SSND" : "data";
        const auto* formatTag = file.aiff ? "COMM" : "fmt ";
        const int audio = file.indexOf (audioTag);

        switch (mutator.below (4))
        {
            case 0:
                file.chunks.erase (file.chunks.begin() + audio);
                break;
            case 1:
            {
                auto copy = file.chunks[(size_t)audio];
                copy.body.setSize ((size_t)mutator.below ((int)copy.body.getSize() + 1));
                file.chunks.insert (file.chunks.begin() + mutator.below ((int)file.chunks.size() + 1), std::move (copy));
                break;
            }
            case 2:
            {
                auto moved = file.chunks[(size_t)audio];
                file.chunks.erase (file.chunks.begin() + audio);
                file.chunks.insert (file.chunks.begin(), std::move (moved));
                break;
            }
            default:
            {
                auto second = file.chunks[(size_t)file.indexOf (formatTag)];
                writeField (second.body, file.aiff ? 0 : 2, (juce::uint64) (1 + mutator.below (8)), 2, file.aiff);
                file.chunks.insert (file.chunks.begin() + mutator.below ((int)file.chunks.size() + 1), std::move (second));
                break;
            }
        }
    }

    void damageDs64 (ChunkFile& file, Mutator& mutator, juce::uint64 fileSize)
    {
        const auto value = (juce::int64)juce::jmin (extremeSize (mutator, fileSize, fileSize), (juce::uint64)0x7FFFFFFFFFFFFFFFull);

        switch (mutator.below (5))
        {
            case 0:
                file.ds64Riff = value;
                break;
            case 1:
                file.ds64Data = value;
                break;
            case 2:
                file.ds64Data = (juce::int64)0x7FFFFFFFFFFFFFFFll;
                break;
            case 3:
                file.ds64TableCount = (juce::uint32)value;
                break;
            default:
                file.ds64Size = mutator.below (40);
                break;
        }
    }

    /** Cuts the file at a chunk boundary, a few bytes either side of one, or anywhere. */
    void cutFile (juce::MemoryBlock& bytes, bool aiff, Mutator& mutator)
    {
        std::vector<size_t> boundaries;
        const auto* data = static_cast<const char*> (bytes.getData());

        for (size_t pos = 12; pos + 8 <= bytes.getSize();)
        {
            boundaries.push_back (pos);
            const auto length = (size_t)(aiff ? juce::ByteOrder::bigEndianInt (data + pos + 4) : juce::ByteOrder::littleEndianInt (data + pos + 4));
            if (length > bytes.getSize())
                break;
            pos += 8 + length + (length & 1);
        }

        size_t keep = (size_t)mutator.below ((int)bytes.getSize());

        if (!boundaries.empty() && mutator.below (3) != 0)
            keep = boundaries[(size_t)mutator.below ((int)boundaries.size())] + (size_t)mutator.below (16);

        bytes.setSize (juce::jmin (keep, bytes.getSize()));
    }
} // namespace

bool hasChunkStructure (const InputFormat& format)
{
    const juce::String name (format.name);
    return name == "WAV" || name == "BWF" || name == "AIFF";
}

juce::MemoryBlock damageChunkStructure (const InputFormat& format, const juce::MemoryBlock& seed, Mutator& mutator)
{
    ChunkFile file;
    const bool aiff = juce::String (format.name) == "AIFF";

    if (!hasChunkStructure (format) || !readSeed (seed, aiff, file))
        return {};

    // The metadata goes before or after the audio, in the order it was made.
    const int numDamages = 1 + mutator.below (3);
    MetadataMaker metadata (mutator, mutator.below (3) == 0 ? mutator.below (12) : -1);
    auto extra = aiff ? metadata.makeAiff() : metadata.makeWav();

    for (auto& chunk : extra)
    {
        const int audio = file.indexOf (aiff ? "SSND" : "data");
        const auto at = mutator.below (2) == 0 ? audio : (int)file.chunks.size();
        file.chunks.insert (file.chunks.begin() + at, std::move (chunk));
    }

    file.rf64 = !aiff && mutator.below (3) == 0;
    const auto plainSize = (juce::uint64)writeFile (file).getSize();
    bool cut = false;

    for (int i = 0; i < numDamages && !file.chunks.empty(); ++i)
    {
        switch (mutator.below (file.rf64 ? 8 : 7))
        {
            case 0:
                damageChunkId (file, mutator);
                break;
            case 1:
                damageChunkSize (file, mutator, plainSize);
                break;
            case 2:
                damageCount (file, mutator);
                break;
            case 3:
                if (file.indexOf (aiff ? "COMM" : "fmt ") >= 0)
                    damageFormat (file, mutator);
                break;
            case 4:
                if (file.indexOf (aiff ? "SSND" : "data") >= 0 && file.indexOf (aiff ? "COMM" : "fmt ") >= 0)
                    damageAudioChunks (file, mutator);
                break;
            case 5:
                cut = true;
                break;
            case 7:
                damageDs64 (file, mutator, plainSize);
                break;
            default:
                break; // the metadata's own damage (a text) is enough
        }
    }

    auto bytes = writeFile (file);

    if (cut)
        cutFile (bytes, aiff, mutator);

    return bytes;
}
} // namespace fuzz
