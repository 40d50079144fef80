#include "toolkit/look/FallbackText.h"
#include "toolkit/look/FallbackFonts.h"
#include "toolkit/look/FallbackTextCache.h"
#include "toolkit/look/RobotoTypefaceLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
const juce::String japanese = juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"); // 日本語
const juce::String accented = juce::CharPointer_UTF8 ("Caf\xc3\xa9 M\xc3\xbcller \xc3\x85se"); // Café Müller Åse

/** The last code point, a noncharacter that no font has. */
constexpr juce::juce_wchar noFontHasIt = 0x10ffff;

/** The embedded Roboto as JUCE's default look, as the program's looks install it. */
class FallbackTextTest : public testing::Test
{
protected:
    FallbackTextTest() { juce::Typeface::clearTypefaceCache(); }

    ~FallbackTextTest() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    static juce::Font light() { return juce::Font ("Roboto", "Light", 15.0f); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    quorix::RobotoTypefaceLookAndFeel look{true};
};

TEST_F (FallbackTextTest, FontconfigNamesAFontForJapaneseAndNoneForANoncharacter)
{
    const auto& fonts = quorix::FallbackFonts::getInstance();
    ASSERT_TRUE (fonts.findFamilyFor (japanese[0]).isNotEmpty())
        << "no font for Japanese: install fonts-ipaexfont-gothic (scripts/packages.txt); fonts: "
        << fonts.getFamilies().joinIntoString (", ");
    EXPECT_TRUE (fonts.getFamilies().contains (fonts.findFamilyFor (japanese[0])));
    EXPECT_TRUE (fonts.findFamilyFor ('A').isNotEmpty());
    EXPECT_TRUE (fonts.findFamilyFor (noFontHasIt).isEmpty());
}

TEST_F (FallbackTextTest, RobotoLacksJapaneseButHasAccentedLetters)
{
    struct Case
    {
        juce::String text;
        std::vector<bool> missing;
    };
    const Case cases[] = {
        {accented, std::vector<bool> ((size_t)accented.length(), false)},
        {japanese, {true, true, true}},
        {"a" + japanese.substring (0, 1) + "b", {false, true, false}},
        {juce::String::charToString (noFontHasIt) + " ", {true, false}},
        {{}, {}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (quorix::FallbackFonts::findMissingCharacters (light(), c.text), c.missing) << c.text;
}

TEST_F (FallbackTextTest, OnlyTheMissingCharactersTakeAnotherFont)
{
    const auto& fonts = quorix::FallbackFonts::getInstance();
    const auto family = fonts.findFamilyFor (japanese[0]);
    ASSERT_TRUE (family.isNotEmpty());

    // Laid out and appended: the same runs, Roboto around the fallback family.
    juce::AttributedString appended;
    quorix::FallbackText::appendTo (appended, "ab" + japanese + "cd", light(), juce::Colours::red);
    ASSERT_EQ (appended.getNumAttributes(), 3);
    EXPECT_EQ (appended.getText(), "ab" + japanese + "cd");
    const juce::String families[] = {"Roboto", family, "Roboto"};
    for (int i = 0; i < 3; ++i)
    {
        const auto& attribute = appended.getAttribute (i);
        EXPECT_EQ (attribute.font.getTypefaceName(), families[i]) << i;
        EXPECT_EQ (attribute.font.getHeight(), 15.0f) << i;
        EXPECT_EQ (attribute.colour, juce::Colours::red) << i;
    }

    const quorix::FallbackText mixed ("ab" + japanese + "cd", light());
    EXPECT_TRUE (mixed.usesFallback());
    const auto fallbackFont = juce::Font (family, "Light", 15.0f);
    EXPECT_FLOAT_EQ (mixed.getWidth(), light().getStringWidthFloat ("abcd") + fallbackFont.getStringWidthFloat (japanese));

    // A text Roboto draws whole, or one no font has, stays in Roboto.
    for (const auto& text : {accented, juce::String::charToString (noFontHasIt)})
    {
        const quorix::FallbackText plain (text, light());
        EXPECT_FALSE (plain.usesFallback()) << text;
        EXPECT_FLOAT_EQ (plain.getWidth(), light().getStringWidthFloat (text)) << text;
    }
}

TEST_F (FallbackTextTest, DrawnJapaneseIsNotRobotosBoxes)
{
    const auto draw = [] (const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image image (juce::Image::RGB, 120, 24, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        paint (g);
        return image;
    };
    const auto inkOf = [] (const juce::Image& image)
    {
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ink += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
        return ink;
    };

    const quorix::FallbackText text (japanese, light());
    const auto drawn = draw ([&] (juce::Graphics& g)
                             { text.draw (g, 2.0f, 18.0f); });
    const auto boxes = draw ([&] (juce::Graphics& g)
                             {
        g.setFont (light());
        g.drawSingleLineText (japanese, 2, 18); });

    int different = 0;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
            different += drawn.getPixelAt (x, y) != boxes.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (inkOf (drawn), 30);
    EXPECT_GT (different, 30);
}

TEST_F (FallbackTextTest, ALineWiderThanItsWidthEndsInAnEllipsis)
{
    const auto text = japanese + japanese + " and more " + japanese;
    const quorix::FallbackText whole (text, light());

    for (const float maxWidth : {whole.getWidth(), whole.getWidth() - 1.0f, whole.getWidth() / 2.0f, 5.0f})
    {
        const quorix::FallbackText cut (text, light(), maxWidth);
        EXPECT_LE (cut.getWidth(), juce::jmax (maxWidth, light().getStringWidthFloat ("..."))) << maxWidth;
        if (maxWidth >= whole.getWidth())
            EXPECT_FLOAT_EQ (cut.getWidth(), whole.getWidth());
        else
            EXPECT_GT (cut.getWidth(), 0.0f) << maxWidth;
    }
}

TEST_F (FallbackTextTest, TheCacheLaysATextOutOnceUntilItsFontOrWidthChanges)
{
    quorix::FallbackTextCache cache (2);
    const auto* first = &cache.get (japanese, light());
    EXPECT_EQ (&cache.get (japanese, light()), first);
    EXPECT_TRUE (first->isFor (japanese, light()));

    const auto bigger = light().withHeight (20.0f);
    const auto& again = cache.get (japanese, bigger);
    EXPECT_TRUE (again.isFor (japanese, bigger));
    EXPECT_GT (again.getWidth(), quorix::FallbackText (japanese, light()).getWidth());
    EXPECT_TRUE (cache.get (japanese, bigger, 30.0f).isFor (japanese, bigger, 30.0f));

    // Full: the next new text starts it again.
    cache.get (accented, light());
    EXPECT_EQ (cache.size(), 2u);
    cache.get ("third", light());
    EXPECT_EQ (cache.size(), 1u);
}
} // namespace
