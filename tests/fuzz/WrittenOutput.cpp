#include "WrittenOutput.h"

#include "engine/formats/AudioFormats.h"
#include "engine/formats/riff/ContainerLayout.h"
#include "engine/io/AudioFileTarget.h"
#include "engine/io/TrackedFileInputStream.h"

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

namespace
{
    /** The bytes of audio the first data or SSND chunk of a RIFF or FORM file states (an SSND
        chunk's offset and block size fields not counted); -1 when there is none. */
    juce::int64 statedAudioBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const auto* bytes = static_cast<const char*> (block.getData());
        const auto size = (juce::int64)block.getSize();
        const bool aiff = size >= 4 && std::memcmp (bytes, "FORM", 4) == 0;

        for (juce::int64 pos = 12; pos + 8 <= size;)
        {
            const auto chunkBytes = (juce::int64) (aiff ? juce::ByteOrder::bigEndianInt (bytes + pos + 4)
                                                        : juce::ByteOrder::littleEndianInt (bytes + pos + 4));

            if (std::memcmp (bytes + pos, aiff ? "SSND" : "data", 4) == 0)
                return aiff ? chunkBytes - 8 : chunkBytes;

            pos += 8 + chunkBytes + (chunkBytes & 1);
        }

        return -1;
    }
} // namespace

void expectRepairedCopyIsWellFormed (const juce::File& input, const juce::File& copyFile)
{
    const auto layout = ContainerLayout::readFile (input);

    if (!layout.has_value() || layout->getResult().failed() || layout->getDamage().isEmpty())
        return;

    TrackedFileInputStream source (input);
    ASSERT_TRUE (source.openedOk());
    ASSERT_TRUE (layout->writeCheckedCopy (source, input, copyFile).wasOk());
    EXPECT_EQ (copyFile.getSize(), layout->getCheckedLength());
    // Every chunk of the copy has an even length; an input of odd length cut inside its
    // audio lacks the pad byte that its copy adds.
    EXPECT_LE (copyFile.getSize(), input.getSize() + (input.getSize() & 1));

    const auto copy = ContainerLayout::readFile (copyFile);
    ASSERT_TRUE (copy.has_value() && copy->getResult().wasOk());
    EXPECT_EQ (copy->getDamage(), "") << "input damage: " << layout->getDamage();
    EXPECT_EQ (copy->getCheckedLength(), copyFile.getSize()) << "the copy is not its own checked file";

    // Whole frames, as many as the input reads as, and an audio chunk that holds them alone.
    const auto formats = createAudioFormatManager(); // the program's readers, through the checked view
    const std::unique_ptr<juce::AudioFormatReader> inputReader (formats->createReaderFor (input));
    const std::unique_ptr<juce::AudioFormatReader> copyReader (formats->createReaderFor (copyFile));
    ASSERT_TRUE (inputReader != nullptr && copyReader != nullptr);
    EXPECT_EQ (copyReader->lengthInSamples, inputReader->lengthInSamples);
    const auto frameBytes = (juce::int64) (copyReader->numChannels * copyReader->bitsPerSample / 8);
    EXPECT_EQ (statedAudioBytes (copyFile), copyReader->lengthInSamples * frameBytes);

    copyFile.deleteFile();
}
} // namespace fuzz
