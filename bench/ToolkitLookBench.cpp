// Start-up and repaint costs of the toolkit's look: building the base look-and-feel
// (five embedded typefaces, four icons, the logo and the version line) and painting the
// drop shadow of a panel, which happens on every resize.
#include "toolkit/components/DropShadowFX.h"
#include "toolkit/look/qrxLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
juce::ScopedJuceInitialiser_GUI& juceForBenchmarks()
{
    static juce::ScopedJuceInitialiser_GUI juce;
    return juce;
}

/** The first construction in this process: it alone pays JUCE's one-time font set-up. */
void BM_LookAndFeelFirstConstruction (benchmark::State& state)
{
    juceForBenchmarks();
    static double firstMs = -1.0;
    if (firstMs < 0.0)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            quorix::qrxLookAndFeel lookAndFeel;
        }
        firstMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (firstMs);
    state.counters["first_ms"] = firstMs;
}
BENCHMARK (BM_LookAndFeelFirstConstruction)->Iterations (1);

void BM_LookAndFeelConstruction (benchmark::State& state)
{
    juceForBenchmarks();
    for (auto _ : state)
    {
        quorix::qrxLookAndFeel lookAndFeel;
        benchmark::DoNotOptimize (&lookAndFeel);
    }
}
BENCHMARK (BM_LookAndFeelConstruction)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void BM_PanelShadowPaint (benchmark::State& state)
{
    juceForBenchmarks();
    juce::Component panel;
    panel.setSize (300, 300);
    quorix::DropShadowFX::ShadowWindow window (panel, juce::DropShadow (juce::Colour (0x90000000), 4, {}), 40, 40);
    window.setSize (380, 380);
    juce::Image image (juce::Image::ARGB, 380, 380, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        window.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_PanelShadowPaint)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
} // namespace
