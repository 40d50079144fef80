#include "toolkit/components/SampleRateWarningPage.h"
#include "toolkit/look/qrxLookAndFeel.h"

#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace toolkit_test;

class SampleRateWarningPageTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        lookAndFeel = std::make_unique<quorix::qrxLookAndFeel>();
    }

    static void TearDownTestSuite()
    {
        lookAndFeel.reset();
        juce.reset();
    }

    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get()); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** The rows of image that hold text pixels (alpha above the page's own), as [first, last] bands. */
    static std::vector<juce::Range<int>> textBands (const juce::Image& image, const std::function<bool (juce::Colour)>& isText)
    {
        std::vector<juce::Range<int>> bands;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            bool any = false;
            for (int x = 0; x < image.getWidth() && !any; ++x)
                any = isText (image.getPixelAt (x, y));
            if (!any)
                continue;
            if (!bands.empty() && bands.back().getEnd() == y)
                bands.back().setEnd (y + 1);
            else
                bands.push_back ({y, y + 1});
        }
        return bands;
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    static inline std::unique_ptr<quorix::qrxLookAndFeel> lookAndFeel;
};

TEST_F (SampleRateWarningPageTest, TextNamesTheMinimumRate)
{
    EXPECT_EQ (quorix::SampleRateWarningPage::createWarningText (44100.0f), "Please choose \n a sampling frequency \nabove 44100Hz\n");
    EXPECT_EQ (quorix::SampleRateWarningPage::createWarningText (22050.5f), "Please choose \n a sampling frequency \nabove 22050.5Hz\n");
}

TEST_F (SampleRateWarningPageTest, QrxLookDarkensAndWritesThreeCentredLines)
{
    quorix::SampleRateWarningPage page (44100.0f);
    EXPECT_FALSE (page.isOpaque());
    EXPECT_TRUE (page.isKeyboardFocusContainer());
    page.setVisibleWithSize (true, 400, 300);
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (0, 0, 400, 300));

    const auto image = drawImage (400, 300, [&] (juce::Graphics& g)
                                  { page.paintEntireComponent (g, false); });
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xd9363636));
    EXPECT_EQ (image.getPixelAt (397, 297), juce::Colour (0xd9363636));

    // Text in the label colour 0xffa5d2ff: blue clearly above red.
    const auto bands = textBands (image, [] (juce::Colour c)
                                  { return c.getBlue() > c.getRed() + 40; });
    ASSERT_EQ (bands.size(), 3u);
    const auto middle = (bands.front().getStart() + bands.back().getEnd()) / 2;
    EXPECT_NEAR (middle, 150, 4); // centred vertically
    const auto ink = paintedBounds (image.getClippedImage ({0, bands[1].getStart(), 400, bands[1].getLength()}), 0xd9);
    EXPECT_NEAR (ink.getCentreX(), 200, 4); // centred horizontally

    // Hidden, the page keeps its size.
    page.setVisibleWithSize (false, 10, 10);
    EXPECT_FALSE (page.isVisible());
    EXPECT_EQ (page.getWidth(), 400);
}

TEST_F (SampleRateWarningPageTest, ForeignLookLeavesThePageTransparent)
{
    juce::LookAndFeel_V4 foreign;
    quorix::SampleRateWarningPage page (48000.0f);
    page.setLookAndFeel (&foreign);
    page.setSize (400, 300);
    const auto image = drawImage (400, 300, [&] (juce::Graphics& g)
                                  {
        g.setColour (juce::Colours::red);
        page.paintEntireComponent (g, false); });
    page.setLookAndFeel (nullptr);

    EXPECT_TRUE (isBlank (image, {0, 0, 400, 40}));
    EXPECT_TRUE (isBlank (image, {0, 260, 400, 40}));
    // The text is written in the context's colour.
    const auto bands = textBands (image, [] (juce::Colour c)
                                  { return c.getAlpha() > 0x80 && c.getRed() > 0x80 && c.getBlue() < 0x40; });
    EXPECT_EQ (bands.size(), 3u);
}
} // namespace
