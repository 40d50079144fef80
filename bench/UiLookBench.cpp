// Costs of the product look: building it (all artwork decoded, four typefaces made) and
// the stretchable artwork drawn on every paint of a button and of the table's header,
// which the job table repaints while a batch runs.
#include "ui/look/SonorellLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
juce::ScopedJuceInitialiser_GUI& juceForBenchmarks()
{
    static juce::ScopedJuceInitialiser_GUI juce;
    return juce;
}

void BM_ProductLookConstruction (benchmark::State& state)
{
    juceForBenchmarks();
    for (auto _ : state)
    {
        sonorell::SonorellLookAndFeel lookAndFeel;
        benchmark::DoNotOptimize (&lookAndFeel);
    }
}
BENCHMARK (BM_ProductLookConstruction)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void BM_ButtonBackground100x17 (benchmark::State& state)
{
    juceForBenchmarks();
    sonorell::SonorellLookAndFeel lookAndFeel;
    juce::TextButton button ("Apply");
    button.setSize (100, 17);
    juce::Image image (juce::Image::ARGB, 100, 17, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g, button, {}, false, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_ButtonBackground100x17)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);

void BM_TableHeaderStrip1200 (benchmark::State& state)
{
    juceForBenchmarks();
    sonorell::SonorellLookAndFeel lookAndFeel;
    juce::Image image (juce::Image::ARGB, 1200, 36, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        lookAndFeel.drawTableHeaderStrip (g, 0, 0, 1200, 36);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_TableHeaderStrip1200)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
} // namespace
