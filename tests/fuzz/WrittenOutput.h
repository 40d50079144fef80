#pragma once

#include "engine/chain/StreamInfo.h"

#include <juce_core/juce_core.h>

namespace fuzz
{
/** Writes a few frames of the stream with its metadata as a job writes its output
    (AudioFileTarget), then expects the file to hold no more than those frames and what
    the input's metadata becomes in WAV (a few times the input's bytes at most): a count the
    input states but does not hold must not make the writer invent entries. The file is
    deleted afterwards. Nothing is checked when the writer refuses the stream. */
void expectOutputHoldsNoMoreThanTheInput (const StreamInfo& info, juce::int64 inputBytes, const juce::File& outputFile);

/** For a WAV or AIFF input whose header and data disagree, writes the well-formed file a
    job writes in place of a copy (ContainerLayout::writeCheckedCopy), then expects it to be
    no larger than the input (but for a pad byte the input lacks), to read back without damage as exactly its own checked file
    (every size and count agrees with its bytes), and to hold as many frames as the input
    reads as. The file is deleted afterwards. Nothing is checked for other inputs. */
void expectRepairedCopyIsWellFormed (const juce::File& input, const juce::File& copyFile);
} // namespace fuzz
