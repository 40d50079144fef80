// A text editor (JUCE 7 draws all its text in one font) showing a path with Japanese in it:
// the whole text takes a system font that has every character, and the look's Roboto again
// once the text no longer needs another.

#include "toolkit/look/FallbackFontSwitch.h"
#include "toolkit/look/FallbackFonts.h"
#include "toolkit/look/RobotoTypefaceLookAndFeel.h"

#include "support/GlyphPixels.h"
#include "support/MessageLoopWaits.h"

#include <gtest/gtest.h>

namespace fallback_font_switch_test
{
const juce::String japanesePath = juce::CharPointer_UTF8 ("/tmp/\xe9\x8c\xb2\xe9\x9f\xb3/\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.wav"); // /tmp/録音/テスト.wav
const juce::String accentedPath = juce::CharPointer_UTF8 ("/home/Jos\xc3\xa9/Gr\xc3\xbc\xc3\x9f"
                                                          "e"); // /home/José/Grüße

using glyph_pixels::countChangedPixels;

/** The embedded Roboto as JUCE's default look, as the program's looks install it. */
class FallbackFontSwitchTest : public testing::Test
{
protected:
    FallbackFontSwitchTest() { juce::Typeface::clearTypefaceCache(); }

    ~FallbackFontSwitchTest() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    static juce::Font light() { return juce::Font ("Roboto", "Light", 15.0f); }

    /** A single-line editor in Roboto Light, 300 x 24, with a switch. */
    static std::unique_ptr<juce::TextEditor> makeEditor (const juce::String& text = {})
    {
        auto editor = std::make_unique<juce::TextEditor>();
        editor->setSize (300, 24);
        editor->setFont (light());
        editor->setText (text, false);
        quorix::FallbackFontSwitch::attachTo (*editor);
        return editor;
    }

    /** Lets the editor's text value tell its listeners, as the next turn of the loop does. */
    static void deliverPosted() { ASSERT_TRUE (test_support::deliverPosted (2000)); }

    static juce::Image snapshot (juce::TextEditor& editor)
    {
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    quorix::RobotoTypefaceLookAndFeel look{true};
};

TEST_F (FallbackFontSwitchTest, OneFontHasEveryCharacterOfTheText)
{
    ASSERT_TRUE (quorix::FallbackFonts::getInstance().findFamilyFor (japanesePath[5]).isNotEmpty())
        << "no font for Japanese: install fonts-ipaexfont-gothic (scripts/packages.txt)";

    struct Case
    {
        juce::String text;
        bool keepsRoboto;
    };
    const Case cases[] = {
        {{}, true},
        {"plain.wav", true},
        {accentedPath, true},
        {juce::String::charToString (glyph_pixels::noFontHasIt) + juce::String::charToString (glyph_pixels::noFontHasIt), true},
        {japanesePath, false},
        {japanesePath + juce::String::charToString (glyph_pixels::noFontHasIt), false},
    };

    const auto font = light().withHorizontalScale (0.9f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto chosen = quorix::FallbackFontSwitch::chooseFont (c.text, font);

        if (c.keepsRoboto)
        {
            EXPECT_EQ (chosen, font);
            continue;
        }

        // Another family at the look font's size, which has every character of the text
        // that any font has (the slashes and Latin letters of the path too).
        EXPECT_NE (chosen.getTypefaceName(), "Roboto");
        EXPECT_EQ (chosen.getHeight(), font.getHeight());
        EXPECT_EQ (chosen.getHorizontalScale(), font.getHorizontalScale());
        const auto missing = quorix::FallbackFonts::findMissingCharacters (chosen, c.text);
        for (int i = 0; i < c.text.length(); ++i)
            EXPECT_EQ (missing[(size_t)i], c.text[i] == glyph_pixels::noFontHasIt) << i;
    }
}

TEST_F (FallbackFontSwitchTest, AnEditorTakesTheFontItsTextNeedsAndGivesItBack)
{
    const auto japaneseFont = quorix::FallbackFontSwitch::chooseFont (japanesePath, light());
    ASSERT_NE (japaneseFont, light());

    // A text it holds when the switch comes: at once.
    auto editor = makeEditor (japanesePath);
    EXPECT_EQ (editor->getFont(), japaneseFont);

    // Set without a change message (as the file browser sets its name box), typed, set with
    // one: the font follows on the next turn of the message loop.
    struct Step
    {
        std::function<void (juce::TextEditor&)> change;
        juce::Font expected;
    };
    const Step steps[] = {
        {[] (juce::TextEditor& e)
         { e.setText (accentedPath, false); },
         light()},
        {[] (juce::TextEditor& e)
         {
             e.moveCaretToEnd();
             e.insertTextAtCaret (japanesePath.fromLastOccurrenceOf ("/", true, false));
         },
         japaneseFont},
        {[] (juce::TextEditor& e)
         { e.setText ("/tmp/plain", true); },
         light()},
    };
    for (const auto& step : steps)
    {
        step.change (*editor);
        deliverPosted();
        EXPECT_EQ (editor->getFont(), step.expected) << editor->getText();
    }

    // A font its owner gives it is the look's font from then on.
    const auto bigger = light().withHeight (20.0f);
    editor->applyFontToAllText (bigger);
    editor->setText (japanesePath, false);
    deliverPosted();
    EXPECT_EQ (editor->getFont(), quorix::FallbackFontSwitch::chooseFont (japanesePath, bigger));
    editor->setText ("/tmp/plain", false);
    deliverPosted();
    EXPECT_EQ (editor->getFont(), bigger);

    // Once per editor, and gone with it (under the sanitizers, a late message would show).
    EXPECT_TRUE (quorix::FallbackFontSwitch::isAttachedTo (*editor));
    quorix::FallbackFontSwitch::attachTo (*editor);
    editor.reset();
    deliverPosted();
}

TEST_F (FallbackFontSwitchTest, AnEditorDrawsJapaneseNotBoxes)
{
    auto japanese = makeEditor();
    auto boxed = makeEditor();
    auto empty = makeEditor();
    japanese->setText (japanesePath, false);
    boxed->setText (glyph_pixels::withMissingGlyphs (japanesePath), false);
    deliverPosted();

    const auto drawn = snapshot (*japanese), boxes = snapshot (*boxed), bare = snapshot (*empty);

    // Where the boxes stand, the letters show: a glyph's worth of pixels per letter and more.
    const int numJapanese = 5;
    EXPECT_GT (countChangedPixels (drawn, boxes), 10 * numJapanese);

    // And about as much of the text is drawn as with the boxes: no less than half, no more
    // than three times (Japanese letters have more strokes than the boxes' outlines).
    const auto drawnInk = countChangedPixels (drawn, bare), boxInk = countChangedPixels (boxes, bare);
    EXPECT_GT (drawnInk, boxInk / 2);
    EXPECT_LT (drawnInk, boxInk * 3);
}
} // namespace fallback_font_switch_test
