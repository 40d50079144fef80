// Channel maps that move the LFE last, and the channel-group counts of StreamInfo.

#include "engine/chain/ChannelMap.h"
#include "engine/chain/StreamInfo.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace
{
std::vector<int> mapOf (const ChannelMapBase& map)
{
    std::vector<int> v;
    for (int i = 0; i < map.getSize(); ++i)
        v.push_back (map.get (i));
    return v;
}

TEST (ChannelMap, CountsBuildTheLfeLastMap)
{
    auto map = makeChannelMap (3, 2, 1);
    ASSERT_NE (map, nullptr);
    EXPECT_EQ (mapOf (*map), (std::vector<int>{0, 1, 2, 5, 3, 4}));
    EXPECT_EQ (map->getDirection(), 0);

    // L R C LFE Ls Rs becomes L R C Ls Rs LFE.
    int values[] = {10, 11, 12, 13, 14, 15};
    map->applyInPlace (values);
    EXPECT_EQ (std::vector<int> (values, values + 6), (std::vector<int>{10, 11, 12, 14, 15, 13}));
}

TEST (ChannelMap, WithoutLfeIsTheIdentityAndItsInverseIsFlagged)
{
    auto map = makeChannelMap (4, 1, 0);
    ASSERT_NE (map, nullptr);
    EXPECT_EQ (mapOf (*map), (std::vector<int>{0, 1, 2, 3, 4}));
    auto inverse = map->inverse();
    EXPECT_EQ (mapOf (*inverse), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ (inverse->getDirection(), 1);
    EXPECT_EQ (inverse->inverse()->getDirection(), 0);
}

// A map and then its inverse restore any order, for every size and LFE position.
TEST (ChannelMap, InverseRestoresTheOrder)
{
    std::mt19937 random (21u);

    for (int front = 0; front <= 13; ++front)
    {
        for (int surround = 0; front + surround + 1 <= 14; ++surround)
        {
            auto map = makeChannelMap (front, surround, 1);
            ASSERT_NE (map, nullptr);
            const int n = map->getSize();
            std::vector<int> values (static_cast<std::size_t> (n)), original;
            std::iota (values.begin(), values.end(), 100);
            std::shuffle (values.begin(), values.end(), random);
            original = values;

            map->applyInPlace (values.data());
            EXPECT_EQ (values[static_cast<std::size_t> (n - 1)], original[static_cast<std::size_t> (front)]) << "LFE last";
            map->inverse()->applyInPlace (values.data());
            EXPECT_EQ (values, original) << front << " front, " << surround << " surround";
        }
    }
}

TEST (ChannelMap, RefusesCountsWithoutAPermutation)
{
    struct Case
    {
        int front, surround, lfe;
    };
    for (const auto c : {Case{10, 4, 1}, Case{0, 0, 0}, Case{-1, 3, 1}, Case{3, -1, 1}, Case{3, 2, -1}, Case{3, 1, 2}})
        EXPECT_EQ (makeChannelMap (c.front, c.surround, c.lfe), nullptr) << c.front << " " << c.surround << " " << c.lfe;
}

// The stream's map has exactly its channel count and puts its LFE last; values written
// behind the stream's channels are never touched.
TEST (ChannelMap, StreamMapsPutTheLfeLast)
{
    struct Case
    {
        int mask;
        int numChannels;
        int lfeIndex; // -1 without LFE
    };

    for (const auto c : {Case{63, 6, 3}, Case{0x60F, 6, 3}, Case{0xFF, 8, 3}, Case{0x8033, 5, -1}, Case{0x3, 2, -1}, Case{0x8, 1, 0}})
    {
        StreamInfo info;
        info.wavMultiChannelMask = c.mask;
        auto map = makeChannelMapForStream (info);
        ASSERT_NE (map, nullptr) << c.mask;
        EXPECT_EQ (map->getSize(), c.numChannels) << c.mask;

        std::vector<int> src (static_cast<std::size_t> (c.numChannels) + 4, -1), dst (src.size(), -7);
        std::iota (src.begin(), src.begin() + c.numChannels, 0);
        map->remap (src.data(), dst.data());

        for (std::size_t i = static_cast<std::size_t> (c.numChannels); i < dst.size(); ++i)
            EXPECT_EQ (dst[i], -7) << "sentinel behind the channels, mask " << c.mask;

        if (c.lfeIndex < 0)
        {
            EXPECT_EQ (mapOf (*map), std::vector<int> (src.begin(), src.begin() + c.numChannels)) << "identity, mask " << c.mask;
        }
        else
        {
            EXPECT_EQ (dst[static_cast<std::size_t> (c.numChannels - 1)], c.lfeIndex) << "LFE last, mask " << c.mask;
            std::vector<int> others (dst.begin(), dst.begin() + c.numChannels - 1), expected;
            for (int i = 0; i < c.numChannels; ++i)
                if (i != c.lfeIndex)
                    expected.push_back (i);
            EXPECT_EQ (others, expected) << "others keep their order, mask " << c.mask;
        }
    }
}

TEST (StreamInfo, ChannelGroupCountsAndMasks)
{
    struct Case
    {
        int mask;
        bool lfe;
        int side, rear, top;
    };
    const Case cases[] = {
        {0x3F, true, 0, 2, 0},     // 5.1 with back channels
        {0x60F, true, 2, 0, 0},    // 5.1 with side channels
        {0x63F, true, 2, 2, 0},    // 7.1
        {0x3, false, 0, 0, 0},     // stereo
        {0xF800, false, 0, 1, 5},  // the top bits: bit 15 counts as rear and as top
        {0x30000, false, 0, 0, 0}, // bits 16 and 17 describe no channel
    };
    for (const auto& c : cases)
    {
        StreamInfo info;
        info.wavMultiChannelMask = c.mask;
        EXPECT_EQ (info.hasLfe(), c.lfe) << c.mask;
        EXPECT_EQ (info.countSideChannels(), c.side) << c.mask;
        EXPECT_EQ (info.countRearChannels(), c.rear) << c.mask;
        EXPECT_EQ (info.countTopChannels(), c.top) << c.mask;
    }

    EXPECT_EQ (StreamInfo::sideChannelMask(), 1536);
    EXPECT_EQ (StreamInfo::rearChannelMask(), 229680);
    EXPECT_EQ (StreamInfo::topChannelMask(), 260096);
}
} // namespace
