#include "WrittenOutput.h"

#include "engine/files/AudioFileTarget.h"

#include <gtest/gtest.h>

namespace fuzz
{
void expectOutputHoldsNoMoreThanTheInput (const StreamInfo& info, juce::int64 inputBytes, const juce::File& outputFile)
{
    constexpr int numFrames = 1000;
    AudioFileTarget target (outputFile.getFullPathName(), info);

    if (target.openWriter().wasOk())
    {
        const int numChannels = target.getNumChannels();
        juce::AudioBuffer<float> silence (numChannels, numFrames);
        silence.clear();
        EXPECT_TRUE (target.write (silence.getArrayOfReadPointers(), numFrames).wasOk());
        EXPECT_TRUE (target.closeWriter().wasOk());

        // An AIFF marker of 8 bytes becomes a cue point of 24 and a label of about 14 in WAV.
        const juce::int64 allowedBytes = 4096 + (juce::int64)numFrames * numChannels * 4 + 8 * inputBytes;
        EXPECT_LE (outputFile.getSize(), allowedBytes) << "metadata keys: " << info.metaData.size();
    }

    outputFile.deleteFile();
}
} // namespace fuzz
