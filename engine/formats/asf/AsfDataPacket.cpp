#include "engine/formats/asf/AsfDataPacket.h"

#include "engine/formats/asf/AsfFields.h"

namespace
{
/** Reads the little-endian fields of a packet, each sized by a two-bit length type (0: no
    field, 1: a byte, 2: a word, 3: a double word), and notes when one runs past the end. */
class FieldReader
{
public:
    FieldReader (const juce::uint8* bytes, int size)
        : data (bytes)
        , numBytes (size)
    {
    }

    static int bytesOfType (int lengthType) noexcept { return lengthType == 3 ? 4 : lengthType; }

    juce::uint32 read (int fieldBytes)
    {
        if (fieldBytes > numBytes - at)
        {
            failed = true;
            at = numBytes;
            return 0;
        }

        const auto value = (juce::uint32)AsfFields::littleEndian (data + at, fieldBytes);
        at += fieldBytes;
        return value;
    }

    juce::uint32 readOfType (int lengthType) { return read (bytesOfType (lengthType)); }

    void skip (juce::int64 count)
    {
        if (count < 0 || count > numBytes - at)
            failed = true;

        at = (int)juce::jlimit ((juce::int64)at, (juce::int64)numBytes, at + count);
    }

    int position() const noexcept { return at; }
    bool ok() const noexcept { return !failed; }

private:
    const juce::uint8* data;
    int numBytes;
    int at = 0;
    bool failed = false;
};
} // namespace

std::optional<AsfDataPacket> AsfDataPacket::parse (const juce::uint8* data, int numBytes)
{
    if (data == nullptr || numBytes <= 0)
        return std::nullopt;

    FieldReader fields (data, numBytes);

    // Error correction data: flagged by the top bit of the first byte, its length in the low
    // four; its own length type (bits 5-6) has only the value 0, and no opaque data (bit 4)
    // is defined.
    if ((data[0] & 0x80) != 0)
    {
        if ((data[0] & 0x70) != 0)
            return std::nullopt;

        fields.skip (1 + (data[0] & 0x0F));
    }

    const auto lengthTypes = (int)fields.read (1);
    const auto properties = (int)fields.read (1);

    // The stream number field is one byte in every packet the format defines.
    if ((properties >> 6 & 3) != 1)
        return std::nullopt;

    const bool multiple = (lengthTypes & 1) != 0;
    const auto packetLength = (juce::int64)fields.readOfType (lengthTypes >> 5 & 3);
    fields.readOfType (lengthTypes >> 1 & 3); // sequence
    const auto paddingBytes = (juce::int64)fields.readOfType (lengthTypes >> 3 & 3);

    AsfDataPacket packet;
    packet.sendTimeMs = fields.read (4);
    packet.durationMs = (int)fields.read (2);

    // A packet length shorter than the packet's size leaves the rest as padding.
    const auto length = (lengthTypes >> 5 & 3) != 0 ? packetLength : (juce::int64)numBytes;
    const auto payloadsEnd = length - paddingBytes;

    if (!fields.ok() || length > numBytes || payloadsEnd < fields.position())
        return std::nullopt;

    const auto payloadFlags = multiple ? (int)fields.read (1) : 0;
    const auto count = multiple ? payloadFlags & 0x3F : 1;

    for (int i = 0; i < count && fields.ok(); ++i)
    {
        Payload payload;
        payload.streamNumber = (int)fields.read (1) & 0x7F;
        payload.objectNumberBytes = FieldReader::bytesOfType (properties >> 4 & 3);
        payload.objectNumber = fields.read (payload.objectNumberBytes);
        payload.offsetBytes = FieldReader::bytesOfType (properties >> 2 & 3);
        payload.offset = fields.read (payload.offsetBytes);

        // Replicated data of one byte marks a compressed payload (its sub-payloads lie in the
        // payload's data, which is sized the same way; the byte is the time between them,
        // the offset field the first one's time); of eight or more, the object's size and
        // presentation time come first.
        const auto replicatedBytes = (juce::int64)fields.readOfType (properties & 3);
        payload.compressed = replicatedBytes == 1;

        if (replicatedBytes >= 8)
        {
            payload.objectBytes = fields.read (4);
            payload.presentationMs = fields.read (4);
            fields.skip (replicatedBytes - 8);
        }
        else if (payload.compressed)
        {
            payload.presentationDeltaMs = (int)fields.read (1);
            payload.presentationMs = payload.offsetBytes > 0 ? (juce::int64)payload.offset : -1;
        }
        else
        {
            fields.skip (replicatedBytes);
        }

        const auto dataBytes = multiple ? (juce::int64)fields.readOfType (payloadFlags >> 6 & 3)
                                        : payloadsEnd - fields.position();
        payload.dataStart = fields.position();
        payload.dataBytes = (int)juce::jlimit ((juce::int64)0, (juce::int64)numBytes, dataBytes);
        fields.skip (dataBytes);
        packet.payloads.push_back (payload);
    }

    if (!fields.ok() || fields.position() > payloadsEnd)
        return std::nullopt;

    return packet;
}
