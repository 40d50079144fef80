#include "engine/formats/asf/AsfMediaObjects.h"

#include <cstdlib>

namespace
{
/** The stream's time offset is given in 100 ns, its payloads' times in whole milliseconds:
    a first object presented at the timeline's start may lie a millisecond off it. */
constexpr juce::int64 startRoundingMs = 1;

/** Presentation times and the play duration are whole milliseconds (objects of 46.4 ms lie
    46 or 47 ms apart): the last object's time and the longest step may each be a
    millisecond off. Clean files of every codec, rate and length ffmpeg writes end within
    the longest step of the play duration; one object missing at the end moves the last
    time back by a whole step. */
constexpr juce::int64 endRoundingMs = 2;
} // namespace

AsfMediaObjects::AsfMediaObjects (int streamNumberToTake, Timeline timelineToKeep)
    : streamNumber (streamNumberToTake)
    , timeline (timelineToKeep)
{
}

AsfMediaObjects::AsfMediaObjects (int streamNumberToTake)
    : AsfMediaObjects (streamNumberToTake, Timeline())
{
}

juce::uint32 AsfMediaObjects::mask (int numberBytes) const noexcept
{
    return numberBytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * numberBytes)) - 1;
}

bool AsfMediaObjects::beginsStream (const AsfDataPacket::Payload& payload) const noexcept
{
    if (timeline.startMs < 0)
        return true;

    // Writers number a stream's objects from 0 or 1 (ffmpeg from 1, also where the audio
    // starts late on its timeline); a writer that numbers otherwise presents its first
    // object where the timeline starts. A first packet removed leaves neither.
    if ((payload.objectNumber & mask (payload.objectNumberBytes)) <= 1)
        return true;

    return payload.presentationMs >= 0 && std::abs (payload.presentationMs - timeline.startMs) <= startRoundingMs;
}

bool AsfMediaObjects::startsNext (const AsfDataPacket::Payload& payload) const noexcept
{
    if (!anyObject)
        return beginsStream (payload);

    // Without object numbers only the offsets tell.
    if (payload.objectNumberBytes == 0)
        return true;

    const auto numberMask = mask (payload.objectNumberBytes);
    const auto number = payload.objectNumber & numberMask;
    return number == ((lastNumber + 1) & numberMask) || (hasOtherNext && number == (otherNext & numberMask));
}

void AsfMediaObjects::noteObjectTime (juce::int64 presentationMs) noexcept
{
    if (presentationMs < 0)
    {
        timesKnown = false;
        return;
    }

    if (lastTimeMs >= 0)
        longestStepMs = juce::jmax (longestStepMs, presentationMs - lastTimeMs);

    lastTimeMs = presentationMs;
}

bool AsfMediaObjects::endsWhole() const noexcept
{
    if (open)
        return false;

    if (timeline.endMs < 0 || !timesKnown || longestStepMs <= 0 || otherStreamSeen)
        return true;

    return timeline.endMs - lastTimeMs <= longestStepMs + endRoundingMs;
}

bool AsfMediaObjects::take (const AsfDataPacket& packet, const juce::uint8* data, std::vector<juce::MemoryBlock>& completed)
{
    for (const auto& payload : packet.payloads)
    {
        if (payload.streamNumber != streamNumber)
        {
            otherStreamSeen = true;
            continue;
        }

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

                noteObjectTime (payload.presentationMs < 0 ? -1 : payload.presentationMs + (juce::int64)count * payload.presentationDeltaMs);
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
            noteObjectTime (payload.presentationMs);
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
