#pragma once

#include <juce_core/juce_core.h>

/** Description of one audio stream: rate, length, block size, channel set, format and
    metadata. A copyable value type; it travels up a chain when the chain is prepared and is
    stored with every producer, consumer and job.

    Channels are the set bits of wavMultiChannelMask among bits 0..15 (the WAVE speaker
    positions), in ascending bit order: channel index k is the k-th set bit and its bit
    position is its channel type (0 front left ... 3 LFE ... 15 top back left). Bits 16 and
    above are ignored by every helper, so counts and index lists always agree.

    Thread: any; crosses threads only by value. Nothing here locks. */
class StreamInfo
{
public:
    /** Channel type returned for an index that has no channel. */
    static constexpr int noChannelType = 18;
    /** Bit position (channel type) of the LFE channel. */
    static constexpr int lfeChannelType = 3;
    /** Bits of the mask that describe channels. */
    static constexpr int numSpeakerBits = 16;

    double sampleRate = 0.0;              ///< samples per second
    int maxBlockSize = 0;                 ///< largest number of frames one block carries
    juce::int64 lengthInSamples = 0;      ///< stream length in frames (per channel)
    int bitsPerSample = 0;                ///< sample resolution of the file
    juce::int64 startPosition = 0;        ///< frame at which a file source starts reading; never serialised
    int wavMultiChannelMask = 0;          ///< WAVE speaker mask; bit 3 (value 8) is the LFE
    bool multiMonoStream = false;         ///< assembled from split-mono files
    juce::String formatName;              ///< name of the audio format
    juce::StringPairArray metaData{true}; ///< file metadata; keys compared ignoring case

    /** Number of set bits among bits 0..15 of the mask; 1 when those bits are all clear. */
    int getNumChannels() const noexcept;

    /** Bit position (0..15) of the index-th channel; noChannelType (18) when the mask has no
        such channel (index negative or beyond the channels). */
    int getChannelType (int index) const noexcept;

    /** True when the index-th channel is the LFE. */
    bool isLfeChannel (int index) const noexcept;

    /** 0 .. getNumChannels() - 1; empty when bits 0..15 of the mask are all clear. */
    juce::Array<int> getAllChannelIndices() const;

    /** Indices of every channel except the LFE, ascending; empty when the mask has no
        channels. */
    juce::Array<int> getChannelIndicesWithoutLfe() const;

    /** The LFE's channel index (the number of channels below bit 3) when bit 3 is set, else
        empty. */
    juce::Array<int> getLfeChannelIndex() const;

    /** True when bit 3 (the LFE) of the mask is set. */
    bool hasLfe() const noexcept { return (wavMultiChannelMask & (1 << lfeChannelType)) != 0; }
    /** Number of side channels: mask bits set in 0x600 (side left, side right). */
    int countSideChannels() const noexcept;
    /** Number of rear channels: mask bits set in 0x8130 (back left, back right, back centre,
        top back left). */
    int countRearChannels() const noexcept;
    /** Number of top channels: mask bits set in 0xF800 (top centre, top front left, centre
        and right, top back left). Bit 15 counts as rear and as top. */
    int countTopChannels() const noexcept;

    /** Mask of the side channels, 0x600. */
    static constexpr int sideChannelMask() noexcept { return 0x600; }
    /** Mask of the rear channels with top back centre and right (bits 16, 17), 0x38130. */
    static constexpr int rearChannelMask() noexcept { return 0x38130; }
    /** Mask of the top channels with top back centre and right (bits 16, 17), 0x3F800. */
    static constexpr int topChannelMask() noexcept { return 0x3F800; }

    juce::StringPairArray& getMetaData() noexcept { return metaData; }
    const juce::StringPairArray& getMetaData() const noexcept { return metaData; }

    /** Writes the description as attributes of the element ("sampleRate", "maxBlockSize",
        "lengthInSamples", "bitsPerSample", "wavMultiChannelMask", "multiMonoStream",
        "formatName" and, when metadata exists, "metaData" as base-64 of a value tree).
        startPosition is not written. The length is written as a double, so lengths above
        2^53 frames lose precision. */
    void toXml (juce::XmlElement& element) const;

    /** Reads a description written by toXml. Missing attributes keep their defaults; a
        "metaData" attribute that does not decode leaves the metadata empty. startPosition
        is 0. Never fails. */
    static StreamInfo fromXml (const juce::XmlElement& element);

private:
    int speakerBits() const noexcept { return wavMultiChannelMask & ((1 << numSpeakerBits) - 1); }
};
