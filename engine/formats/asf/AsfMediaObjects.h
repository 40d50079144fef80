#pragma once

#include "engine/formats/asf/AsfDataPacket.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Puts one stream's media objects together from the payloads of an ASF file's data
    packets, taken in the packets' order (ASF 1.2, section 5.2): each payload of the stream
    is the next fragment of the object before it (its number, at the offset where that one's
    bytes end) or the first fragment of the next object (the number after it, modulo the
    field's size, at offset 0, once the one before is whole). Each sub-payload of a
    compressed payload is a whole object; the payload after them carries the number after
    the first's or after the last's. Any other step (objects skipped, a fragment lost or
    repeated, a packet removed with the file's counts made to fit, objects swapped) is
    damage, as is a fragment that runs past its object's size.

    Where the header states the stream's timeline, its ends are judged too: the first object
    must begin the stream (numbered 0 or 1, or presented where the timeline starts), and the
    last must reach the timeline's end (see endsWhole).

    Thread: one thread at a time. */
class AsfMediaObjects
{
public:
    /** The stream's timeline as the file's header states it, in the presentation times of
        its payloads (ms, preroll included); -1 where it states none. */
    struct Timeline
    {
        juce::int64 startMs = -1; ///< where its first object is presented: the preroll
        juce::int64 endMs = -1;   ///< where its last object ends: the play duration
    };

    /** Puts together the objects of the stream of that number, on the timeline given
        (none: its ends are not judged). */
    AsfMediaObjects (int streamNumberToTake, Timeline timelineToKeep);
    explicit AsfMediaObjects (int streamNumberToTake);

    /** Takes the stream's payloads of the packet (data: the packet's bytes, as parsed) and
        appends each object they make whole to completed.
        @returns false at damage (nothing after it is taken). */
    bool take (const AsfDataPacket& packet, const juce::uint8* data, std::vector<juce::MemoryBlock>& completed);

    /** Whether the stream ends whole where the data ends: no object is left unfinished, and
        the last one begins within the longest step between two objects' times of the
        timeline's end (a packet's objects missing there leave it short). Not judged where
        the payloads give no times, the stream has fewer than two objects, or the packets
        carry another stream (whose end the play duration may be). */
    bool endsWhole() const noexcept;

private:
    bool beginsStream (const AsfDataPacket::Payload& payload) const noexcept;
    bool startsNext (const AsfDataPacket::Payload& payload) const noexcept;
    void noteObjectTime (juce::int64 presentationMs) noexcept;
    juce::uint32 mask (int numberBytes) const noexcept;

    const int streamNumber;
    const Timeline timeline;
    bool anyObject = false;      // an object was begun: numbers after it are checked
    bool open = false;           // the object begun last is not whole yet
    juce::uint32 lastNumber = 0; // the number of the object begun last
    juce::uint32 otherNext = 0;  // after a compressed payload: the number after its last object
    bool hasOtherNext = false;
    juce::int64 objectBytes = 0; // the open object's size
    juce::MemoryBlock object;    // its bytes so far

    bool timesKnown = true;        // every object so far was given a presentation time
    juce::int64 lastTimeMs = -1;   // the time of the object begun last
    juce::int64 longestStepMs = 0; // the longest time from one object to the next
    bool otherStreamSeen = false;  // the packets carry a stream besides this one
};
