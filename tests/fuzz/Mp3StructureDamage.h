#pragma once

#include "Mutator.h"

#include <juce_core/juce_core.h>

namespace fuzz
{
/** Damage that knows how an MP3 file is built, so that it reaches the parser's and the
    decoder's deeper paths: frame header fields (version, layer, bit rate, sample rate,
    padding, channel mode) changed in one frame or a run of them, runs of garbage, zeros,
    0xFF bytes or false frame syncs inserted or written over frames, frames of other rates
    and channel counts spliced in, frames dropped, repeated, swapped or cut, the Xing/LAME
    frame's counts, delay and padding and the ID3v2 size set to extreme values, and trailing
    ID3v1, APEv2 and ID3v2 tags of any claimed size appended.

    The frames of other layouts are encoded once, by the ffmpeg tool, on first use.
    Every case is a pure function of the mutator's seed and the seed file's bytes.
    Thread: any. */
juce::MemoryBlock damageMp3Structure (const juce::MemoryBlock& seed, Mutator& mutator);
} // namespace fuzz
