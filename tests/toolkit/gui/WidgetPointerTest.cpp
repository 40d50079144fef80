#include "toolkit/components/HoverAndDisableStateEffectSetter.h"
#include "toolkit/components/IconButton.h"
#include "toolkit/components/SvgButton.h"
#include "toolkit/components/ToggleButtonStyles.h"
#include "toolkit/look/RotarySliderLookAndFeel.h"
#include "toolkit/look/TextEditorLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
/** A real window; the pointer is fed through its peer, as the X server's events would be. */
class WidgetPointerTest : public testing::Test
{
protected:
    WidgetPointerTest()
    {
        window.setBounds (60, 60, 400, 300);
        window.addToDesktop (0); // no title bar: Xvfb runs without a window manager
        window.setVisible (true);
    }

    ~WidgetPointerTest() override
    {
        leave();
        window.removeFromDesktop();
    }

    void send (juce::Point<float> position, juce::ModifierKeys mods)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        time += 20; // well inside the double-click interval, well apart for the mouse source
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    /** Moves the real pointer (isMouseOver asks the X server where it is) and waits,
        bounded, until the component under it has heard. */
    void moveTo (juce::Component& target)
    {
        placePointer (target.getScreenBounds().getCentre());
        send (window.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat(), {});
        dispatchUntil ([&]
                       { return target.isMouseOver (true); });
    }

    void leave()
    {
        placePointer ({5, 5}); // outside the window
        send (window.getLocalPoint (nullptr, juce::Point<int> (5, 5)).toFloat(), {});
        for (int i = 0; i < 10; ++i)
            dispatch();
    }

    static void placePointer (juce::Point<int> screenPosition)
    {
        juce::Desktop::setMousePosition (screenPosition);
        dispatchUntil ([screenPosition]
                       { return juce::Desktop::getMousePosition() == screenPosition; });
    }

    void doubleClick (juce::Component& target, int extraModifiers)
    {
        const auto p = window.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier | extraModifiers);
        const juce::ModifierKeys up (extraModifiers);
        time += 2000; // a new gesture, not the third click of the last one
        // Keyboard modifiers reach mouse events through JUCE's record of the keys held.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (extraModifiers);
        for (int i = 0; i < 2; ++i)
        {
            send (p, down);
            send (p, up);
        }
        dispatch();
        juce::ModifierKeys::currentModifiers = {};
    }

    static void dispatch() { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); }

    /** Dispatches until done() holds, ten seconds at most (a loaded CI machine can stall the
        X server and this program for seconds). */
    template <typename Condition>
    static void dispatchUntil (Condition done)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (!done() && juce::Time::getMillisecondCounter() < end)
            dispatch();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

struct ValueHeard : juce::Slider::Listener
{
    void sliderValueChanged (juce::Slider*) override { ++calls; }
    int calls = 0;
};

TEST_F (WidgetPointerTest, RotarySliderDoubleClicksOpenTheEditorOrReset)
{
    auto look = std::make_unique<quorix::RotarySliderLookAndFeel> (quorix::DrawHelpers (quorix::DrawHelpers::getStandardConfiguration()));
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.2);
    slider.setBounds (20, 20, 100, 100);
    slider.setLookAndFeel (look.get());
    window.addAndMakeVisible (slider);
    quorix::enableResetToDefault (slider, 0.5);
    ValueHeard heard;
    slider.addListener (&heard);

    doubleClick (slider, 0);
    auto* valueBox = valueBoxOf (slider);
    ASSERT_NE (valueBox, nullptr);
    EXPECT_TRUE (valueBox->isBeingEdited());
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.2);
    valueBox->hideEditor (true);

    heard.calls = 0;
    doubleClick (slider, juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.5);
    dispatchUntil ([&]
                   { return heard.calls > 0; }); // listeners hear of it asynchronously
    EXPECT_GE (heard.calls, 1);
    EXPECT_FALSE (valueBox->isBeingEdited());

    // A void default: Shift + double click leaves the value alone.
    quorix::enableResetToDefault (slider, std::nullopt);
    slider.setValue (0.3);
    doubleClick (slider, juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.3);

    // The look goes: its listener must be gone from the slider, so a double click reaches nothing dead.
    juce::LookAndFeel_V4 plain;
    slider.setLookAndFeel (&plain);
    look.reset();
    doubleClick (slider, 0);
    EXPECT_FALSE (valueBoxOf (slider) != nullptr && valueBoxOf (slider)->isBeingEdited());
    slider.removeListener (&heard);
    slider.setLookAndFeel (nullptr);
}

constexpr const char* squareSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
                                  "<rect width=\"10\" height=\"10\" fill=\"#ffffff\"/></svg>";
constexpr const char* wideSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\" viewBox=\"0 0 20 10\">"
                                "<rect width=\"20\" height=\"10\" fill=\"#ffffff\"/></svg>";

TEST_F (WidgetPointerTest, IconButtonFadesWhileHoveredOrDisabled)
{
    quorix::IconButton button (quorix::IconButton::Properties ("icon", squareSvg, -1, juce::DropShadow (juce::Colours::transparentBlack, 0, {})));
    button.setBounds (20, 20, 40, 40);
    window.addAndMakeVisible (button);
    const auto alphaAtCentre = [&]
    { return (int)button.createComponentSnapshot (button.getLocalBounds()).convertedToFormat (juce::Image::ARGB).getPixelAt (20, 20).getAlpha(); };
    EXPECT_EQ (alphaAtCentre(), 255);

    moveTo (button);
    ASSERT_TRUE (button.isMouseOver (true));
    EXPECT_NEAR (alphaAtCentre(), 178, 1); // 0.7 of 255; 8-bit alpha rounds either way

    leave();
    EXPECT_EQ (button.getComponentEffect(), nullptr);
    EXPECT_EQ (alphaAtCentre(), 255);

    // Disabled, JUCE's drawable button draws its image at 0.4 itself: 0.4 x 0.7 of 255 is 71.4.
    button.setEnabled (false);
    EXPECT_NEAR (alphaAtCentre(), 71, 2);
    moveTo (button);
    leave();
    EXPECT_NEAR (alphaAtCentre(), 71, 2) << "disabled stays faded whatever the mouse does";
    button.setEnabled (true);
    EXPECT_EQ (alphaAtCentre(), 255);
}

TEST_F (WidgetPointerTest, SvgButtonShowsItsHoverImageOnlyWhileHovered)
{
    quorix::SvgButton button (quorix::SvgButton::Options ("svg", wideSvg, squareSvg, true, -1, -1, juce::DropShadow (juce::Colours::transparentBlack, 0, {}), 36));
    button.setBounds (20, 20, 40, 40);
    window.addAndMakeVisible (button);
    const juce::Rectangle<float> square (0.0f, 0.0f, 10.0f, 10.0f);
    EXPECT_NE (button.getCurrentImage()->getDrawableBounds(), square);
    moveTo (button);
    EXPECT_EQ (button.getCurrentImage()->getDrawableBounds(), square);
    leave();
    EXPECT_NE (button.getCurrentImage()->getDrawableBounds(), square);
}

TEST_F (WidgetPointerTest, HoverHighlightOfTextEditorsAndTextToggles)
{
    quorix::DrawHelpers helpers (quorix::DrawHelpers::getStandardConfiguration());
    quorix::TextEditorLookAndFeel plain (helpers, {});
    quorix::TextEditorWithUnitLookAndFeel withUnit (helpers);
    juce::TextEditor editor;
    editor.setBounds (20, 20, 100, 24);
    editor.setEnabled (false);
    window.addAndMakeVisible (editor);
    moveTo (editor);
    ASSERT_TRUE (editor.isMouseOver (true));

    const auto topMiddle = [&] (juce::LookAndFeel& look)
    {
        juce::Image image (juce::Image::ARGB, 100, 24, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        look.fillTextEditorBackground (g, 100, 24, editor);
        return image.getPixelAt (50, 0);
    };
    EXPECT_EQ (topMiddle (plain), juce::Colour (0xffa5a5a5)) << "the plain field highlights even when disabled";
    EXPECT_EQ (topMiddle (withUnit), juce::Colour (0xff666666)) << "the unit field highlights only when enabled";

    // A framed text toggle takes its hover outline while the mouse is over it.
    std::unique_ptr<quorix::Components::ToggleButton> toggle (quorix::createTextToggle ("on", "off"));
    toggle->setBounds (20, 60, 80, 24);
    window.addAndMakeVisible (*toggle);
    const auto outlineOf = [&]
    {
        juce::Image image (juce::Image::ARGB, 80, 24, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        quorix::paintTextToggle (g, *toggle);
        return image.getPixelAt (40, 0);
    };
    EXPECT_EQ (outlineOf(), juce::Colour (0xff666666));
    moveTo (*toggle);
    EXPECT_EQ (outlineOf(), juce::Colour (0xff919191));
    leave();
}
} // namespace
