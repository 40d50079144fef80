#pragma once

#include "engine/files/AsfDataPacket.h"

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

    Thread: one thread at a time. */
class AsfMediaObjects
{
public:
    /** Puts together the objects of the stream of that number. */
    explicit AsfMediaObjects (int streamNumberToTake);

    /** Takes the stream's payloads of the packet (data: the packet's bytes, as parsed) and
        appends each object they make whole to completed.
        @returns false at damage (nothing after it is taken). */
    bool take (const AsfDataPacket& packet, const juce::uint8* data, std::vector<juce::MemoryBlock>& completed);

    /** Whether every object begun is whole: the data's end is no object's middle. */
    bool endsWhole() const noexcept { return !open; }

private:
    bool startsNext (const AsfDataPacket::Payload& payload) const noexcept;
    juce::uint32 mask (int numberBytes) const noexcept;

    const int streamNumber;
    bool anyObject = false;      // an object was begun: numbers after it are checked
    bool open = false;           // the object begun last is not whole yet
    juce::uint32 lastNumber = 0; // the number of the object begun last
    juce::uint32 otherNext = 0;  // after a compressed payload: the number after its last object
    bool hasOtherNext = false;
    juce::int64 objectBytes = 0; // the open object's size
    juce::MemoryBlock object;    // its bytes so far
};
