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
} // namespace fuzz
