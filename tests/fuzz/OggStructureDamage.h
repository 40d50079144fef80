#pragma once

#include "Mutator.h"

#include <juce_core/juce_core.h>

namespace fuzz
{
/** Damage that knows how an Ogg Vorbis file is built, so that it gets past the page layer
    to the demuxer's and the decoder's deeper paths: the file is first made a chain (links of
    other channel counts and rates after it, sometimes under the same serial number), or a
    chain of one layout as `cat` makes it (links of many pages or of one audio page, now and
    then left undamaged), or multiplexed with another logical stream, or left alone; then
    page fields (header type,
    granule position, serial and sequence numbers, segment table) are set to odd or extreme
    values, pages dropped, repeated, swapped or cut, bytes of the Vorbis identification and
    setup headers and of audio packets changed. Page checksums are computed again (now and
    then one is left stale), so that the damage reaches the decoder.

    Besides the seed, streams of several layouts in many small pages or in one audio page
    are used (as the stream to damage and as links); the ffmpeg tool encodes them once, on
    first use.
    Every case is a pure function of the mutator's seed and the seed file's bytes.
    Thread: any. */
juce::MemoryBlock damageOggStructure (const juce::MemoryBlock& seed, Mutator& mutator);

/** The Ogg file with every page of one logical stream: encoders choose serial numbers at
    random, so the seed files are given fixed ones and a case reproduces from its number. */
juce::MemoryBlock withFixedOggSerials (const juce::MemoryBlock& oggFile);
} // namespace fuzz
