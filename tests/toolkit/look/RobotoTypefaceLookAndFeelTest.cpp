#include "toolkit/look/RobotoTypefaceLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
class RobotoTypefaceLookAndFeelTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (RobotoTypefaceLookAndFeelTest, RobotoAndTheDefaultFaceResolveByWholeStyleName)
{
    quorix::RobotoTypefaceLookAndFeel look (false);
    const auto face = [&] (const juce::String& family, const juce::String& style)
    { return look.getTypefaceForFont (juce::Font (family, style, 14.0f)); };

    std::map<juce::String, juce::Typeface::Ptr> embedded;
    for (const auto* style : {"Thin", "Light", "Regular", "Medium", "Bold"})
    {
        embedded[style] = face ("Roboto", style);
        ASSERT_NE (embedded[style], nullptr) << style;
        EXPECT_EQ (embedded[style]->getName(), "Roboto") << style;
        EXPECT_EQ (embedded[style]->getStyle(), style);
    }

    struct Case
    {
        const char* family;
        const char* style;
        const char* expected;
    };
    for (const auto& c : {Case{"Roboto", "LIGHT", "Light"}, Case{"Roboto", "thin", "Thin"}, Case{"Roboto", "Bold Italic", "Regular"},
                          Case{"Roboto", "Italic", "Regular"}, Case{"<Sans-Serif>", "Medium", "Medium"},
                          Case{"<Sans-Serif>", "Regular", "Regular"}})
        EXPECT_EQ (face (c.family, c.style), embedded[c.expected]) << c.family << " " << c.style;

    // Another family, or Roboto spelt otherwise, goes to JUCE's default mechanism.
    for (const auto& [family, style] : {std::pair ("DejaVu Sans", "Bold"), std::pair ("roboto", "Light")})
    {
        const auto other = face (family, style);
        for (const auto& [name, typeface] : embedded)
            EXPECT_NE (other, typeface) << family << " " << style << " " << name;
    }
}

TEST_F (RobotoTypefaceLookAndFeelTest, BecomesTheDefaultOnlyWhenAsked)
{
    auto* before = &juce::LookAndFeel::getDefaultLookAndFeel();
    {
        quorix::RobotoTypefaceLookAndFeel look (false);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), before);
    }
    {
        quorix::RobotoTypefaceLookAndFeel look (true);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &look);
        // Drawing now comes out in the embedded face.
        EXPECT_EQ (juce::Font (14.0f).getTypefacePtr()->getName(), "Roboto");
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}
} // namespace
