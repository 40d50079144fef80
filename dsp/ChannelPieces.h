#pragma once

#include <algorithm>

namespace qMetering
{
/** Most channels a meter takes; callers keep their piece pointers in an array this long. */
constexpr int maxPieceChannels = 64;

/** Walks planar channels in consecutive pieces of at most pieceSize frames, so that a
    meter whose buffers hold pieceSize frames can take calls of any length. For each
    piece it points pieces[ch] at channels[ch] + offset (no copy) and calls
    processPiece (pieces, numFramesInPiece).
    pieces must hold numChannels pointers; numChannels is at most maxPieceChannels.
    Nothing happens for numFrames <= 0 or pieceSize <= 0. Allocation-free. */
template <typename Sample, typename ProcessPiece>
void forEachPiece (Sample* const* channels, Sample** pieces, int numChannels, int numFrames, int pieceSize,
                   ProcessPiece&& processPiece) noexcept
{
    if (pieceSize <= 0)
        return;

    for (int done = 0; done < numFrames; done += pieceSize)
    {
        const int count = std::min (pieceSize, numFrames - done);

        for (int ch = 0; ch < numChannels; ++ch)
            pieces[ch] = channels[ch] + done;

        processPiece (pieces, count);
    }
}
} // namespace qMetering
