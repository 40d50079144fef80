#include "engine/formats/riff/CheckedAiffAudioFormat.h"

#include "engine/formats/riff/ContainerLayout.h"

juce::AudioFormatReader* CheckedAiffAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return ContainerLayout::openReader (
        sourceStream, deleteStreamIfOpeningFails, ContainerLayout::Kind::aiff,
        [this] (juce::InputStream* checked)
        { return juce::AiffAudioFormat::createReaderFor (checked, false); },
        isReadable);
}

juce::MemoryMappedAudioFormatReader* CheckedAiffAudioFormat::createMemoryMappedReader (juce::FileInputStream* stream)
{
    delete stream; // JUCE's readers take the stream they are given
    return nullptr;
}

bool CheckedAiffAudioFormat::isReadable (const juce::AudioFormatReader& reader)
{
    constexpr unsigned int maxChannels = 64; // 64 x 32 bits stays far inside the buffer
    const auto bits = reader.bitsPerSample;
    return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && reader.numChannels >= 1 && reader.numChannels <= maxChannels && reader.lengthInSamples >= 0; // read as a signed 32-bit count
}
