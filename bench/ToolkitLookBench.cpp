// Start-up and repaint costs of the toolkit's look: building the base look-and-feel
// (five embedded typefaces, four icons, the logo and the version line), painting the
// drop shadow of a panel, which happens on every resize, and the lines whose characters
// Roboto lacks: asking fontconfig for the fallback fonts once, laying a file name out,
// drawing it against JUCE's own single-line drawing.
#include "toolkit/components/DropShadowFX.h"
#include "toolkit/look/FallbackFonts.h"
#include "toolkit/look/FallbackText.h"
#include "toolkit/look/RobotoTypefaceLookAndFeel.h"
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

/** The embedded Roboto as the default look while it lives, as the program's looks install it. */
struct ScopedRoboto
{
    ScopedRoboto()
    {
        juceForBenchmarks();
        static quorix::RobotoTypefaceLookAndFeel look (false);
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        juce::Typeface::clearTypefaceCache();
    }

    ~ScopedRoboto()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }
};

/** The first request in this process: fontconfig's sorted list, turned into ranges. */
void BM_FallbackFontsFirstBuild (benchmark::State& state)
{
    const ScopedRoboto roboto;
    static double firstMs = -1.0;
    static size_t numFonts = 0;
    if (firstMs < 0.0)
    {
        const auto start = std::chrono::steady_clock::now();
        numFonts = (size_t)quorix::FallbackFonts::getInstance().getFamilies().size();
        firstMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (firstMs);
    state.counters["first_ms"] = firstMs;
    state.counters["fonts"] = (double)numFonts;
}
BENCHMARK (BM_FallbackFontsFirstBuild)->Iterations (1);

const juce::String latinName ("Interview_Take_12_final_mix_48k.wav");
const juce::String japaneseName (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae"
                                                         "\xe3\x82\xa4\xe3\x83\xb3\xe3\x82\xbf\xe3\x83\x93"
                                                         "\xe3\x83\xa5\xe3\x83\xbc_12.wav")); // 日本語のインタビュー_12.wav

/** Laying one name out (what the table does once per name it shows). */
void BM_FallbackTextLayout (benchmark::State& state)
{
    const ScopedRoboto roboto;
    quorix::FallbackFonts::getInstance();
    const auto& name = state.range (0) != 0 ? japaneseName : latinName;
    const juce::Font font ("Roboto", "Light", 15.0f);

    for (auto _ : state)
    {
        quorix::FallbackText text (name, font);
        benchmark::DoNotOptimize (text.getWidth());
    }
    state.SetLabel (state.range (0) != 0 ? "Japanese" : "Latin");
}
BENCHMARK (BM_FallbackTextLayout)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

/** Drawing a laid-out name (every paint of a row) against juce::Graphics::drawSingleLineText. */
void BM_FileNameDraw (benchmark::State& state)
{
    const ScopedRoboto roboto;
    quorix::FallbackFonts::getInstance();
    const auto& name = state.range (1) != 0 ? japaneseName : latinName;
    const juce::Font font ("Roboto", "Light", 15.0f);
    const quorix::FallbackText text (name, font);
    juce::Image image (juce::Image::RGB, 400, 24, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);

    for (auto _ : state)
    {
        if (state.range (0) != 0)
            text.draw (g, 2.0f, 18.0f);
        else
        {
            g.setFont (font);
            g.drawSingleLineText (name, 2, 18);
        }
        benchmark::ClobberMemory();
    }
    const auto label = juce::String (state.range (0) != 0 ? "FallbackText" : "drawSingleLineText") + ", " + (state.range (1) != 0 ? "Japanese" : "Latin");
    state.SetLabel (label.toRawUTF8());
}
BENCHMARK (BM_FileNameDraw)->Args ({0, 0})->Args ({1, 0})->Args ({0, 1})->Args ({1, 1})->Unit (benchmark::kMicrosecond);
} // namespace
