#include "engine/chain/StreamInfo.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <random>

namespace
{
StreamInfo withMask (int mask)
{
    StreamInfo info;
    info.wavMultiChannelMask = mask;
    return info;
}

std::vector<int> toVector (const juce::Array<int>& array)
{
    return {array.begin(), array.end()};
}

struct MaskCase
{
    int mask;
    int numChannels;
    std::vector<int> all;
    std::vector<int> withoutLfe;
    std::vector<int> lfe;
    std::vector<int> types;
};

class StreamInfoMaskTest : public testing::TestWithParam<MaskCase>
{
};

TEST_P (StreamInfoMaskTest, ChannelHelpersFollowTheSetBits)
{
    const auto& c = GetParam();
    const auto info = withMask (c.mask);

    EXPECT_EQ (info.getNumChannels(), c.numChannels);
    EXPECT_EQ (toVector (info.getAllChannelIndices()), c.all);
    EXPECT_EQ (toVector (info.getChannelIndicesWithoutLfe()), c.withoutLfe);
    EXPECT_EQ (toVector (info.getLfeChannelIndex()), c.lfe);

    for (size_t i = 0; i < c.types.size(); ++i)
    {
        EXPECT_EQ (info.getChannelType ((int)i), c.types[i]) << "index " << i;
        EXPECT_EQ (info.isLfeChannel ((int)i), c.types[i] == 3) << "index " << i;
    }

    EXPECT_EQ (info.getChannelType ((int)c.types.size()), StreamInfo::noChannelType);
}

INSTANTIATE_TEST_SUITE_P (
    Masks,
    StreamInfoMaskTest,
    testing::Values (
        // No channel bits: one channel is reported, but there are no indices to walk.
        MaskCase{0, 1, {}, {}, {}, {}},
        MaskCase{4, 1, {0}, {0}, {}, {2}},                  // mono (centre)
        MaskCase{3, 2, {0, 1}, {0, 1}, {}, {0, 1}},         // stereo
        MaskCase{8, 1, {0}, {}, {0}, {3}},                  // LFE only
        MaskCase{11, 3, {0, 1, 2}, {0, 1}, {2}, {0, 1, 3}}, // LFE highest bit
        MaskCase{15, 4, {0, 1, 2, 3}, {0, 1, 2}, {3}, {0, 1, 2, 3}},
        MaskCase{51, 4, {0, 1, 2, 3}, {0, 1, 2, 3}, {}, {0, 1, 4, 5}}, // quad
        MaskCase{63, 6, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 4, 5}, {3}, {0, 1, 2, 3, 4, 5}},
        MaskCase{1599, 8, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 4, 5, 6, 7}, {3}, {0, 1, 2, 3, 4, 5, 9, 10}},
        // Bits above the speaker positions are not channels for any helper.
        MaskCase{0x30003, 2, {0, 1}, {0, 1}, {}, {0, 1}},
        MaskCase{0x10000, 1, {}, {}, {}, {}},
        MaskCase{-1, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}));

TEST (StreamInfoMaskInvariants, EveryMaskHasConsistentCountsAndIndices)
{
    // Every 16-bit mask plus random masks with high bits set: the count and the index lists
    // must agree, and no helper may name a channel at or beyond the count.
    std::mt19937 random (1234);
    std::vector<int> masks;

    for (int mask = 0; mask < 0x10000; ++mask)
        masks.push_back (mask);

    for (int i = 0; i < 2000; ++i)
        masks.push_back ((int)random());

    for (const auto mask : masks)
    {
        const auto info = withMask (mask);
        const auto count = info.getNumChannels();
        const auto all = toVector (info.getAllChannelIndices());
        const auto withoutLfe = toVector (info.getChannelIndicesWithoutLfe());
        const auto lfe = toVector (info.getLfeChannelIndex());
        const auto hasChannels = (mask & 0xffff) != 0;

        ASSERT_EQ ((int)all.size(), hasChannels ? count : 0) << mask;
        ASSERT_EQ (withoutLfe.size() + lfe.size(), all.size()) << mask;

        std::vector<int> merged = withoutLfe;
        merged.insert (merged.end(), lfe.begin(), lfe.end());
        std::sort (merged.begin(), merged.end());
        ASSERT_EQ (merged, all) << mask;

        for (const auto index : lfe)
            ASSERT_TRUE (info.isLfeChannel (index)) << mask;

        auto previousType = -1;

        for (int i = 0; i < (int)all.size(); ++i)
        {
            const auto type = info.getChannelType (i);
            ASSERT_GT (type, previousType) << mask;
            ASSERT_LT (type, 16) << mask;
            previousType = type;
        }

        ASSERT_EQ (info.getChannelType ((int)all.size()), StreamInfo::noChannelType) << mask;
        ASSERT_EQ (info.getChannelType (-1), StreamInfo::noChannelType) << mask;
    }
}

TEST (StreamInfoXml, RoundTripKeepsEveryFieldButTheStartPosition)
{
    StreamInfo info;
    info.sampleRate = 44100.0;
    info.maxBlockSize = 4096;
    info.lengthInSamples = (juce::int64)1 << 40; // exact as a double
    info.bitsPerSample = 24;
    info.startPosition = 777;
    info.wavMultiChannelMask = 1599;
    info.multiMonoStream = true;
    info.formatName = "WAV file";
    info.metaData.set ("bwav description", "Programme <1> & \"2\"");
    info.metaData.set ("Artist", juce::CharPointer_UTF8 ("K\xc3\xb6ln"));

    juce::XmlElement element ("StreamInfo");
    info.toXml (element);
    const auto xmlText = element.toString();
    const auto parsed = juce::parseXML (xmlText);
    ASSERT_NE (parsed, nullptr);
    const auto back = StreamInfo::fromXml (*parsed);

    EXPECT_EQ (back.sampleRate, info.sampleRate);
    EXPECT_EQ (back.maxBlockSize, info.maxBlockSize);
    EXPECT_EQ (back.lengthInSamples, info.lengthInSamples);
    EXPECT_EQ (back.bitsPerSample, info.bitsPerSample);
    EXPECT_EQ (back.startPosition, 0);
    EXPECT_EQ (back.wavMultiChannelMask, info.wavMultiChannelMask);
    EXPECT_EQ (back.multiMonoStream, info.multiMonoStream);
    EXPECT_EQ (back.formatName, info.formatName);
    EXPECT_EQ (back.metaData.size(), 2);
    EXPECT_EQ (back.metaData["BWAV DESCRIPTION"], info.metaData["bwav description"]); // keys ignore case
    EXPECT_EQ (back.metaData["artist"], info.metaData["Artist"]);
}

TEST (StreamInfoXml, MetadataIsStoredAsTheValueTreeStoredSessionsHold)
{
    // Written and read without building a tree (which would search its properties once
    // per key), in the same bytes: sessions stored before read back, and the other way.
    StreamInfo info;
    std::map<juce::String, juce::String> cues;
    for (int i = 0; i < 3000; ++i)
        cues["Cue" + juce::String (i) + "Offset"] = juce::String (i * 10);
    info.metaData.addMap (cues);
    info.metaData.set ("Artist", juce::CharPointer_UTF8 ("K\xc3\xb6ln"));

    juce::ValueTree tree ("metaData");
    for (int i = 0; i < info.metaData.size(); ++i)
        tree.setProperty (juce::Identifier (info.metaData.getAllKeys()[i]), info.metaData.getAllValues()[i], nullptr);
    juce::MemoryOutputStream treeBytes;
    tree.writeToStream (treeBytes);

    juce::XmlElement written ("StreamInfo");
    info.toXml (written);
    EXPECT_EQ (written.getStringAttribute ("metaData"), treeBytes.getMemoryBlock().toBase64Encoding());

    const auto back = StreamInfo::fromXml (written);
    ASSERT_EQ (back.metaData.size(), info.metaData.size());
    EXPECT_EQ (back.metaData["cue2999offset"], "29990");
    EXPECT_EQ (back.metaData["Artist"], info.metaData["Artist"]);
}

TEST (StreamInfoXml, ReadingToleratesMissingAndBrokenAttributes)
{
    StreamInfo empty;
    juce::XmlElement written ("StreamInfo");
    empty.toXml (written);
    EXPECT_FALSE (written.hasAttribute ("metaData")); // nothing to store

    juce::XmlElement broken ("StreamInfo");
    broken.setAttribute ("sampleRate", 48000.0);
    broken.setAttribute ("metaData", "###not base 64###");
    const auto back = StreamInfo::fromXml (broken);
    EXPECT_EQ (back.sampleRate, 48000.0);
    EXPECT_EQ (back.maxBlockSize, 0);
    EXPECT_EQ (back.lengthInSamples, 0);
    EXPECT_EQ (back.wavMultiChannelMask, 0);
    EXPECT_FALSE (back.multiMonoStream);
    EXPECT_EQ (back.metaData.size(), 0);
}

TEST (StreamInfoXml, HugeLengthsLosePrecisionAsDoubles)
{
    StreamInfo info;
    info.lengthInSamples = ((juce::int64)1 << 53) + 1; // not representable as a double
    juce::XmlElement element ("StreamInfo");
    info.toXml (element);
    const auto back = StreamInfo::fromXml (element);
    EXPECT_EQ (back.lengthInSamples, (juce::int64)1 << 53);
}

} // namespace
