// Probes ten-minute files (48 kHz stereo) of every compressed format and of WAV, as the
// import does for every file the user adds. The probe reads headers only, so its time
// must not grow with the length of the file.
#include "engine/io/FileProbe.h"
#include "tests/engine/support/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
constexpr int sampleRate = 48000;
constexpr int tenMinutes = 600 * sampleRate;

struct BenchFile
{
    fixtures::TempFolder folder;
    juce::File file;
};

/** Writes each ten-minute fixture once per run. */
const juce::File& tenMinuteFile (const juce::String& name)
{
    static std::map<juce::String, std::unique_ptr<BenchFile>> files;
    auto& entry = files[name];

    if (entry == nullptr)
    {
        entry = std::make_unique<BenchFile>();
        entry->file = entry->folder.file (name);

        if (name.endsWith (".wav"))
        {
            juce::WavAudioFormat wav;
            fixtures::writeWithJuce (wav, entry->file, sampleRate, juce::AudioChannelSet::stereo(), 24, tenMinutes);
        }
        else if (name.endsWith (".flac"))
        {
            juce::FlacAudioFormat flac;
            fixtures::writeWithJuce (flac, entry->file, sampleRate, juce::AudioChannelSet::stereo(), 24, tenMinutes);
        }
        else if (name.endsWith (".ogg"))
        {
            juce::OggVorbisAudioFormat ogg;
            fixtures::writeWithJuce (ogg, entry->file, sampleRate, juce::AudioChannelSet::stereo(), 16, tenMinutes, 5);
        }
        else
        {
            fixtures::encodeWithFfmpeg (entry->file, 2, sampleRate, tenMinutes, {"-c:a", "libmp3lame", "-b:a", "192k"});
        }
    }

    return entry->file;
}

void probe (benchmark::State& state, const char* name)
{
    const auto& file = tenMinuteFile (name);

    for (auto _ : state)
    {
        auto result = probeAudioFile (file);

        if (result.failed())
        {
            state.SkipWithError ("the fixture could not be probed");
            return;
        }

        benchmark::DoNotOptimize (result.info.lengthInSamples);
    }
}
} // namespace

BENCHMARK_CAPTURE (probe, wav_10min, "ten.wav")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (probe, flac_10min, "ten.flac")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (probe, ogg_10min, "ten.ogg")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (probe, mp3_10min, "ten.mp3")->Unit (benchmark::kMillisecond);
