#pragma once

// One ASF data packet built field by field (little-endian), for the tests of the packet
// parser and of the reader of whole files. Header only.

#include <juce_core/juce_core.h>

#include <vector>

namespace asf_packet_bytes
{
/** A packet's bytes, padded with zeros to the packet size. */
struct AsfPacketBytes
{
    static constexpr int size = 64;
    std::vector<juce::uint8> bytes;

    AsfPacketBytes& add (juce::uint64 value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            bytes.push_back ((juce::uint8) (value >> (8 * i)));
        return *this;
    }

    std::vector<juce::uint8> padded() const
    {
        auto result = bytes;
        result.resize (size, 0);
        return result;
    }
};
} // namespace asf_packet_bytes
