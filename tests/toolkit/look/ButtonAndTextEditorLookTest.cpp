#include "toolkit/look/ButtonLookAndFeel.h"
#include "toolkit/look/TextEditorLookAndFeel.h"

#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace toolkit_test;
using quorix::DrawHelpers;

const juce::Colour enabledFill (0xffff0000);
const juce::Colour disabledFill (0xff0000ff);
const juce::Colour outline (0xffffffff);

/** Square corners, no shades: enabled boxes red with white outlines, disabled ones blue. */
DrawHelpers plainHelpers (float cornerRadius = 0.0f)
{
    DrawHelpers::Configuration configuration;
    auto& on = configuration.enabled;
    on.background = enabledFill;
    on.outline = on.outlineHighlighted = on.outlineOn = outline;
    on.cornerRadius = cornerRadius;
    configuration.disabled = on;
    configuration.disabled.background = disabledFill;
    return DrawHelpers (configuration);
}

/** Every colour transparent but the disabled fill: only captions show on an enabled box. */
DrawHelpers captionHelpers()
{
    DrawHelpers::Configuration configuration;
    configuration.disabled.background = disabledFill;
    return DrawHelpers (configuration);
}

/** Where an image has any ink. */
juce::Rectangle<int> inkOf (const juce::Image& image) { return paintedBounds (image); }

class ButtonLookTest : public testing::Test
{
protected:
    ButtonLookTest()
    {
        // Captions are drawn in Roboto, which JUCE resolves through the default look-and-feel.
        juce::LookAndFeel::setDefaultLookAndFeel (&fonts);
    }

    ~ButtonLookTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    static juce::Image snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), false, 1.0f).convertedToFormat (juce::Image::ARGB);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    quorix::qrxLookAndFeel fonts;
};

TEST_F (ButtonLookTest, ToggleCaptionsFollowTheState)
{
    struct Case
    {
        const char* what;
        bool customCaptions, on;
        const char* expected; // null: only the box
    };
    for (const auto& c : {Case{"default on", false, true, "on"}, Case{"default off", false, false, "off"},
                          Case{"own on", true, true, "Loud"}, Case{"own off", true, false, "Quiet"}})
    {
        auto look = c.customCaptions ? std::make_unique<quorix::ToggleButtonLookAndFeel> (captionHelpers(), "Loud", "Quiet")
                                     : std::make_unique<quorix::ToggleButtonLookAndFeel> (captionHelpers());
        juce::ToggleButton button;
        button.setColour (juce::ToggleButton::textColourId, juce::Colours::lime);
        button.setSize (80, 24);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setLookAndFeel (look.get());
        const auto image = snapshot (button);
        button.setLookAndFeel (nullptr);

        const auto reference = drawImage (80, 24, [&] (juce::Graphics& g)
                                          {
            g.setColour (juce::Colours::lime);
            g.drawFittedText (c.expected, 0, 0, 80, 24, juce::Justification::centred, 1); });
        ASSERT_FALSE (paintedBounds (reference).isEmpty());
        EXPECT_EQ (inkOf (image), paintedBounds (reference)) << c.what;
    }

    // Two empty captions: only the box, whatever the state.
    quorix::ToggleButtonLookAndFeel silent (captionHelpers(), {}, {});
    juce::ToggleButton button;
    button.setColour (juce::ToggleButton::textColourId, juce::Colours::lime);
    button.setSize (80, 24);
    button.setLookAndFeel (&silent);
    EXPECT_TRUE (inkOf (snapshot (button)).isEmpty());
    button.setLookAndFeel (nullptr);
}

TEST_F (ButtonLookTest, DisabledToggleUsesTheDisabledStyleAndFadesItsCaption)
{
    quorix::ToggleButtonLookAndFeel look (captionHelpers());
    juce::ToggleButton button;
    button.setColour (juce::ToggleButton::textColourId, juce::Colours::lime);
    button.setSize (80, 24);
    button.setLookAndFeel (&look);
    button.setEnabled (false);

    // On a transparent box the caption's strongest pixel shows its alpha.
    auto image = snapshot (button);
    EXPECT_EQ (image.getPixelAt (5, 12), disabledFill);
    look.getDrawHelpers().getConfiguration().disabled.background = juce::Colours::transparentBlack;
    image = snapshot (button);
    int strongest = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 2; x < 78; ++x)
            strongest = juce::jmax (strongest, (int)image.getPixelAt (x, y).getAlpha());
    EXPECT_NEAR (strongest, 77, 2); // 30 % of 255; 8-bit premultiplied blending may lose a step or two
    button.setLookAndFeel (nullptr);
}

TEST_F (ButtonLookTest, PlainButtonIgnoresItsColourAndEnablement)
{
    quorix::ButtonLookAndFeel look (plainHelpers (4.0f));
    juce::TextButton first, second;
    first.setColour (juce::TextButton::buttonColourId, juce::Colours::yellow);
    second.setColour (juce::TextButton::buttonColourId, juce::Colours::purple);
    second.setEnabled (false);
    for (auto* button : {&first, &second})
    {
        button->setSize (60, 20);
        button->setLookAndFeel (&look);
    }
    const auto a = snapshot (first);
    const auto b = snapshot (second);
    EXPECT_EQ (a.getPixelAt (30, 10), enabledFill);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y)) << x << "," << y;

    // Joined on the right: square corners there, the left ones stay round.
    first.setConnectedEdges (juce::Button::ConnectedOnRight);
    const auto joined = snapshot (first);
    EXPECT_TRUE (near (joined.getPixelAt (59, 0), outline, 4)); // the mitred corner of the stroke
    EXPECT_LT (joined.getPixelAt (0, 0).getAlpha(), 255);
    first.setLookAndFeel (nullptr);
    second.setLookAndFeel (nullptr);
}

TEST_F (ButtonLookTest, ProductInformationIconFollowsTheConnectedEdges)
{
    quorix::ProductInformationLookAndFeel look (plainHelpers());
    const auto gear = look.getIconForEdges (0);
    const auto help = look.getIconForEdges (juce::Button::ConnectedOnLeft);
    ASSERT_TRUE (gear.isValid());
    ASSERT_TRUE (help.isValid());
    EXPECT_EQ (gear.getBounds(), juce::Rectangle<int> (0, 0, 28, 28));
    EXPECT_EQ (help.getBounds(), juce::Rectangle<int> (0, 0, 28, 28));

    // The box is transparent here, so only the outline and the icon (in the outline's colour) show.
    look.getDrawHelpers().getConfiguration().enabled.background = juce::Colours::transparentBlack;
    struct Case
    {
        int edges;
        const char* icon; // "gear", "help" or none
    };
    for (const auto& c : {Case{0, "gear"}, Case{juce::Button::ConnectedOnRight, "gear"}, Case{juce::Button::ConnectedOnLeft, "help"},
                          Case{juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, nullptr}})
    {
        juce::TextButton button;
        button.setSize (40, 20);
        button.setConnectedEdges (c.edges);
        button.setLookAndFeel (&look);
        const auto image = snapshot (button);
        button.setLookAndFeel (nullptr);

        // Inside the outline: the icon alone, at 14 x 14 (28 halved once to fit 19 rows) around (20, 10).
        auto inside = image.getClippedImage ({1, 1, 38, 18}).createCopy();
        const auto ink = paintedBounds (inside, 127).translated (1, 1);
        if (c.icon == nullptr)
        {
            EXPECT_TRUE (ink.isEmpty()) << c.edges;
            continue;
        }
        EXPECT_TRUE (juce::Rectangle<int> (13, 3, 14, 14).contains (ink)) << c.edges << " " << ink.toString();
        // The gear is about as wide as high; the question mark is narrow.
        if (juce::String (c.icon) == "gear")
            EXPECT_GE (ink.getWidth(), 12) << c.edges;
        else
            EXPECT_LE (ink.getWidth(), 9) << c.edges;
    }
}

TEST_F (ButtonLookTest, TextEditorCaptionSitsInTheCornerWhateverTheText)
{
    const juce::String caption ("dB");
    for (const auto* text : {"", "-23.0"})
    {
        quorix::TextEditorLookAndFeel look (plainHelpers(), caption);
        juce::TextEditor editor;
        editor.setSize (80, 30);
        editor.setText (text);
        editor.setColour (juce::TextEditor::textColourId, juce::Colours::lime);
        const auto image = drawImage (80, 30, [&] (juce::Graphics& g)
                                      { look.fillTextEditorBackground (g, 80, 30, editor); });
        const auto reference = drawImage (80, 30, [&] (juce::Graphics& g)
                                          {
            look.getDrawHelpers().drawBox (g, {0.0f, 0.0f, 80.0f, 30.0f}, false, false, true, 0);
            g.setColour (juce::Colours::lime);
            g.drawText (caption, 4, 5, 80, 30, juce::Justification::topLeft, false); });
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 80; ++x)
                ASSERT_EQ (image.getPixelAt (x, y), reference.getPixelAt (x, y)) << text << " " << x << "," << y;
    }

    // No caption: only the box.
    quorix::TextEditorLookAndFeel plain (plainHelpers(), {});
    juce::TextEditor editor;
    editor.setSize (80, 30);
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::lime);
    const auto image = drawImage (80, 30, [&] (juce::Graphics& g)
                                  { plain.fillTextEditorBackground (g, 80, 30, editor); });
    const auto boxOnly = drawImage (80, 30, [&] (juce::Graphics& g)
                                    { plain.getDrawHelpers().drawBox (g, {0.0f, 0.0f, 80.0f, 30.0f}, false, false, true, 0); });
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), boxOnly.getPixelAt (x, y)) << x << "," << y;
}

TEST_F (ButtonLookTest, UnitPairIsOneBarInTheEnabledStyle)
{
    quorix::TextEditorWithUnitLookAndFeel look (plainHelpers (6.0f));
    juce::TextEditor editor;
    editor.setSize (80, 30);
    editor.setEnabled (false); // still drawn in the enabled style
    juce::TextButton unit;
    unit.setSize (30, 30);
    unit.setEnabled (false);

    const auto field = drawImage (80, 30, [&] (juce::Graphics& g)
                                  { look.fillTextEditorBackground (g, 80, 30, editor); });
    const auto button = drawImage (30, 30, [&] (juce::Graphics& g)
                                   { look.drawButtonBackground (g, unit, juce::Colours::yellow, false, false); });

    EXPECT_TRUE (near (field.getPixelAt (79, 0), outline, 4)); // square where it meets the button (mitred stroke)
    EXPECT_LT (field.getPixelAt (0, 0).getAlpha(), 255);
    EXPECT_TRUE (near (button.getPixelAt (0, 0), outline, 4)); // square where it meets the field
    EXPECT_LT (button.getPixelAt (29, 0).getAlpha(), 255);
    EXPECT_EQ (field.getPixelAt (40, 15), enabledFill);
    EXPECT_EQ (button.getPixelAt (15, 15), enabledFill);
}
} // namespace
