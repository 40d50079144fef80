// An ASF data packet's header sizes each field by its length-type flags (none, a byte, a
// word or a double word): the packet length, the sequence and the padding; a payload's
// object number, offset and replicated data; a multiple payload's lengths. Each payload is
// found where its fields put it, and each packet stands beside its damaged twin (a length,
// padding or payload that runs past the packet), which parses to nothing.

#include "engine/formats/asf/AsfDataPacket.h"
#include "support/AsfPacketBytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace asf_data_packet_test
{
using Packet = asf_packet_bytes::AsfPacketBytes;

/** Length-type flags: multiple payloads (bit 0), sequence (1-2), padding (3-4), packet length (5-6). */
constexpr int lengthTypes (bool multiple, int sequence, int padding, int packetLength)
{
    return (multiple ? 1 : 0) | sequence << 1 | padding << 3 | packetLength << 5;
}

/** Property flags: replicated data (bits 0-1), offset (2-3), object number (4-5), and a
    stream number of a byte (6-7), the only one the format defines. */
constexpr int properties (int replicated, int offset, int objectNumber)
{
    return replicated | offset << 2 | objectNumber << 4 | 1 << 6;
}

/** What one payload is expected to be. */
struct Expected
{
    int streamNumber;
    juce::uint32 objectNumber;
    int objectNumberBytes;
    juce::uint32 offset;
    int offsetBytes;
    juce::int64 objectBytes, presentationMs;
    int dataStart, dataBytes;
    bool compressed = false;
};

TEST (AsfDataPacket, EachLengthTypePlacesTheFieldsAfterItBesideItsDamagedTwin)
{
    struct Case
    {
        const char* name;
        Packet packet;
        std::optional<std::vector<Expected>> payloads; // nothing: no packet
        juce::uint32 sendTimeMs = 0;
        int durationMs = 0;
    };

    const auto withLengths = [] (int packetLengthBytes, juce::uint64 packetLength, int paddingBytes, juce::uint64 padding)
    {
        const auto typeOf = [] (int bytes)
        { return bytes == 4 ? 3 : bytes; };
        return Packet{}
            .add ((juce::uint64)lengthTypes (false, 0, typeOf (paddingBytes), typeOf (packetLengthBytes)), 1)
            .add ((juce::uint64)properties (1, 3, 1), 1)
            .add (packetLength, packetLengthBytes)
            .add (padding, paddingBytes)
            .add (500, 4)
            .add (20, 2)
            .add (0x81, 1) // stream 1, a key frame
            .add (7, 1)
            .add (0, 4)
            .add (8, 1)
            .add (30, 4)
            .add (3100, 4);
    };

    // Two payloads with lengths of a byte: the first whole, the second up to its length.
    const auto twoPayloadsUpToTheSecondLength = []
    {
        return Packet{}
            .add ((juce::uint64)lengthTypes (true, 0, 0, 0), 1)
            .add ((juce::uint64)properties (1, 3, 1), 1)
            .add (77, 4)
            .add (5, 2)
            .add (0x40 | 2, 1)
            // The first: stream 1, object 1 at offset 0, its size and time, 5 bytes.
            .add (1, 1)
            .add (1, 1)
            .add (0, 4)
            .add (8, 1)
            .add (100, 4)
            .add (3000, 4)
            .add (5, 1)
            .add (0x1111111111, 5)
            // The second: stream 2, object 1 at offset 6, no replicated data.
            .add (2, 1)
            .add (1, 1)
            .add (6, 4)
            .add (0, 1);
    };

    const Case cases[] = {
        // Single payloads: the data runs to the packet length less the padding.
        {"packet length and padding of a byte each", withLengths (1, 64, 1, 10), std::vector<Expected>{{1, 7, 1, 0, 4, 30, 3100, 25, 29}}, 500, 20},
        {"padding that leaves no room for the payload's header", withLengths (1, 64, 1, 40), std::nullopt},
        {"a packet length of a word shorter than the packet: the rest is padding", withLengths (2, 48, 0, 0), std::vector<Expected>{{1, 7, 1, 0, 4, 30, 3100, 25, 23}}, 500, 20},
        {"a packet length longer than the packet", withLengths (2, 65, 0, 0), std::nullopt},
        {"packet length and padding of a double word each", withLengths (4, 64, 4, 4), std::vector<Expected>{{1, 7, 1, 0, 4, 30, 3100, 31, 29}}, 500, 20},
        {"padding of a double word past the packet length", withLengths (4, 64, 4, 0x10000), std::nullopt},
        {"a sequence of a word before the padding",
         Packet{}.add ((juce::uint64)lengthTypes (false, 2, 1, 0), 1).add ((juce::uint64)properties (0, 0, 1), 1).add (0xffff, 2).add (4, 1).add (9, 4).add (0, 2).add (2, 1).add (3, 1).add (0, 1),
         std::vector<Expected>{{2, 3, 1, 0, 0, -1, -1, 13, 47}}, 9},

        // The payload's own fields: no offset, a double word's object number, replicated
        // data of other lengths.
        {"an object number of a double word, no offset",
         Packet{}.add ((juce::uint64)lengthTypes (false, 0, 0, 0), 1).add ((juce::uint64)properties (1, 0, 3), 1).add (0, 4).add (0, 2).add (5, 1).add (0x01020304, 4).add (0, 1),
         std::vector<Expected>{{5, 0x01020304, 4, 0, 0, -1, -1, 14, 50}}},
        {"replicated data longer than eight bytes: the rest passed over",
         Packet{}.add ((juce::uint64)lengthTypes (false, 0, 0, 0), 1).add ((juce::uint64)properties (1, 2, 1), 1).add (0, 4).add (0, 2).add (1, 1).add (1, 1).add (40, 2).add (12, 1).add (100, 4).add (3200, 4).add (0xdeadbeef, 4),
         std::vector<Expected>{{1, 1, 1, 40, 2, 100, 3200, 25, 39}}},
        {"replicated data past the packet",
         Packet{}.add ((juce::uint64)lengthTypes (false, 0, 0, 0), 1).add ((juce::uint64)properties (1, 2, 1), 1).add (0, 4).add (0, 2).add (1, 1).add (1, 1).add (40, 2).add (200, 1),
         std::nullopt},
        {"replicated data shorter than eight bytes: no size, no time",
         Packet{}.add ((juce::uint64)lengthTypes (false, 0, 0, 0), 1).add ((juce::uint64)properties (1, 3, 1), 1).add (0, 4).add (0, 2).add (1, 1).add (1, 1).add (0, 4).add (4, 1).add (0, 4),
         std::vector<Expected>{{1, 1, 1, 0, 4, -1, -1, 19, 45}}},
        {"a compressed payload without an offset: no time",
         Packet{}.add ((juce::uint64)lengthTypes (false, 0, 0, 0), 1).add ((juce::uint64)properties (1, 0, 1), 1).add (0, 4).add (0, 2).add (1, 1).add (4, 1).add (1, 1).add (25, 1),
         std::vector<Expected>{{1, 4, 1, 0, 0, -1, -1, 12, 52, true}}},

        // Multiple payloads, their lengths a byte or a double word.
        {"two payloads with lengths of a byte",
         twoPayloadsUpToTheSecondLength().add (3, 1).add (0x222222, 3),
         std::vector<Expected>{{1, 1, 1, 0, 4, 100, 3000, 25, 5}, {2, 1, 1, 6, 4, -1, -1, 38, 3}}, 77, 5},
        {"the second payload's length past the packet",
         twoPayloadsUpToTheSecondLength().add (30, 1),
         std::nullopt},
        {"a payload with a length of a double word",
         Packet{}.add ((juce::uint64)lengthTypes (true, 0, 0, 0), 1).add ((juce::uint64)properties (0, 3, 1), 1).add (0, 4).add (0, 2).add (0xc0 | 1, 1).add (3, 1).add (9, 1).add (0, 4).add (10, 4),
         std::vector<Expected>{{3, 9, 1, 0, 4, -1, -1, 19, 10}}},
        {"a payload whose length runs into the padding",
         Packet{}.add ((juce::uint64)lengthTypes (true, 0, 1, 0), 1).add ((juce::uint64)properties (0, 3, 1), 1).add (40, 1).add (0, 4).add (0, 2).add (0xc0 | 1, 1).add (3, 1).add (9, 1).add (0, 4).add (10, 4),
         std::nullopt},
        {"error correction with opaque data (undefined)", Packet{}.add (0x92, 1).add (0, 2).add ((juce::uint64)lengthTypes (false, 0, 0, 0), 1).add ((juce::uint64)properties (0, 0, 1), 1), std::nullopt},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = c.packet.padded();
        const auto packet = AsfDataPacket::parse (bytes.data(), (int)bytes.size());
        ASSERT_EQ (packet.has_value(), c.payloads.has_value());

        if (!packet)
            continue;

        EXPECT_EQ (packet->sendTimeMs, c.sendTimeMs);
        EXPECT_EQ (packet->durationMs, c.durationMs);
        ASSERT_EQ (packet->payloads.size(), c.payloads->size());

        for (size_t i = 0; i < packet->payloads.size(); ++i)
        {
            SCOPED_TRACE (i);
            const auto& got = packet->payloads[i];
            const auto& expected = (*c.payloads)[i];
            EXPECT_EQ (got.streamNumber, expected.streamNumber);
            EXPECT_EQ (got.objectNumber, expected.objectNumber);
            EXPECT_EQ (got.objectNumberBytes, expected.objectNumberBytes);
            EXPECT_EQ (got.offset, expected.offset);
            EXPECT_EQ (got.offsetBytes, expected.offsetBytes);
            EXPECT_EQ (got.objectBytes, expected.objectBytes);
            EXPECT_EQ (got.presentationMs, expected.presentationMs);
            EXPECT_EQ (got.dataStart, expected.dataStart);
            EXPECT_EQ (got.dataBytes, expected.dataBytes);
            EXPECT_EQ (got.compressed, expected.compressed);
        }
    }

    // Every packet's bytes cut short: whatever parses stays inside them.
    for (const auto& c : cases)
    {
        const auto bytes = c.packet.padded();
        for (int numBytes = 1; numBytes < Packet::size; ++numBytes)
        {
            const auto packet = AsfDataPacket::parse (bytes.data(), numBytes);

            for (const auto& payload : packet ? packet->payloads : std::vector<AsfDataPacket::Payload>{})
            {
                EXPECT_LE (payload.dataStart + payload.dataBytes, numBytes) << c.name << ", " << numBytes << " bytes";
            }
        }
    }
}
} // namespace asf_data_packet_test
