#include "toolkit/components/DropShadowFX.h"

#include <gtest/gtest.h>

namespace
{
class DropShadowWindowTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (DropShadowWindowTest, PaintsASoftShadowExactlyUnderTheTarget)
{
    juce::Component target;
    target.setSize (200, 100);
    quorix::DropShadowFX::ShadowWindow window (target, juce::DropShadow (juce::Colour (0x90000000), 4, {}), 40, 40);
    window.setSize (280, 180);

    EXPECT_EQ (window.getName(), "Shadow");
    bool clicksSelf = true, clicksChildren = true;
    window.getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf);
    EXPECT_FALSE (clicksChildren);
    const auto image = window.createComponentSnapshot (window.getLocalBounds());

    struct Probe
    {
        int x, y;
        int minAlpha, maxAlpha;
    };
    // Under the target the shadow has its full alpha 0x90; the blur (radius 4) fades it out
    // within a few pixels outside the target's edge, so the outer margin stays clear.
    for (const auto& p : {Probe{140, 90, 0x8c, 0x94}, Probe{45, 45, 0x60, 0x94}, Probe{37, 90, 1, 0x80},
                          Probe{30, 90, 0, 0}, Probe{5, 5, 0, 0}, Probe{275, 175, 0, 0}})
    {
        const auto alpha = image.getPixelAt (p.x, p.y).getAlpha();
        EXPECT_GE (alpha, p.minAlpha) << p.x << ", " << p.y;
        EXPECT_LE (alpha, p.maxAlpha) << p.x << ", " << p.y;
    }
}
} // namespace
