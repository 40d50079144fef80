#include "engine/chain/ChannelMap.h"

#include <utility>

namespace
{
template <int... Sizes>
std::unique_ptr<ChannelMapBase> makeOfSize (int size, int frontCount, int lfeCount, std::integer_sequence<int, Sizes...>)
{
    std::unique_ptr<ChannelMapBase> result;
    ((size == Sizes + 1 ? (void)(result = std::make_unique<ChannelMap<Sizes + 1>> (frontCount, lfeCount)) : (void)0), ...);
    return result;
}
} // namespace

std::unique_ptr<ChannelMapBase> makeChannelMap (int frontCount, int surroundCount, int lfeCount)
{
    if (frontCount < 0 || surroundCount < 0 || lfeCount < 0 || lfeCount > 1)
        return nullptr;

    const int size = frontCount + surroundCount + lfeCount;

    if (size < 1 || size > 14)
        return nullptr;

    return makeOfSize (size, frontCount, lfeCount, std::make_integer_sequence<int, 14>{});
}

std::unique_ptr<ChannelMapBase> makeChannelMapForStream (const StreamInfo& info)
{
    const int numChannels = info.getNumChannels();
    const auto lfeIndex = info.getLfeChannelIndex();

    if (lfeIndex.isEmpty())
        return makeChannelMap (numChannels, 0, 0);

    const int frontCount = lfeIndex.getFirst();
    return makeChannelMap (frontCount, numChannels - frontCount - 1, 1);
}
