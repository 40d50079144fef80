// Reads whole files through AudioFileSource in 4096-frame blocks, as the workers do.
// Counter "realtime": seconds of audio read per second of processing (on one core, from
// the page cache after the first iteration).
#include "engine/io/AudioFileSource.h"
#include "engine/io/FileProbe.h"
#include "tests/engine/support/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
constexpr int blockFrames = 4096;

struct BenchFile
{
    fixtures::TempFolder folder;
    juce::File file;
};

/** Writes each fixture once per run: seconds of the test signal at 48 kHz stereo. */
const juce::File& fixtureFile (const juce::String& name, int seconds)
{
    static std::map<juce::String, std::unique_ptr<BenchFile>> files;
    auto& entry = files[name];
    if (entry == nullptr)
    {
        entry = std::make_unique<BenchFile>();
        entry->file = entry->folder.file (name);
        const int frames = seconds * 48000;
        if (name.endsWith (".wav"))
        {
            juce::WavAudioFormat wav;
            fixtures::writeWithJuce (wav, entry->file, 48000.0, juce::AudioChannelSet::stereo(), 24, frames);
        }
        else if (name.endsWith (".flac"))
        {
            juce::FlacAudioFormat flac;
            fixtures::writeWithJuce (flac, entry->file, 48000.0, juce::AudioChannelSet::stereo(), 24, frames);
        }
        else
        {
            fixtures::encodeWithFfmpeg (entry->file, 2, 48000, frames, {"-c:a", "libmp3lame", "-b:a", "192k"});
        }
    }
    return entry->file;
}

void readWholeFile (benchmark::State& state, const juce::String& name, int seconds)
{
    const auto& file = fixtureFile (name, seconds);
    auto probe = probeAudioFile (file);
    if (probe.failed())
    {
        state.SkipWithError ("fixture could not be probed");
        return;
    }

    auto info = probe.info;
    auto source = makeAudioFileSource();
    source->setReader (std::move (probe.reader));
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::int64 frames = 0;

    for (auto _ : state)
    {
        info.startPosition = 0;
        source->prepare (info);
        while (source->hasMoreData())
        {
            juce::AudioSourceChannelInfo block (&buffer, 0, blockFrames);
            source->produceBlock (block);
            frames += block.numSamples;
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter ((double)frames / 48000.0, benchmark::Counter::kIsRate);
}

void BM_Wav24Stereo10Minutes (benchmark::State& state) { readWholeFile (state, "long.wav", 600); }
void BM_Flac24Stereo60Seconds (benchmark::State& state) { readWholeFile (state, "long.flac", 60); }
void BM_Mp3Stereo60Seconds (benchmark::State& state) { readWholeFile (state, "long.mp3", 60); }
} // namespace

BENCHMARK (BM_Wav24Stereo10Minutes)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_Flac24Stereo60Seconds)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Mp3Stereo60Seconds)->Unit (benchmark::kMillisecond);
