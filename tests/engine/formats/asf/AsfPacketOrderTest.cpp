// ASF data packets are read in their order: a packet sent before the one ahead of it
// (swapped) or an audio payload that repeats one before it fails the read, and the
// headers of every kind of packet parse (single and multiple payloads, compressed ones,
// with their presentation times).
// One view of each WMA stream: the media objects the program's own reading of the packets
// puts together are what FFmpeg's decoder is handed, so a packet removed with the file's
// counts made to fit (the first and the last too), or objects skipped, is damage; every
// clean file decodes to FFmpeg's own samples, its bytes read once.

#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/asf/AsfDataPacket.h"
#include "engine/formats/asf/AsfMediaObjects.h"
#include "engine/io/FileProbe.h"
#include "engine/io/OpenedAudioFileSource.h"
#include "support/AsfPacketBytes.h"
#include "support/CompressedFixtures.h"
#include "support/CompressedReads.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace asf_packet_order_test
{
using fixtures::TempFolder;
using Bytes = juce::MemoryBlock;

juce::uint64 littleEndian (const juce::uint8* bytes, int numBytes)
{
    juce::uint64 value = 0;
    for (int i = numBytes; --i >= 0;)
        value = value << 8 | bytes[i];
    return value;
}

void putLittleEndian (juce::uint8* bytes, juce::uint64 value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        bytes[i] = (juce::uint8) (value >> (8 * i));
}

/** Where an ASF file's data object and packets lie. */
struct Layout
{
    size_t dataObject = 0, firstPacket = 0, packetBytes = 0, numPackets = 0;
};

Layout layoutOf (const Bytes& file)
{
    const auto* b = static_cast<const juce::uint8*> (file.getData());
    constexpr juce::uint8 filePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    Layout layout;
    layout.dataObject = (size_t)littleEndian (b + 16, 8);
    layout.firstPacket = layout.dataObject + 50;
    layout.numPackets = (size_t)littleEndian (b + layout.dataObject + 40, 8);

    for (size_t at = 30; at + 100 < layout.dataObject; ++at)
        if (std::memcmp (b + at, filePropertiesGuid, 16) == 0)
            layout.packetBytes = (size_t)littleEndian (b + at + 92, 4);

    return layout;
}

/** The file with packets a and b swapped. */
Bytes swapped (const Bytes& file, size_t a, size_t b)
{
    const auto layout = layoutOf (file);
    auto result = file;
    auto* bytes = static_cast<char*> (result.getData());
    const auto* from = static_cast<const char*> (file.getData());
    std::memcpy (bytes + layout.firstPacket + a * layout.packetBytes, from + layout.firstPacket + b * layout.packetBytes, layout.packetBytes);
    std::memcpy (bytes + layout.firstPacket + b * layout.packetBytes, from + layout.firstPacket + a * layout.packetBytes, layout.packetBytes);
    return result;
}

/** The file with packet n written twice, the data object's size and packet count raised to match. */
Bytes repeated (const Bytes& file, size_t n)
{
    const auto layout = layoutOf (file);
    const auto at = layout.firstPacket + n * layout.packetBytes;
    Bytes result (file.getData(), at + layout.packetBytes);
    result.append (static_cast<const char*> (file.getData()) + at, file.getSize() - at);

    auto* object = static_cast<juce::uint8*> (result.getData()) + layout.dataObject;
    putLittleEndian (object + 16, littleEndian (object + 16, 8) + layout.packetBytes, 8);
    putLittleEndian (object + 40, layout.numPackets + 1, 8);
    return result;
}

/** How a file reads: the failure, or its length once read to the end. */
std::pair<juce::String, juce::int64> readAll (const juce::File& file)
{
    CompressedAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {"not opened", 0};

    const auto& decoding = dynamic_cast<const CompressedAudioFormatReader&> (*reader);
    juce::AudioBuffer<float> block ((int)reader->numChannels, 65536);

    for (juce::int64 at = 0; !decoding.hasFoundEnd() && at < 100000000; at += 65536)
        if (!reader->read (&block, 0, 65536, at, true, true))
            return {decoding.getFailure(), 0};

    return {{}, reader->lengthInSamples};
}

TEST (AsfPacketOrder, SwappedOrRepeatedPacketsFailTheReadBesideTheirCleanTwin)
{
    TempFolder folder;
    const auto plainFile = folder.file ("plain.wma");
    ASSERT_TRUE (fixtures::encodeWithFfmpeg (plainFile, 2, 44100, 44100 * 4, {"-c:a", "wmav2"}));
    Bytes plain;
    ASSERT_TRUE (plainFile.loadFileAsData (plain));

    const auto layout = layoutOf (plain);
    ASSERT_GT (layout.packetBytes, 0u);
    ASSERT_GT (layout.numPackets, 10u);
    const auto middle = layout.numPackets / 2;

    const auto clean = readAll (plainFile);
    ASSERT_TRUE (clean.first.isEmpty()) << clean.first;
    ASSERT_GT (clean.second, 44100 * 3);

    const std::pair<const char*, Bytes> damaged[] = {
        {"two packets swapped", swapped (plain, middle, middle + 1)},
        {"two packets apart swapped", swapped (plain, 2, middle)},
        {"a packet repeated", repeated (plain, middle)},
        {"the first packet repeated", repeated (plain, 0)},
    };

    for (const auto& [name, bytes] : damaged)
    {
        const auto file = folder.file (juce::String (name).replaceCharacters (" ", "-") + ".wma");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_TRUE (readAll (file).first.startsWith ("damaged data at 00:00:0")) << name << ": " << readAll (file).first;
    }
}

// Ten minutes at a low rate: media object numbers, a byte wide, wrap many times.
TEST (AsfPacketOrder, ObjectNumbersThatWrapReadWhole)
{
    TempFolder folder;
    const auto file = folder.file ("long.wma");
    constexpr int rate = 8000, seconds = 600;
    ASSERT_TRUE (fixtures::encodeWithFfmpeg (file, 1, rate, rate * seconds, {"-c:a", "wmav2", "-b:a", "24k"}));

    const auto read = readAll (file);
    EXPECT_TRUE (read.first.isEmpty()) << read.first;
    // The encoder's frames are 2048 samples: the last may run past the signal's end.
    EXPECT_NEAR ((double)read.second, (double)rate * seconds, 4096.0);
}

using PacketBytes = asf_packet_bytes::AsfPacketBytes;

TEST (AsfPacketOrder, PacketHeadersOfEveryLayoutParse)
{
    struct Case
    {
        const char* name;
        PacketBytes packet;
        std::optional<std::vector<std::pair<int, juce::uint32>>> payloads; // stream, object number
        juce::uint32 sendTimeMs = 0;
        std::pair<juce::int64, int> firstTimeMs{-1, 0}; // the first payload's presentation time and, compressed, the step between its objects
    };

    const Case cases[] = {
        // Error correction (2 bytes); byte, byte and dword fields; two payloads with word lengths.
        {"multiple payloads", PacketBytes{}.add (0x82, 1).add (0, 2).add (0x09, 1).add (0x5d, 1).add (10, 1).add (1234, 4).add (50, 2).add (0x82, 1).add (2, 1).add (7, 1).add (0, 4).add (0, 1).add (3, 2).add (0, 3).add (0x01, 1).add (1, 1).add (0, 4).add (0, 1).add (2, 2).add (0, 2),
         std::vector<std::pair<int, juce::uint32>>{{2, 7}, {1, 1}}, 1234},
        // No error correction; a packet length of word size leaving padding; a single payload.
        {"single payload, packet length", PacketBytes{}.add (0x40, 1).add (0x5d, 1).add (40, 2).add (9, 4).add (1, 2).add (0x03, 1).add (200, 1).add (16, 4).add (8, 1).add (40, 4).add (3100, 4), std::vector<std::pair<int, juce::uint32>>{{3, 200}}, 9, {3100, 0}},
        // A compressed payload: its presentation time in the offset field, one byte of
        // replicated data (the time between its objects), then sub-payloads.
        {"compressed payload", PacketBytes{}.add (0x01, 1).add (0x5d, 1).add (77, 4).add (0, 2).add (0x81, 1).add (0x01, 1).add (12, 1).add (3100, 4).add (1, 1).add (5, 1).add (6, 2).add (2, 1).add (0, 2).add (2, 1).add (0, 2), std::vector<std::pair<int, juce::uint32>>{{1, 12}}, 77, {3100, 5}},
        // A word object number field: numbers past 255.
        {"word object numbers", PacketBytes{}.add (0x00, 1).add (0x6d, 1).add (5, 4).add (0, 2).add (0x01, 1).add (700, 2).add (0, 4).add (0, 1),
         std::vector<std::pair<int, juce::uint32>>{{1, 700}}, 5},
        {"a payload past the packet's end", PacketBytes{}.add (0x01, 1).add (0x5d, 1).add (0, 4).add (0, 2).add (0x81, 1).add (0x01, 1).add (1, 1).add (0, 4).add (0, 1).add (500, 2), std::nullopt},
        {"padding larger than the packet", PacketBytes{}.add (0x10, 1).add (0x5d, 1).add (200, 2).add (0, 4).add (0, 2), std::nullopt},
        {"a stream number field of two bytes", PacketBytes{}.add (0x00, 1).add (0x9d, 1).add (0, 4).add (0, 2), std::nullopt},
        {"error correction of an undefined length type", PacketBytes{}.add (0xA2, 1).add (0, 2).add (0x00, 1).add (0x5d, 1), std::nullopt},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = c.packet.padded();
        const auto packet = AsfDataPacket::parse (bytes.data(), (int)bytes.size());
        ASSERT_EQ (packet.has_value(), c.payloads.has_value());

        if (!packet.has_value())
            continue;

        EXPECT_EQ (packet->sendTimeMs, c.sendTimeMs);
        ASSERT_EQ (packet->payloads.size(), c.payloads->size());
        EXPECT_EQ (packet->payloads[0].presentationMs, c.firstTimeMs.first);
        EXPECT_EQ (packet->payloads[0].presentationDeltaMs, c.firstTimeMs.second);

        for (size_t i = 0; i < packet->payloads.size(); ++i)
        {
            EXPECT_EQ (packet->payloads[i].streamNumber, (*c.payloads)[i].first);
            EXPECT_EQ (packet->payloads[i].objectNumber, (*c.payloads)[i].second);
        }
    }
}

constexpr juce::uint8 filePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr juce::uint8 streamPropertiesGuid[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

/** Where the object of the GUID begins in the file's header. */
size_t headerObject (const Bytes& file, const juce::uint8* guid)
{
    const auto* b = static_cast<const juce::uint8*> (file.getData());
    const auto headerBytes = (size_t)littleEndian (b + 16, 8);
    for (size_t at = 30; at + 24 <= headerBytes; at += (size_t)littleEndian (b + at + 16, 8))
        if (std::memcmp (b + at, guid, 16) == 0)
            return at;
    return 0;
}

/** One audio payload as ffmpeg's muxer writes it: where its object number lies in the file,
    its object's number, its offset in the object and where its data lies. */
struct Payload
{
    size_t numberAt = 0;
    int objectNumber = 0;
    size_t offset = 0, dataAt = 0, dataBytes = 0;
};

/** The payloads of the data packets ffmpeg's muxer writes (two bytes of error correction,
    several payloads each with a byte's object number, a dword's offset, eight bytes of
    replicated data and a word's length), in their order. */
std::vector<Payload> payloadsOf (const Bytes& file)
{
    const auto layout = layoutOf (file);
    const auto* b = static_cast<const juce::uint8*> (file.getData());
    std::vector<Payload> payloads;

    for (size_t p = 0; p < layout.numPackets; ++p)
    {
        auto at = layout.firstPacket + p * layout.packetBytes;
        static constexpr int fieldBytes[] = {0, 1, 2, 4};
        const int lengthTypes = b[at + 3];
        EXPECT_EQ (b[at], 0x82);
        EXPECT_EQ (lengthTypes & 1, 1) << "several payloads";
        EXPECT_EQ (b[at + 4], 0x5d) << "a byte's object number, a dword's offset";
        at += 3 + 2 + (size_t)(fieldBytes[lengthTypes >> 5 & 3] + fieldBytes[lengthTypes >> 1 & 3] + fieldBytes[lengthTypes >> 3 & 3]) + 6;
        const int count = b[at] & 0x3f;
        ++at;

        for (int i = 0; i < count; ++i)
        {
            Payload payload;
            payload.numberAt = at + 1;
            payload.objectNumber = b[at + 1];
            payload.offset = (size_t)littleEndian (b + at + 2, 4);
            at += 6;
            at += 1 + b[at];
            payload.dataBytes = (size_t)littleEndian (b + at, 2);
            payload.dataAt = at + 2;
            at = payload.dataAt + payload.dataBytes;
            payloads.push_back (payload);
        }
    }

    return payloads;
}

void putLittleEndianAt (Bytes& bytes, size_t at, juce::uint64 value, int numBytes)
{
    putLittleEndian (static_cast<juce::uint8*> (bytes.getData()) + at, value, numBytes);
}

/** The file with data packet n removed and every count made to fit: the data object's size
    and packet count, the file properties' size and packet count. */
Bytes withPacketRemoved (const Bytes& file, size_t n)
{
    const auto layout = layoutOf (file);
    const auto at = layout.firstPacket + n * layout.packetBytes;
    auto result = compressed_reads::join ({compressed_reads::slice (file, 0, at), compressed_reads::slice (file, at + layout.packetBytes, file.getSize())});
    const auto* b = static_cast<const juce::uint8*> (result.getData());
    const auto properties = headerObject (result, filePropertiesGuid);

    putLittleEndianAt (result, layout.dataObject + 16, littleEndian (b + layout.dataObject + 16, 8) - layout.packetBytes, 8);
    putLittleEndianAt (result, layout.dataObject + 40, layout.numPackets - 1, 8);
    putLittleEndianAt (result, properties + 40, littleEndian (b + properties + 40, 8) - layout.packetBytes, 8);
    putLittleEndianAt (result, properties + 56, littleEndian (b + properties + 56, 8) - 1, 8);
    return result;
}

/** The file with every audio object number from payload n on raised by one: an object
    skipped there. */
Bytes withObjectSkipped (const Bytes& file, size_t n)
{
    auto result = file;
    const auto payloads = payloadsOf (file);
    for (auto i = n; i < payloads.size(); ++i)
        static_cast<juce::uint8*> (result.getData())[payloads[i].numberAt] = (juce::uint8) (payloads[i].objectNumber + 1);
    return result;
}

/** The file's media objects spread as an audio spread of span over chunks of chunkBytes does,
    the stream properties saying so (objects of span x packetBytes). */
Bytes withAudioSpread (const Bytes& file, int span, int packetBytes, int chunkBytes)
{
    auto result = file;
    auto* b = static_cast<juce::uint8*> (result.getData());
    const auto properties = headerObject (result, streamPropertiesGuid);
    const auto spread = properties + 78 + (size_t)littleEndian (b + properties + 64, 4);
    b[spread] = (juce::uint8)span;
    putLittleEndian (b + spread + 1, (juce::uint64)packetBytes, 2);
    putLittleEndian (b + spread + 3, (juce::uint64)chunkBytes, 2);

    // Each object gathered from its fragments, its chunks moved, and put back (a spread of
    // no chunks moves nothing).
    const auto payloads = payloadsOf (file);
    for (size_t first = 0; first < payloads.size() && chunkBytes > 0;)
    {
        auto last = first + 1;
        while (last < payloads.size() && payloads[last].offset != 0)
            ++last;

        Bytes object;
        for (auto i = first; i < last; ++i)
            object.append (b + payloads[i].dataAt, payloads[i].dataBytes);

        EXPECT_EQ ((int)object.getSize(), span * packetBytes);
        Bytes spreadObject (object.getSize());
        const int chunksPerPacket = packetBytes / chunkBytes;
        for (int index = 0; index * chunkBytes < (int)object.getSize(); ++index)
            spreadObject.copyFrom (static_cast<const char*> (object.getData()) + index * chunkBytes,
                                   (index / span + index % span * chunksPerPacket) * chunkBytes, (size_t)chunkBytes);

        for (auto i = first; i < last; ++i)
            std::memcpy (b + payloads[i].dataAt, static_cast<const char*> (spreadObject.getData()) + payloads[i].offset, payloads[i].dataBytes);

        first = last;
    }

    return result;
}

/** The file with its audio stream's WAVE format tag set. */
Bytes withFormatTag (const Bytes& file, int tag)
{
    auto result = file;
    putLittleEndianAt (result, headerObject (result, streamPropertiesGuid) + 78, (juce::uint64)tag, 2);
    return result;
}

/** The seconds of a "damaged data at 00:00:SS" failure; -1 for any other. */
int damageSecond (const juce::String& failure)
{
    return failure.startsWith ("damaged data at 00:00:") ? failure.getTrailingIntValue() : -1;
}

// A packet removed with every count made to fit, objects skipped: damage at its time; a
// spread file reads as its clean twin; a codec or spread it cannot read is refused by name.
// Each beside its clean twin, which decodes to FFmpeg's own samples (WMA 1, WMA 2 and MP3 in
// ASF: what ffmpeg here writes; it writes no WMA Pro, Lossless or Voice).
TEST (AsfStreamView, OneViewOfTheMediaObjectsBesideItsCleanTwin)
{
    TempFolder folder;
    std::map<juce::String, Bytes> plains;

    for (const auto& [name, codec] : {std::pair<const char*, juce::StringArray> ("wma2", {"-c:a", "wmav2", "-b:a", "160k"}),
                                      std::pair<const char*, juce::StringArray> ("wma1", {"-c:a", "wmav1"}),
                                      std::pair<const char*, juce::StringArray> ("mp3 in asf", {"-c:a", "libmp3lame", "-f", "asf"})})
    {
        SCOPED_TRACE (name);
        const auto file = folder.file (juce::String (name).replaceCharacters (" ", "-") + ".wma");
        ASSERT_TRUE (compressed_fixtures::encode (file, {name, ".wma", codec}, 6.0));
        ASSERT_TRUE (file.loadFileAsData (plains[name]));

        const auto ours = compressed_reads::decodeAll (file);
        ASSERT_EQ (ours.failure, "");
        const auto theirs = compressed_fixtures::decodeWithFfmpeg (file, 2);
        EXPECT_EQ (ours.samples.getNumSamples(), theirs.getNumSamples());
        EXPECT_TRUE (compressed_reads::sameSamples (ours.samples, theirs));
    }

    const auto& wma2 = plains["wma2"];
    const auto clean = compressed_reads::decodeAll (folder.file ("wma2.wma"));
    const auto layout = layoutOf (wma2);
    const auto payloads = payloadsOf (wma2);
    ASSERT_GT (layout.numPackets, 20u);

    const auto write = [&folder] (const juce::String& name, const Bytes& bytes)
    {
        const auto file = folder.file (name.replaceCharacters (" ", "-") + ".wma");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };

    // Damage at its time (the file is 6 s long: the packet or payload at a fraction of it).
    for (const double fraction : {0.1, 0.5, 0.9})
    {
        const int second = (int)(6.0 * fraction);
        const auto removed = compressed_reads::decodeAll (write ("packet removed at " + juce::String (fraction), withPacketRemoved (wma2, (size_t)(fraction * (double)layout.numPackets))));
        EXPECT_NEAR (damageSecond (removed.failure), second, 1) << "packet removed at " << fraction << ": " << removed.failure;

        const auto skipped = compressed_reads::decodeAll (write ("object skipped at " + juce::String (fraction), withObjectSkipped (wma2, (size_t)(fraction * (double)payloads.size()))));
        EXPECT_NEAR (damageSecond (skipped.failure), second, 1) << "object skipped at " << fraction << ": " << skipped.failure;
    }

    // The first or the last packet removed, every count made to fit: the stream no longer
    // begins its timeline (damage at its start), or ends a packet short of the play
    // duration (damage where its audio ends), in every codec.
    for (const auto& [name, plain] : plains)
    {
        const auto numPackets = layoutOf (plain).numPackets;
        const auto first = compressed_reads::decodeAll (write (name + " first removed", withPacketRemoved (plain, 0)));
        EXPECT_EQ (first.failure, "damaged data at 00:00:00") << name;
        const auto last = compressed_reads::decodeAll (write (name + " last removed", withPacketRemoved (plain, numPackets - 1)));
        EXPECT_NEAR (damageSecond (last.failure), 6, 1) << name << ": " << last.failure;
    }

    // An audio spread is undone: the same samples. One that cannot be undone, and a codec
    // without a decoder, are refused saying so.
    const auto spread = compressed_reads::decodeAll (write ("spread", withAudioSpread (wma2, 2, 464, 116)));
    EXPECT_EQ (spread.failure, "");
    EXPECT_TRUE (compressed_reads::sameSamples (spread.samples, clean.samples));

    const std::pair<const char*, Bytes> refusals[] = {
        {"an ASF audio spread that cannot be undone", withAudioSpread (wma2, 2, 464, 0)},
        {"ASF codec 0x7777", withFormatTag (wma2, 0x7777)},
    };

    for (const auto& [detail, bytes] : refusals)
    {
        const auto refusal = probeAudioFile (write (detail, bytes)).error;
        EXPECT_EQ (refusal.code, FileProbeError::unsupportedAudioFormat) << detail;
        EXPECT_EQ (refusal.detail, detail);
    }
}

// Clean files of every length ffmpeg writes (two media objects in one packet, a few packets,
// seconds; one object alone decodes to nothing), of packets that hold many objects or one,
// and one whose audio starts two seconds into its timeline (numbered from 1 all the same):
// each begins and ends its stream's timeline and reads to FFmpeg's own samples.
TEST (AsfStreamView, CleanFilesOfEveryLengthReadWhole)
{
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        std::vector<const char*> seconds;
    };

    const Case cases[] = {
        {"wma2", {"-ac", "2", "-c:a", "wmav2"}, {"0.1", "0.3", "2.7"}},
        {"wma1", {"-ac", "2", "-c:a", "wmav1"}, {"0.1", "2.7"}},
        {"mp3 in asf", {"-ac", "2", "-c:a", "libmp3lame", "-f", "asf"}, {"0.1", "2.7"}},
        {"wma2 8 kHz mono 24k", {"-ac", "1", "-ar", "8000", "-c:a", "wmav2", "-b:a", "24k"}, {"0.1", "2.7"}},
        {"wma2 48 kHz 320k", {"-ac", "2", "-ar", "48000", "-c:a", "wmav2", "-b:a", "320k"}, {"0.1", "1"}},
        {"wma2 starting 2 s late", {"-ac", "2", "-c:a", "wmav2", "-output_ts_offset", "2"}, {"1"}},
    };

    TempFolder folder;

    for (const auto& c : cases)
    {
        for (const auto* seconds : c.seconds)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + seconds + " s");
            const auto file = folder.file ("clean.wma");
            juce::StringArray command{"-f", "lavfi", "-i", juce::String ("sine=f=440:r=44100:d=") + seconds};
            command.addArray (c.arguments);
            command.add (file.getFullPathName());
            ASSERT_TRUE (compressed_fixtures::runFfmpeg (command));

            const auto ours = compressed_reads::decodeAll (file);
            ASSERT_EQ (ours.failure, "");
            EXPECT_FALSE (ours.cut);
            const auto theirs = compressed_fixtures::decodeWithFfmpeg (file, ours.samples.getNumChannels());
            EXPECT_EQ (ours.samples.getNumSamples(), theirs.getNumSamples());
            EXPECT_TRUE (compressed_reads::sameSamples (ours.samples, theirs));
        }
    }
}

// Seventy minutes at a low rate: media object numbers, a byte wide, wrap thousands of
// times; read whole, as long as FFmpeg's decode.
TEST (AsfStreamView, SeventyMinutesReadWhole)
{
    TempFolder folder;
    const auto file = folder.file ("long.wma");
    ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-f", "lavfi", "-i", "sine=f=440:d=4200:r=8000", "-c:a", "wmav2", "-b:a", "24k", file.getFullPathName()}));

    const auto read = readAll (file);
    EXPECT_EQ (read.first, "");
    EXPECT_EQ (read.second, compressed_fixtures::decodeWithFfmpeg (file, 1).getNumSamples());
}

// A scan of ten minutes reads each byte of a WMA or MP3 file once: one view of the stream,
// no second reading of its packets or frames (the kernel's count of bytes read).
TEST (AsfStreamView, AScanReadsEachByteOnce)
{
    TempFolder folder;

    for (const auto* codec : {"wmav2", "libmp3lame"})
    {
        SCOPED_TRACE (codec);
        const auto file = folder.file (juce::String ("ten-minutes") + (juce::String (codec) == "wmav2" ? ".wma" : ".mp3"));
        ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-f", "lavfi", "-i", "sine=f=440:d=600:r=16000", "-c:a", codec, "-b:a", "32k", file.getFullPathName()}));

        const auto before = compressed_reads::bytesReadSoFar();
        auto opened = openAudioFileSource (file);
        ASSERT_NE (opened.source, nullptr);
        auto& source = *opened.source;
        source.prepare (opened.info);
        juce::AudioBuffer<float> block (opened.info.getNumChannels(), 65536);
        juce::int64 frames = 0;

        while (source.hasMoreData())
        {
            juce::AudioSourceChannelInfo request (&block, 0, block.getNumSamples());
            source.produceBlock (request);
            frames += request.numSamples;
        }

        const auto read = compressed_reads::bytesReadSoFar() - before;
        EXPECT_FALSE (source.getResult().failed()) << source.getResult().getErrorMessage();
        EXPECT_NEAR ((double)frames, 600.0 * 16000.0, 16000.0);
        EXPECT_LE ((double)read, 1.1 * (double)file.getSize()) << read << " bytes read of " << file.getSize();
    }
}

/** A payload of stream 1 (or the stream given) holding numBytes of its object. */
AsfDataPacket::Payload payloadOf (juce::uint32 number, juce::uint32 offset, int numBytes, juce::int64 objectBytes, int stream = 1)
{
    AsfDataPacket::Payload payload;
    payload.streamNumber = stream;
    payload.objectNumber = number;
    payload.objectNumberBytes = 1;
    payload.offset = offset;
    payload.offsetBytes = 4;
    payload.objectBytes = objectBytes;
    payload.dataBytes = numBytes;
    return payload;
}

/** A compressed payload of stream 1: sub-payloads of the sizes given. */
AsfDataPacket::Payload compressedOf (juce::uint32 number, std::initializer_list<int> sizes)
{
    auto payload = payloadOf (number, 0, 0, -1);
    payload.compressed = true;
    for (const auto size : sizes)
        payload.dataBytes += 1 + size;
    return payload;
}

/** The payload presented at ms (a compressed one's first sub-payload, the next delta later). */
AsfDataPacket::Payload at (juce::int64 ms, AsfDataPacket::Payload payload, int deltaMs = 0)
{
    payload.presentationMs = ms;
    payload.presentationDeltaMs = deltaMs;
    return payload;
}

TEST (AsfMediaObjects, PayloadsMakeObjectsOnlyInTheirOrder)
{
    // A timeline from a preroll of 3,100 ms to a play duration of 3,200 ms.
    const AsfMediaObjects::Timeline timeline{3100, 3200};

    struct Case
    {
        const char* name;
        std::vector<AsfDataPacket::Payload> payloads;
        std::vector<size_t> objects; ///< the sizes of the objects made whole
        bool damaged;
        bool endsWhole;
        AsfMediaObjects::Timeline timeline{};
    };

    const Case cases[] = {
        {"whole objects in order", {payloadOf (5, 0, 10, 10), payloadOf (6, 0, 10, 10), payloadOf (7, 0, 12, 12)}, {10, 10, 12}, false, true},
        {"fragments of one object", {payloadOf (5, 0, 10, 20), payloadOf (5, 10, 10, 20)}, {20}, false, true},
        {"numbers that wrap", {payloadOf (254, 0, 4, 4), payloadOf (255, 0, 4, 4), payloadOf (0, 0, 4, 4)}, {4, 4, 4}, false, true},
        {"another stream's payloads between", {payloadOf (5, 0, 10, 20), payloadOf (9, 0, 3, 3, 2), payloadOf (5, 10, 10, 20)}, {20}, false, true},
        {"an object begun, not ended", {payloadOf (5, 0, 10, 10), payloadOf (6, 0, 10, 20)}, {10}, false, false},
        {"an object skipped", {payloadOf (5, 0, 10, 10), payloadOf (7, 0, 10, 10)}, {10}, true, true},
        {"an object repeated", {payloadOf (5, 0, 10, 10), payloadOf (5, 0, 10, 10)}, {10}, true, true},
        {"an object going back", {payloadOf (5, 0, 10, 10), payloadOf (4, 0, 10, 10)}, {10}, true, true},
        {"a fragment lost", {payloadOf (5, 0, 10, 30), payloadOf (5, 20, 10, 30)}, {}, true, false},
        {"the next object before the last one ended", {payloadOf (5, 0, 10, 20), payloadOf (6, 0, 10, 10)}, {}, true, false},
        {"a fragment past its object's size", {payloadOf (5, 0, 10, 12), payloadOf (5, 10, 10, 12)}, {}, true, false},
        {"an object that begins past its start", {payloadOf (5, 4, 10, 14)}, {}, true, true},
        {"compressed, then the number after its first", {compressedOf (9, {3, 4, 5}), payloadOf (10, 0, 6, 6)}, {3, 4, 5, 6}, false, true},
        {"compressed, then the number after its last", {compressedOf (9, {3, 4, 5}), payloadOf (12, 0, 6, 6)}, {3, 4, 5, 6}, false, true},
        {"compressed, then another number", {compressedOf (9, {3, 4, 5}), payloadOf (11, 0, 6, 6)}, {3, 4, 5}, true, true},

        // The stream's ends against its timeline: a first object numbered past 1 that is not
        // presented at its start (a first packet removed), a last one more than the longest
        // step short of its end (a last packet removed).
        {"begins the timeline, numbered 1", {at (3100, payloadOf (1, 0, 4, 4)), at (3150, payloadOf (2, 0, 4, 4))}, {4, 4}, false, true, timeline},
        {"begins the timeline, numbered 7", {at (3100, payloadOf (7, 0, 4, 4)), at (3150, payloadOf (8, 0, 4, 4))}, {4, 4}, false, true, timeline},
        {"numbered 1, presented late", {at (3125, payloadOf (1, 0, 4, 4)), at (3175, payloadOf (2, 0, 4, 4))}, {4, 4}, false, true, timeline},
        {"numbered 0, presented late", {at (3125, payloadOf (0, 0, 4, 4))}, {4}, false, true, timeline},
        {"numbered 4, presented later", {at (3150, payloadOf (4, 0, 4, 4))}, {}, true, true, timeline},
        {"numbered 4, a millisecond off the start", {at (3101, payloadOf (4, 0, 4, 4)), at (3150, payloadOf (5, 0, 4, 4))}, {4, 4}, false, true, timeline},
        {"compressed, numbered 4, presented later", {at (3150, compressedOf (4, {3, 4}), 25)}, {}, true, true, timeline},
        {"ends a step short", {at (3100, payloadOf (1, 0, 4, 4)), at (3125, payloadOf (2, 0, 4, 4)), at (3150, payloadOf (3, 0, 4, 4))}, {4, 4, 4}, false, false, timeline},
        {"ends within its step, ms rounded", {at (3100, payloadOf (1, 0, 4, 4)), at (3149, payloadOf (2, 0, 4, 4))}, {4, 4}, false, true, timeline},
        {"compressed, reaching the end", {at (3100, compressedOf (1, {3, 4, 5}), 40)}, {3, 4, 5}, false, true, timeline},
        {"compressed, a step short", {at (3100, compressedOf (1, {3, 4, 5}), 25)}, {3, 4, 5}, false, false, timeline},
        {"short, another stream carried", {at (3100, payloadOf (1, 0, 4, 4)), at (3125, payloadOf (2, 0, 4, 4)), at (3100, payloadOf (1, 0, 4, 4, 2))}, {4, 4}, false, true, timeline},
        {"short, without times", {payloadOf (1, 0, 4, 4), payloadOf (2, 0, 4, 4)}, {4, 4}, false, true, timeline},
        {"one object short: no step to judge by", {at (3100, payloadOf (1, 0, 4, 4))}, {4}, false, true, timeline},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AsfMediaObjects objects (1, c.timeline);
        std::vector<juce::MemoryBlock> completed;
        bool damaged = false;

        // Each payload in a packet of its own, its data from the packet's start: zeros, and
        // a compressed payload's sub-payloads sized as given.
        for (const auto& payload : c.payloads)
        {
            std::vector<juce::uint8> data ((size_t)payload.dataBytes + 1, 0);
            for (size_t at = 0, i = 0; payload.compressed && at < (size_t)payload.dataBytes; at += 1 + data[at], ++i)
                data[at] = (juce::uint8) (3 + i);

            AsfDataPacket packet;
            packet.payloads.push_back (payload);
            damaged = damaged || !objects.take (packet, data.data(), completed);
        }

        std::vector<size_t> sizes;
        for (const auto& object : completed)
            sizes.push_back (object.getSize());

        EXPECT_EQ (sizes, c.objects);
        EXPECT_EQ (damaged, c.damaged);

        if (!c.damaged)
        {
            EXPECT_EQ (objects.endsWhole(), c.endsWhole);
        }
    }
}
} // namespace asf_packet_order_test
