#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace fuzz
{
/** A channel count and sample rate to encode. */
struct Layout
{
    int numChannels;
    int sampleRate;
};

/** The test signal in each layout, seconds long, encoded by one run of the ffmpeg tool with
    the codec arguments into files of the extension; the files' bytes in the layouts'
    order, or none when the tool fails. One run, not one per layout: starting the tool
    costs more than encoding a fraction of a second. Thread: any. */
std::vector<juce::MemoryBlock> encodeLayouts (const std::vector<Layout>& layouts, double seconds,
                                              const juce::StringArray& codecArguments, const juce::String& extension);
} // namespace fuzz
