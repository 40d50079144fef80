#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** One ASF data packet's header and the place of each of its payloads in their media
    objects (Advanced Systems Format 1.2, 5.2: error correction data, payload parsing
    information, single or multiple payloads, compressed payloads).

    Thread: a plain value; parse reads only the bytes given. */
struct AsfDataPacket
{
    /** Where one payload lies in the stream: its media object and its offset into it (for a
        compressed payload, the presentation time the offset field holds instead), and where
        its data lies in the packet. */
    struct Payload
    {
        int streamNumber = 0;
        juce::uint32 objectNumber = 0;
        int objectNumberBytes = 0; ///< the field's size (0 to 4): the numbers wrap at 2^(8 bytes)
        juce::uint32 offset = 0;
        int offsetBytes = 0;             ///< 0 when the packets give no offset
        juce::int64 objectBytes = -1;    ///< the media object's size its replicated data gives; -1 where it gives none
        juce::int64 presentationMs = -1; ///< its object's presentation time (preroll included), as its replicated data or, compressed, its offset field gives it; -1 where none does
        bool compressed = false;         ///< its data is sub-payloads, each a byte of size and a whole media object
        int presentationDeltaMs = 0;     ///< compressed: the time from one sub-payload's object to the next's
        int dataStart = 0;               ///< where its data begins in the packet
        int dataBytes = 0;
    };

    juce::uint32 sendTimeMs = 0;
    int durationMs = 0;
    std::vector<Payload> payloads;

    /** The packet that fills numBytes (the file's packet size), or nothing when its header or
        a payload runs past its end or uses a field the format does not define. */
    static std::optional<AsfDataPacket> parse (const juce::uint8* data, int numBytes);
};
