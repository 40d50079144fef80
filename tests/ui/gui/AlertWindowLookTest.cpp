#include "ui/look/SonorellLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
/** JUCE's alert windows are desktop windows from their construction, so these tests need a
    display. */
class AlertWindowLookTest : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        juce::Typeface::clearTypefaceCache();
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    std::unique_ptr<juce::AlertWindow> createAlert (juce::MessageBoxIconType icon)
    {
        std::unique_ptr<juce::AlertWindow> window (look.createAlertWindow ("Import", "Reading the files you dropped", "Cancel", {}, {}, icon, 1, nullptr));
        window->setSize (400, 200);
        return window;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    sonorell::SonorellLookAndFeel look;
};

TEST_F (AlertWindowLookTest, WindowIsTranslucentWithAShadowOnTheTaskbar)
{
    const auto window = createAlert (juce::MessageBoxIconType::InfoIcon);
    EXPECT_FALSE (window->isOpaque());
    EXPECT_EQ (look.getAlertBoxWindowFlags(), 0x40000101);

    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_EQ (peer->getStyleFlags() & 0x40000101, 0x40000101);
}

struct IconCase
{
    juce::MessageBoxIconType type;
    bool drawsIcon;
};

class AlertIconTest : public AlertWindowLookTest, public testing::WithParamInterface<IconCase>
{
};

TEST_P (AlertIconTest, EveryIconTypeShowsTheErrorIconUnscaled)
{
    const auto window = createAlert (GetParam().type);
    const auto snapshot = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    const auto& icon = look.getErrorIcon();
    ASSERT_TRUE (icon.isValid());

    // Where the icon is opaque, the window shows exactly its pixels, from (24, 24) on.
    int opaque = 0, matching = 0;
    for (int y = 0; y < icon.getHeight(); ++y)
        for (int x = 0; x < icon.getWidth(); ++x)
            if (icon.getPixelAt (x, y).getAlpha() == 255)
            {
                ++opaque;
                matching += snapshot.getPixelAt (24 + x, 24 + y) == icon.getPixelAt (x, y) ? 1 : 0;
            }
    ASSERT_GT (opaque, 100);
    if (GetParam().drawsIcon)
    {
        EXPECT_EQ (matching, opaque);
    }
    else
    {
        EXPECT_LT (matching, opaque / 10);
    }

    // The panel fill around it (opaque here: Xvfb has no compositor, the colour is what counts).
    EXPECT_EQ (snapshot.getPixelAt (200, 10), juce::Colour (0xff333333));
}

INSTANTIATE_TEST_SUITE_P (Icons, AlertIconTest,
                          testing::Values (IconCase{juce::MessageBoxIconType::InfoIcon, true},
                                           IconCase{juce::MessageBoxIconType::WarningIcon, true},
                                           IconCase{juce::MessageBoxIconType::QuestionIcon, true},
                                           IconCase{juce::MessageBoxIconType::NoIcon, false}));
} // namespace
