#include "engine/formats/AudioFormats.h"

#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/flac/FlacInitInterposer.h"
#include "engine/formats/flac/FlacStreamInfo.h"
#include "engine/formats/riff/CheckedAiffAudioFormat.h"
#include "engine/formats/riff/CheckedWavAudioFormat.h"

std::unique_ptr<juce::AudioFormatManager> createAudioFormatManager()
{
    // JUCE's basic formats for Linux, in the order registerBasicFormats() uses, with the
    // WAV and AIFF readers checked; JUCE's FLAC reader decodes through the frame check.
    // Ogg Vorbis is read through FFmpeg: JUCE's reader copies past its buffers when a
    // chained file's links differ, and divides by zero on a damaged setup header.
    [[maybe_unused]] static const bool flacChecked = flacInitIsInterposed();
    auto manager = std::make_unique<juce::AudioFormatManager>();
    manager->registerFormat (new CheckedWavAudioFormat(), true);
    manager->registerFormat (new CheckedAiffAudioFormat(), false);
    manager->registerFormat (new juce::FlacAudioFormat(), false);
    manager->registerFormat (new CompressedAudioFormat (CompressedAudioFormat::Kind::oggVorbis), false);
    manager->registerFormat (new CompressedAudioFormat(), false);
    return manager;
}

bool announcesExactLength (const juce::File& file)
{
    return file.hasFileExtension ("flac");
}

juce::int64 announcedExactFrames (const juce::File& file)
{
    const auto info = FlacStreamInfo::readFile (file);
    return info.has_value() ? (juce::int64)info->totalFrames : 0;
}
