/*
 * Reads a FLAC frame header from raw bytes and computes the two checksums FLAC frames carry. parse
 * walks the header front to back with one running position: four fixed bytes, the coded number,
 * then the block size and sample rate bytes that the codes in the third byte call for. Each step
 * needs the position the one before left, and the CRC-8 over all of it decides last whether the
 * header stands.
 */
#include "engine/formats/flac/FlacFrameHeader.h"

namespace
{
/** FLAC's header CRC-8 (polynomial 0x07, initial value 0). */
juce::uint8 crc8 (const juce::uint8* bytes, juce::int64 numBytes) noexcept
{
    unsigned int crc = 0;

    for (juce::int64 i = 0; i < numBytes; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
    }

    return (juce::uint8)crc;
}
} // namespace

std::optional<FlacFrameHeader> FlacFrameHeader::parse (const juce::uint8* bytes, juce::int64 available) noexcept
{
    if (available < 6 || bytes[0] != 0xFF || (bytes[1] & 0xFE) != 0xF8)
        return {};

    const int blockCode = bytes[2] >> 4, rateCode = bytes[2] & 0x0F;
    FlacFrameHeader header;
    header.channelCode = bytes[3] >> 4;
    header.sampleSizeCode = (bytes[3] >> 1) & 0x07;
    header.variableBlockSize = (bytes[1] & 1) != 0;

    if (blockCode == 0 || rateCode == 0x0F || header.channelCode > 10 || header.sampleSizeCode == 3 || (bytes[3] & 1) != 0)
        return {};

    // The coded number: UTF-8's form, one byte or two to seven (a lead of 0xFE).
    juce::int64 position = 4;
    int numberBytes = 0;

    // Each leading 1 bit of the first byte counts one byte of the number. A count of 1 (a
    // continuation byte) or 8 (0xFF) begins no number.
    for (auto lead = bytes[position]; (lead & 0x80) != 0 && numberBytes < 8; lead = (juce::uint8) (lead << 1))
        ++numberBytes;

    if (numberBytes == 1 || numberBytes == 8)
        return {};

    numberBytes = juce::jmax (1, numberBytes);

    if (position + numberBytes > available)
        return {};

    // The lead byte gives the bits below its length marker and each byte after it six more: 0xC4
    // 0x80 gives 4, then 4 << 6 = 256.
    header.number = numberBytes == 1 ? bytes[position] : (juce::uint64) (bytes[position] & (0x7F >> numberBytes));

    for (int i = 1; i < numberBytes; ++i)
    {
        if ((bytes[position + i] & 0xC0) != 0x80)
            return {};

        header.number = (header.number << 6) | (juce::uint64) (bytes[position + i] & 0x3F);
    }

    position += numberBytes;

    if (blockCode == 1)
        header.blockFrames = 192;
    else if (blockCode <= 5)
        header.blockFrames = (juce::int64)576 << (blockCode - 2);
    else if (blockCode >= 8)
        header.blockFrames = (juce::int64)256 << (blockCode - 8);
    else
    {
        // Codes 6 and 7 store the length less one after the number: 0x0F 0xFF gives 4096.
        const int count = blockCode == 6 ? 1 : 2;

        if (position + count > available)
            return {};

        header.blockFrames = 1 + (count == 1 ? bytes[position] : (bytes[position] << 8 | bytes[position + 1]));
        position += count;
    }

    if (rateCode >= 12)
        position += rateCode == 12 ? 1 : 2;

    // The rate bytes were stepped over without a bounds check, so position is tested before crc8
    // reads up to it.
    if (position >= available || crc8 (bytes, position) != bytes[position])
        return {};

    header.numBytes = (int)position + 1;
    return header;
}

juce::uint16 FlacFrameHeader::crc16 (const juce::uint8* bytes, juce::int64 numBytes, juce::uint16 crc) noexcept
{
    unsigned int value = crc;

    for (juce::int64 i = 0; i < numBytes; ++i)
    {
        value ^= (unsigned int)bytes[i] << 8;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x8000) != 0 ? ((value << 1) ^ 0x8005) & 0xFFFF : (value << 1) & 0xFFFF;
    }

    return (juce::uint16)value;
}
