/*
 * Writes one 16-bit WAV per layout into a temporary folder, builds a single ffmpeg command over
 * them all, then loads the outputs into memory. The loop index ties each source, its stream
 * mapping and its output together.
 */
#include "EncodedLayouts.h"

#include "tests/engine/support/AudioFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace fuzz
{
std::vector<juce::MemoryBlock> encodeLayouts (const std::vector<Layout>& layouts, double seconds,
                                              const juce::StringArray& codecArguments, const juce::String& extension)
{
    fixtures::TempFolder temp;
    juce::StringArray command{"ffmpeg", "-v", "error", "-y"};
    juce::StringArray outputs;

    for (size_t i = 0; i < layouts.size(); ++i)
    {
        const auto& layout = layouts[i];
        const auto source = temp.file ("source" + juce::String ((int)i) + ".wav");
        juce::WavAudioFormat wav;

        // The length is truncated to whole samples: 0.25 seconds at 11025 Hz gives 2756.
        if (!fixtures::writeWithJuce (wav, source, layout.sampleRate, juce::AudioChannelSet::canonicalChannelSet (layout.numChannels),
                                      16, (int)(seconds * layout.sampleRate)))
            return {};

        command.addArray ({"-i", source.getFullPathName()});
    }

    // A second loop, since ffmpeg expects every input before the first output.
    for (size_t i = 0; i < layouts.size(); ++i)
    {
        outputs.add (temp.file ("encoded" + juce::String ((int)i) + extension).getFullPathName());
        // Without a mapping, ffmpeg would choose a stream from among all inputs for each output.
        command.addArray ({"-map", juce::String ((int)i) + ":a"});
        // Repeated because ffmpeg's output options apply only to the next output file.
        command.addArray (codecArguments);
        command.add (outputs[(int)i]);
    }

    std::vector<juce::MemoryBlock> encoded;

    if (!fixtures::runTool (command))
        return {};

    for (const auto& output : outputs)
    {
        juce::MemoryBlock bytes;
        // One unreadable output discards them all, so a non-empty result never has shifted
        // indices.
        if (!juce::File (output).loadFileAsData (bytes))
            return {};
        encoded.push_back (bytes);
    }

    return encoded;
}
} // namespace fuzz
