/*
 * Opens WAV streams by having ContainerLayout check the chunks first, then JUCE's own reader parse
 * the checked stream; hasReadableFrames decides whether that reader is kept.
 */
#include "engine/formats/riff/CheckedWavAudioFormat.h"

#include "engine/formats/riff/ContainerLayout.h"

juce::AudioFormatReader* CheckedWavAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    // The inner call passes false because openReader still owns the checked stream and deletes it
    // when opening fails.
    return ContainerLayout::openReader (
        sourceStream, deleteStreamIfOpeningFails, ContainerLayout::Kind::wav,
        [this] (juce::InputStream* checked)
        { return juce::WavAudioFormat::createReaderFor (checked, false); },
        hasReadableFrames);
}

juce::MemoryMappedAudioFormatReader* CheckedWavAudioFormat::createMemoryMappedReader (juce::FileInputStream* stream)
{
    delete stream; // JUCE's readers take the stream they are given
    return nullptr;
}

bool CheckedWavAudioFormat::hasReadableFrames (const juce::AudioFormatReader& reader)
{
    constexpr juce::int64 maxFrameBytes = 5760;
    const auto frameBits = (juce::int64)reader.numChannels * (juce::int64)reader.bitsPerSample;
    // The limit is 5760 x 8 = 46080 bits: 1440 channels of 32 bits pass, 1441 do not.
    return reader.numChannels >= 1 && reader.bitsPerSample >= 1 && frameBits <= maxFrameBytes * 8 && reader.lengthInSamples >= 0;
}
