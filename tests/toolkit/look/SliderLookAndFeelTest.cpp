#include "toolkit/look/LinearSliderLookAndFeel.h"
#include "toolkit/look/RotarySliderLookAndFeel.h"

#include "toolkit/input/MouseEventFactory.h"
#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace toolkit_test;
using quorix::DrawHelpers;

/** Every colour transparent: only what a test colours shows. */
DrawHelpers transparentHelpers()
{
    DrawHelpers::Configuration configuration;
    configuration.enabled.outlineThickness = 1.0f;
    return DrawHelpers (configuration);
}

class SliderLookAndFeelTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (SliderLookAndFeelTest, RotaryLayoutInsetsTheTextBoxFromTheHeight)
{
    quorix::RotarySliderLookAndFeel lookAndFeel (transparentHelpers());
    struct Case
    {
        int width, height;
        juce::Rectangle<int> slider, textBox;
    };
    for (const auto& c : {Case{100, 100, {0, 0, 100, 100}, {20, 23, 60, 54}}, Case{200, 50, {0, 0, 50, 50}, {10, 11, 30, 28}}})
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        slider.setSize (c.width, c.height);
        const auto layout = lookAndFeel.getSliderLayout (slider);
        EXPECT_EQ (layout.sliderBounds, c.slider) << c.width << "x" << c.height;
        EXPECT_EQ (layout.textBoxBounds, c.textBox) << c.width << "x" << c.height;
    }
}

TEST_F (SliderLookAndFeelTest, RotaryThumbVanishesAtTheEnd)
{
    quorix::RotarySliderLookAndFeel lookAndFeel (transparentHelpers());
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setSize (100, 100);
    for (const auto id : {juce::Slider::backgroundColourId, juce::Slider::trackColourId, juce::Slider::textBoxTextColourId})
        slider.setColour (id, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::red);

    const auto start = juce::MathConstants<float>::pi * 1.2f;
    const auto end = juce::MathConstants<float>::pi * 2.8f;
    for (const auto position : {0.5f, 1.0f})
    {
        const auto image = drawImage (100, 100, [&] (juce::Graphics& g)
                                      { lookAndFeel.drawRotarySlider (g, 0, 0, 100, 100, position, start, end, slider); });
        EXPECT_EQ (isBlank (image, image.getBounds()), position == 1.0f) << position;
    }
}

TEST_F (SliderLookAndFeelTest, TextBoxLetsClicksThroughAndDoubleClickListenersDoTheirGesture)
{
    quorix::RotarySliderLookAndFeel lookAndFeel (quorix::DrawHelpers (DrawHelpers::getStandardConfiguration()));
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.2);
    slider.setSize (100, 100);
    slider.setLookAndFeel (&lookAndFeel);
    quorix::enableResetToDefault (slider, 0.5);

    juce::Label* valueBox = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            valueBox = label;
    ASSERT_NE (valueBox, nullptr);
    bool selfClicks = true, childClicks = false;
    valueBox->getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks); // clicks reach the slider
    EXPECT_TRUE (childClicks);
    EXPECT_EQ (valueBox->getJustificationType(), juce::Justification::centred);

    const auto doubleClick = [&] (juce::Component& target, int modifiers)
    {
        auto spec = quorix::test::EventSpec();
        spec.component = &target;
        spec.clicks = 2;
        spec.modifierFlags = modifiers;
        const auto event = quorix::test::makeEvent (spec);
        quorix::RotarySliderLookAndFeelCustomMouseListener().mouseDoubleClick (event);
        quorix::ResetSliderMouseListener().mouseDoubleClick (event);
    };

    // Shift: the value goes back to its default, asynchronously; the editor stays closed.
    doubleClick (slider, juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.5);
    EXPECT_FALSE (valueBox->isBeingEdited());

    // Plain: the editor opens, the value stays.
    slider.setValue (0.2);
    doubleClick (slider, 0);
    EXPECT_TRUE (valueBox->isBeingEdited());
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.2);
    valueBox->hideEditor (true);

    // No default stored: Shift + double click changes nothing. Not a slider: nothing either.
    quorix::enableResetToDefault (slider, std::nullopt);
    doubleClick (slider, juce::ModifierKeys::shiftModifier);
    juce::Label other;
    doubleClick (other, 0);
    doubleClick (other, juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.2);
    EXPECT_FALSE (other.isBeingEdited());
    slider.setLookAndFeel (nullptr);
}

/** A 200 x 30 linear slider drawn with its look-and-feel at a value position. */
class LinearSliderTest : public SliderLookAndFeelTest
{
protected:
    LinearSliderTest() { slider.setSize (200, 30); }

    static quorix::LinearSliderLookAndFeel::Options options (float barOrigin, bool besideBar = false, juce::String text = {})
    {
        return {std::move (text), besideBar, barOrigin, true, 4, {}, {}};
    }

    juce::Image draw (quorix::LinearSliderLookAndFeel& lookAndFeel, float position)
    {
        return drawImage (200, 30, [&] (juce::Graphics& g)
                          { lookAndFeel.drawLinearSlider (g, 0, 0, 200, 30, position, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider); });
    }

    /** The columns of row y whose pixel matches colour, as [first, last + 1). */
    static juce::Range<int> columnsOf (const juce::Image& image, int y, juce::Colour colour)
    {
        juce::Range<int> range;
        for (int x = 0; x < image.getWidth(); ++x)
            if (near (image.getPixelAt (x, y), colour, 2))
                range = range.isEmpty() ? juce::Range<int> (x, x + 1) : range.getUnionWith ({x, x + 1});
        return range;
    }

    juce::Slider slider{juce::Slider::LinearHorizontal, juce::Slider::NoTextBox};
};

TEST_F (LinearSliderTest, LayoutInsetsTheSliderByTheThumbWidth)
{
    quorix::LinearSliderLookAndFeel lookAndFeel (transparentHelpers(), options (0.0f));
    const auto layout = lookAndFeel.getSliderLayout (slider);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (4, 0, 192, 30));
    EXPECT_TRUE (layout.textBoxBounds.isEmpty());
}

TEST_F (LinearSliderTest, ValueBarRunsFromTheValueToTheClampedOrigin)
{
    slider.setColour (juce::Slider::trackColourId, juce::Colours::red);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::transparentBlack);
    // Outline thickness 1: the inner area is (1, 1, 198, 28) and the origin 1 + 198 x barOrigin.
    struct Case
    {
        float barOrigin, position;
        juce::Range<int> bar;
    };
    for (const auto& c : {Case{0.5f, 50.0f, {50, 100}}, Case{0.5f, 150.0f, {100, 150}}, Case{-1.0f, 50.0f, {1, 50}},
                          Case{0.0f, 50.0f, {1, 50}}, Case{2.0f, 50.0f, {50, 199}}, Case{1.0f, 50.0f, {50, 199}}})
    {
        quorix::LinearSliderLookAndFeel lookAndFeel (transparentHelpers(), options (c.barOrigin));
        const auto image = draw (lookAndFeel, c.position);
        EXPECT_EQ (columnsOf (image, 15, juce::Colours::red), c.bar) << c.barOrigin << " " << c.position;
        EXPECT_TRUE (isBlank (image, {0, 0, 200, 1})) << "the bar stays inside the outline";
    }
}

TEST_F (LinearSliderTest, TextBesideTheBarIsCentredOnTheFarSide)
{
    quorix::qrxLookAndFeel fonts;
    juce::LookAndFeel::setDefaultLookAndFeel (&fonts);
    slider.setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::blue);

    struct Case
    {
        bool besideBar;
        float position, centreX;
    };
    // Far side of the origin (100): the right half (100, 99 wide) or the left half (1, 99 wide).
    for (const auto& c : {Case{true, 50.0f, 149.5f}, Case{true, 150.0f, 50.5f}, Case{false, 50.0f, 100.0f}})
    {
        quorix::LinearSliderLookAndFeel lookAndFeel (transparentHelpers(), options (0.5f, c.besideBar, "X"));
        const auto ink = paintedBounds (draw (lookAndFeel, c.position), 127).toFloat();
        ASSERT_FALSE (ink.isEmpty());
        EXPECT_NEAR (ink.getCentreX(), c.centreX, 1.5f) << c.besideBar << " " << c.position; // a glyph's side bearings
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (LinearSliderTest, DisabledSliderFadesBarAndThumb)
{
    slider.setColour (juce::Slider::trackColourId, juce::Colours::red);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::lime);
    slider.setEnabled (false);
    quorix::LinearSliderLookAndFeel lookAndFeel (transparentHelpers(), options (0.0f));
    const auto image = draw (lookAndFeel, 50.0f);

    const auto expectedBar = juce::Colours::red.withAlpha (0.2f).withSaturation (0.1f);
    // Tolerance 2: the image stores premultiplied 8-bit channels at alpha 51.
    EXPECT_TRUE (near (image.getPixelAt (20, 15), expectedBar, 2)) << image.getPixelAt (20, 15).toDisplayString (true);
    const auto thumb = image.getPixelAt (51, 15); // right of the bar, inside the 4-pixel thumb
    EXPECT_NEAR (thumb.getAlpha(), 51, 1);
    EXPECT_GT (thumb.getGreen(), 200);
}

TEST_F (LinearSliderTest, IconsShowAtBothEndsWithATextAndTheConverterWritesIt)
{
    quorix::qrxLookAndFeel fonts;
    juce::LookAndFeel::setDefaultLookAndFeel (&fonts);

    auto helpers = transparentHelpers();
    helpers.getConfiguration().enabled.background = juce::Colour (0xff808080);
    juce::Image icon (juce::Image::ARGB, 16, 16, false, juce::SoftwareImageType());
    icon.clear (icon.getBounds(), juce::Colours::white);

    /** Writes the value as "<value> dB" in UTF-8. */
    struct Text : quorix::ValueConverter<std::string, double>
    {
        bool convert (const std::string&, double&) const override { return false; }
        bool convertBack (const double& value, std::string& text) const override
        {
            text = juce::String (value, 1).toStdString() + " d\xc2\xb5";
            return true;
        }
    };
    slider.setRange (0.0, 10.0);
    slider.setValue (2.5);
    slider.setColour (juce::Slider::trackColourId, juce::Colours::black);
    quorix::LinearSliderLookAndFeel lookAndFeel (helpers, std::make_unique<Text>(),
                                                 {"placeholder", false, 0.0f, true, 4, icon, icon});
    const auto image = draw (lookAndFeel, 100.0f);

    EXPECT_EQ (lookAndFeel.getOptions().text, juce::String::fromUTF8 ("2.5 d\xc2\xb5"));
    // Icons (16 x 16, 5 pixels in): the left one under the bar, darkened; the right one brighter than the box.
    const auto box = juce::Colour (0xff808080);
    const auto left = image.getPixelAt (13, 15);
    const auto right = image.getPixelAt (187, 15);
    EXPECT_LT (left.getBrightness(), box.getBrightness() - 0.1f) << left.toDisplayString (true);
    EXPECT_GT (right.getBrightness(), box.getBrightness() + 0.1f) << right.toDisplayString (true);
    EXPECT_EQ (image.getPixelAt (170, 15), box);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace
