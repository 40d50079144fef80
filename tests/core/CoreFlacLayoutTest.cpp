// Multichannel FLAC files normalised by the real Core beside WAV files of the same audio and
// layout: a FLAC file's speakers are those it declares (its default layout for the channel
// count, or a WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment), so both measure alike and both
// outputs carry the input's mask. Read as the lowest n bits, quad's back right became LFE
// and 5.0's surrounds front centre and LFE.

#include "core/support/CoreFixtures.h"
#include "support/CompressedFixtures.h"

#include <cmath>

using namespace CoreFixtures;

namespace core_flac_layout_test
{
constexpr double rate = 48000.0;
constexpr juce::int64 numFrames = 3 * 48000;

struct Layout
{
    const char* name;
    int mask;
};

// FLAC's own layouts for 3 to 8 channels, and layouts it declares in a comment.
const Layout layouts[] = {
    {"surround", 0x7},
    {"quad", 0x33},
    {"fivePointZero", 0x607},
    {"fivePointOne", 0x60F},
    {"sixPointOne", 0x70F},
    {"sevenPointOne", 0x63F},
    {"threeBackCentre", 0x103},
    {"fourWithBackCentre", 0x107},
    {"fivePointZeroBack", 0x37},
    {"fivePointOneBack", 0x3F},
    {"sevenPointOneWide", 0xFF},
};

/** A tone per channel, each at its own level and frequency, so that a channel taken for
    another speaker (another weight, or LFE and left out) moves the loudness. */
WorkerFixtures::SignalFunction tonePerChannel()
{
    return [] (int ch, juce::int64 frame)
    {
        const float amplitude = juce::Decibels::decibelsToGain (-10.0f - 3.0f * (float)ch);
        return amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * (300.0 + 170.0 * ch) * (double)frame / rate);
    };
}

class CoreFlacLayoutTest : public CoreTestBase
{
};

TEST_F (CoreFlacLayoutTest, AFlacFileMeasuresAsTheWavFileOfItsLayoutAndItsOutputKeepsTheMask)
{
    auto& c = makeCore();

    for (const auto& layout : layouts)
    {
        const auto wav = file (juce::String (layout.name) + ".wav");
        const auto flac = file (juce::String (layout.name) + ".flac");
        ASSERT_TRUE (WorkerFixtures::writeWav (wav, layout.mask, rate, 24, numFrames, tonePerChannel())) << layout.name;
        ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", "flac", flac.getFullPathName()})) << layout.name;
        import (wav);
        import (flac);
    }

    ASSERT_TRUE (runBatch (true));

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        const auto* wavJob = c.getJobList().getJobByInputFile (file (juce::String (layout.name) + ".wav"));
        const auto* flacJob = c.getJobList().getJobByInputFile (file (juce::String (layout.name) + ".flac"));
        ASSERT_NE (wavJob, nullptr);
        ASSERT_NE (flacJob, nullptr);
        ASSERT_FALSE (wavJob->hasErrorsOccured()) << wavJob->getFailureReason();
        ASSERT_FALSE (flacJob->hasErrorsOccured()) << flacJob->getFailureReason();

        EXPECT_EQ (flacJob->getStreamInfo().wavMultiChannelMask, layout.mask);

        // The same 24-bit samples through the same meter: the rounding of the decode only.
        EXPECT_NEAR (flacJob->getResults (false).getIntegratedLoudness(), wavJob->getResults (false).getIntegratedLoudness(), 0.01f);
        EXPECT_NEAR (flacJob->getResults (true).getIntegratedLoudness(), wavJob->getResults (true).getIntegratedLoudness(), 0.01f);

        for (const auto* job : {wavJob, flacJob})
        {
            const auto outputs = job->getOutputFiles();
            ASSERT_EQ (outputs.size(), 1);
            const auto written = WorkerFixtures::readBack (juce::File (outputs[0]));
            EXPECT_EQ (written.numChannels, juce::countNumberOfBits ((juce::uint32)layout.mask));
            EXPECT_EQ (written.channelMask, layout.mask) << outputs[0];
        }
    }
}
} // namespace core_flac_layout_test
