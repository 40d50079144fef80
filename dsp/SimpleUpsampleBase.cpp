#include "dsp/SimpleUpsampleBase.h"

#include "dsp/Qrxf.h"
#include "dsp/SimpleUpsampleTables.h"

#include <climits>

namespace
{
// Room after the block: the last taps - 1 samples plus what flush() reads (48 covers both filters).
constexpr int historyReserve = 48;

bool blockSizeFits (int maxBlockSize, int factor) noexcept
{
    return maxBlockSize >= 1 && maxBlockSize <= (INT_MAX - historyReserve) / factor;
}
} // namespace

SimpleUpsampleBase::SimpleUpsampleBase()
{
    qrxfInit (-1);
}

void SimpleUpsampleBase::clear() noexcept
{
    history.release();
    numChannels = 0;
    maxBlockSize = 0;
    fill = 0;
}

int SimpleUpsampleBase::setup (int numChannelsToUse, int maxBlockSizeToUse, int factor)
{
    clear();

    if (qrxf::upsampling::tapsPerPhaseFor (factor) == 0 || numChannelsToUse < 1 || !blockSizeFits (maxBlockSizeToUse, factor))
        return -1;

    history.allocate (numChannelsToUse, maxBlockSizeToUse + historyReserve, true);
    filter.load (factor);
    numChannels = numChannelsToUse;
    maxBlockSize = maxBlockSizeToUse;
    return 0;
}

int SimpleUpsampleBase::setFactor (int factor)
{
    if (numChannels > 0 && !blockSizeFits (maxBlockSize, factor))
        return -1;

    return filter.load (factor);
}

void SimpleUpsampleBase::reset() noexcept
{
    for (int c = 0; c < numChannels; ++c)
        history.clearChannelRange (c, 0, history.getNumFrames());

    fill = 0;
}
