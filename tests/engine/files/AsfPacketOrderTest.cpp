// ASF data packets are read in their order: a packet sent before the one ahead of it
// (swapped) or an audio payload that repeats one before it fails the read, and the
// headers of every kind of packet parse (single and multiple payloads, compressed ones).

#include "engine/files/AsfDataPacket.h"
#include "engine/files/FFmpegAudioFormat.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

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
    FFmpegAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {"not opened", 0};

    const auto& decoding = dynamic_cast<const FFmpegAudioFormatReader&> (*reader);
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

/** One data packet of 64 bytes built field by field, padded with zeros. */
struct PacketBytes
{
    std::vector<juce::uint8> bytes;

    PacketBytes& add (juce::uint64 value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            bytes.push_back ((juce::uint8) (value >> (8 * i)));
        return *this;
    }

    std::vector<juce::uint8> padded() const
    {
        auto result = bytes;
        result.resize (64, 0);
        return result;
    }
};

TEST (AsfPacketOrder, PacketHeadersOfEveryLayoutParse)
{
    struct Case
    {
        const char* name;
        PacketBytes packet;
        std::optional<std::vector<std::pair<int, juce::uint32>>> payloads; // stream, object number
        juce::uint32 sendTimeMs = 0;
    };

    const Case cases[] = {
        // Error correction (2 bytes); byte, byte and dword fields; two payloads with word lengths.
        {"multiple payloads", PacketBytes{}.add (0x82, 1).add (0, 2).add (0x09, 1).add (0x5d, 1).add (10, 1).add (1234, 4).add (50, 2).add (0x82, 1).add (2, 1).add (7, 1).add (0, 4).add (0, 1).add (3, 2).add (0, 3).add (0x01, 1).add (1, 1).add (0, 4).add (0, 1).add (2, 2).add (0, 2),
         std::vector<std::pair<int, juce::uint32>>{{2, 7}, {1, 1}}, 1234},
        // No error correction; a packet length of word size leaving padding; a single payload.
        {"single payload, packet length", PacketBytes{}.add (0x40, 1).add (0x5d, 1).add (40, 2).add (9, 4).add (1, 2).add (0x03, 1).add (200, 1).add (16, 4).add (8, 1).add (0, 8),
         std::vector<std::pair<int, juce::uint32>>{{3, 200}}, 9},
        // A compressed payload: one byte of replicated data, then sub-payloads.
        {"compressed payload", PacketBytes{}.add (0x01, 1).add (0x5d, 1).add (77, 4).add (0, 2).add (0x81, 1).add (0x01, 1).add (12, 1).add (0, 4).add (1, 1).add (5, 1).add (6, 2).add (2, 1).add (0, 2).add (2, 1).add (0, 2),
         std::vector<std::pair<int, juce::uint32>>{{1, 12}}, 77},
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

        for (size_t i = 0; i < packet->payloads.size(); ++i)
        {
            EXPECT_EQ (packet->payloads[i].streamNumber, (*c.payloads)[i].first);
            EXPECT_EQ (packet->payloads[i].objectNumber, (*c.payloads)[i].second);
        }
    }
}
} // namespace asf_packet_order_test
