#pragma once

#include "Mutator.h"
#include "SeedFiles.h"

#include <juce_core/juce_core.h>

namespace fuzz
{
/** Whether damageChunkStructure takes the format's files: WAV, BWF (also turned into RF64)
    and AIFF. */
bool hasChunkStructure (const InputFormat& format);

/** Damage that knows the chunk structure of a WAV, BWF, RF64 or AIFF file. The seed's
    format and audio chunks are taken, metadata chunks are added around them (bext, iXML,
    axml, LIST INFO and adtl, cue, smpl, inst, acid, Trkn, JUNK; FVER, MARK, COMT, INST,
    basc, cate, NAME, ANNO), a WAV file may take the RF64 form with a ds64 chunk, and then
    one to three of these are damaged: a chunk's id; a chunk's size (0, odd, past the end,
    2^31, 2^32 - 1 ...); a count inside a chunk (cue points, smpl loops, MARK and COMT
    entries, adtl and INFO entry sizes); a metadata text (cut inside a UTF-8 sequence,
    without its end, not UTF-8, an XML DTD or deep nesting); a field of the format chunk; the
    data chunk removed, repeated or moved before the format; a ds64 field; the file cut at
    or near a chunk boundary. Every choice comes from the mutator, so a case is reproduced
    from its seed.
    @returns the damaged file; empty for a format without chunk structure or a seed whose
             format and audio chunks cannot be found. */
juce::MemoryBlock damageChunkStructure (const InputFormat& format, const juce::MemoryBlock& seed, Mutator& mutator);
} // namespace fuzz
