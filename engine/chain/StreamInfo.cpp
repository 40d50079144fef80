#include "engine/chain/StreamInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>

namespace
{
int countBitsBelow (int bits, int position) noexcept
{
    return juce::countNumberOfBits ((juce::uint32)bits & ((1u << position) - 1u));
}
} // namespace

int StreamInfo::getNumChannels() const noexcept
{
    const auto bits = speakerBits();
    return bits == 0 ? 1 : juce::countNumberOfBits ((juce::uint32)bits);
}

int StreamInfo::getChannelType (int index) const noexcept
{
    if (index < 0)
        return noChannelType;

    const auto bits = speakerBits();
    auto count = 0;

    for (int position = 0; position < numSpeakerBits; ++position)
        if ((bits >> position) & 1)
            if (++count == index + 1)
                return position;

    return noChannelType;
}

bool StreamInfo::isLfeChannel (int index) const noexcept
{
    return getChannelType (index) == lfeChannelType;
}

juce::Array<int> StreamInfo::getAllChannelIndices() const
{
    juce::Array<int> indices;

    if (speakerBits() != 0)
        for (int i = 0; i < getNumChannels(); ++i)
            indices.add (i);

    return indices;
}

juce::Array<int> StreamInfo::getChannelIndicesWithoutLfe() const
{
    juce::Array<int> indices;
    const auto bits = speakerBits();
    auto index = 0;

    for (int position = 0; position < numSpeakerBits; ++position)
    {
        if (((bits >> position) & 1) == 0)
            continue;

        if (position != lfeChannelType)
            indices.add (index);

        ++index;
    }

    return indices;
}

int StreamInfo::countSideChannels() const noexcept { return countBitsBelow (speakerBits() & 0x600, numSpeakerBits); }

int StreamInfo::countRearChannels() const noexcept { return countBitsBelow (speakerBits() & 0x8130, numSpeakerBits); }

int StreamInfo::countTopChannels() const noexcept { return countBitsBelow (speakerBits() & 0xF800, numSpeakerBits); }

juce::Array<int> StreamInfo::getLfeChannelIndex() const
{
    juce::Array<int> indices;
    const auto bits = speakerBits();

    if ((bits >> lfeChannelType) & 1)
        indices.add (countBitsBelow (bits, lfeChannelType));

    return indices;
}

void StreamInfo::toXml (juce::XmlElement& element) const
{
    element.setAttribute ("sampleRate", sampleRate); // shortest text that reads back exactly
    element.setAttribute ("maxBlockSize", maxBlockSize);
    element.setAttribute ("lengthInSamples", (double)lengthInSamples);
    element.setAttribute ("bitsPerSample", bitsPerSample);
    element.setAttribute ("wavMultiChannelMask", wavMultiChannelMask);
    element.setAttribute ("multiMonoStream", multiMonoStream ? 1 : 0);
    element.setAttribute ("formatName", formatName);

    if (metaData.size() > 0)
    {
        // The bytes juce::ValueTree::writeToStream writes for a tree "metaData" holding one
        // string property per key, written directly: a tree searches its properties once per
        // property set, which costs seconds for a file's thousands of cue points.
        const auto& keys = metaData.getAllKeys();
        const auto& values = metaData.getAllValues();
        int numNamed = 0;

        for (const auto& key : keys)
            numNamed += key.isNotEmpty() ? 1 : 0; // a value tree cannot hold an unnamed property

        juce::MemoryOutputStream stream;
        stream.writeString ("metaData");
        stream.writeCompressedInt (numNamed);

        for (int i = 0; i < keys.size(); ++i)
        {
            if (keys[i].isNotEmpty())
            {
                stream.writeString (keys[i]);
                juce::var (values[i]).writeToStream (stream);
            }
        }

        stream.writeCompressedInt (0); // no child trees
        element.setAttribute ("metaData", stream.getMemoryBlock().toBase64Encoding());
    }
}

StreamInfo StreamInfo::fromXml (const juce::XmlElement& element)
{
    StreamInfo info;
    info.sampleRate = element.getDoubleAttribute ("sampleRate", 0.0);
    info.maxBlockSize = element.getIntAttribute ("maxBlockSize", 0);
    info.lengthInSamples = (juce::int64)element.getDoubleAttribute ("lengthInSamples", 0.0);
    info.bitsPerSample = element.getIntAttribute ("bitsPerSample", 0);
    info.wavMultiChannelMask = element.getIntAttribute ("wavMultiChannelMask", 0);
    info.multiMonoStream = element.getBoolAttribute ("multiMonoStream", false);
    info.formatName = element.getStringAttribute ("formatName");

    if (element.hasAttribute ("metaData"))
    {
        juce::MemoryBlock block;

        // A value tree's stream (see toXml), its properties read one after the other: a tree,
        // and the pairs' own set(), would search the properties once per property.
        if (block.fromBase64Encoding (element.getStringAttribute ("metaData")))
        {
            juce::MemoryInputStream stream (block, false);
            std::map<juce::String, juce::String> values;

            if (stream.readString().isNotEmpty())
            {
                const int numProperties = stream.readCompressedInt();

                for (int i = 0; i < numProperties && !stream.isExhausted(); ++i)
                {
                    const auto name = stream.readString();
                    const auto value = juce::var::readFromStream (stream);

                    if (name.isNotEmpty())
                        values[name] = value.toString();
                }
            }

            info.metaData.addMap (values);
        }
    }

    return info;
}
