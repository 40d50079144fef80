#include "engine/files/AsfMediaObjects.h"

AsfMediaObjects::AsfMediaObjects (int streamNumberToTake)
    : streamNumber (streamNumberToTake)
{
}

juce::uint32 AsfMediaObjects::mask (int numberBytes) const noexcept
{
    return numberBytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * numberBytes)) - 1;
}

bool AsfMediaObjects::startsNext (const AsfDataPacket::Payload& payload) const noexcept
{
    // Without object numbers only the offsets tell.
    if (!anyObject || payload.objectNumberBytes == 0)
        return true;

    const auto numberMask = mask (payload.objectNumberBytes);
    const auto number = payload.objectNumber & numberMask;
    return number == ((lastNumber + 1) & numberMask) || (hasOtherNext && number == (otherNext & numberMask));
}

bool AsfMediaObjects::take (const AsfDataPacket& packet, const juce::uint8* data, std::vector<juce::MemoryBlock>& completed)
{
    for (const auto& payload : packet.payloads)
    {
        if (payload.streamNumber != streamNumber)
            continue;

        const auto* bytes = data + payload.dataStart;

        if (payload.compressed)
        {
            // Whole objects, each a byte of its size and its bytes.
            if (open || !startsNext (payload))
                return false;

            juce::uint32 count = 0;

            for (int at = 0; at < payload.dataBytes; ++count)
            {
                const int size = bytes[at];

                if (size > payload.dataBytes - at - 1)
                    return false;

                if (size > 0)
                    completed.emplace_back (bytes + at + 1, (size_t)size);

                at += 1 + size;
            }

            anyObject = true;
            lastNumber = payload.objectNumber;
            otherNext = payload.objectNumber + juce::jmax (1u, count);
            hasOtherNext = true;
            continue;
        }

        // A payload whose replicated data gives no size is a whole object.
        const auto size = payload.objectBytes >= 0 ? payload.objectBytes : (juce::int64)payload.dataBytes;
        const auto numberMask = mask (payload.objectNumberBytes);

        if (open)
        {
            // The next fragment of the open object: its number, where its bytes end.
            const bool continues = (payload.objectNumber & numberMask) == (lastNumber & numberMask) && (juce::int64)payload.offset == (juce::int64)object.getSize() && size == objectBytes;

            if (!continues || payload.dataBytes > objectBytes - (juce::int64)object.getSize())
                return false;
        }
        else
        {
            if (payload.offset != 0 || !startsNext (payload) || size <= 0 || payload.dataBytes > size)
                return false;

            anyObject = true;
            open = true;
            hasOtherNext = false;
            lastNumber = payload.objectNumber;
            objectBytes = size;
            object.reset();
        }

        object.append (bytes, (size_t)payload.dataBytes);

        if ((juce::int64)object.getSize() == objectBytes)
        {
            completed.push_back (std::move (object));
            object = juce::MemoryBlock();
            open = false;
        }
    }

    return true;
}
