#include "engine/files/AudioFormats.h"

#include "engine/files/FFmpegAudioFormat.h"

std::unique_ptr<juce::AudioFormatManager> createAudioFormatManager()
{
    auto manager = std::make_unique<juce::AudioFormatManager>();
    manager->registerBasicFormats();
    manager->registerFormat (new FFmpegAudioFormat(), false);
    return manager;
}
