#include "toolkit/look/RotarySliderLookAndFeel.h"

#include "toolkit/components/ComponentOwnedObjectDeleteHelper.h"
#include "toolkit/components/LabelWithoutTextEditorPopup.h"

namespace quorix
{
namespace
{
    const juce::Identifier unitProperty ("unit");
    const juce::Identifier defaultValueProperty ("defaultValue");
    constexpr float holeProportion = 0.7f;

    juce::Path ringSegment (juce::Rectangle<float> box, float from, float to)
    {
        juce::Path path;
        path.addPieSegment (box, from, to, holeProportion);
        return path;
    }

    juce::Point<float> pointAt (juce::Point<float> centre, float radius, float angle)
    {
        return {centre.x + std::sin (angle) * radius, centre.y - std::cos (angle) * radius};
    }
} // namespace

void RotarySliderLookAndFeelCustomMouseListener::mouseDoubleClick (const juce::MouseEvent& event)
{
    auto* slider = dynamic_cast<juce::Slider*> (event.eventComponent);
    if (slider == nullptr || event.mods.isShiftDown())
        return;

    for (auto* child : slider->getChildren())
        if (auto* valueBox = dynamic_cast<juce::Label*> (child))
        {
            valueBox->showEditor();
            return;
        }
}

void ResetSliderMouseListener::mouseDoubleClick (const juce::MouseEvent& event)
{
    auto* slider = dynamic_cast<juce::Slider*> (event.eventComponent);
    if (slider == nullptr || !event.mods.isShiftDown())
        return;

    const auto value = slider->getProperties()[defaultValueProperty];
    if (!value.isVoid())
        slider->setValue ((double)value, juce::sendNotificationAsync);
}

void enableResetToDefault (juce::Slider& slider, std::optional<double> defaultValue)
{
    auto listener = std::make_unique<ResetSliderMouseListener>();
    auto* registered = listener.get();
    attachOwnedObject<juce::MouseListener> (true, slider, std::move (listener));
    slider.addMouseListener (registered, false);
    slider.getProperties().set (defaultValueProperty, defaultValue ? juce::var (*defaultValue) : juce::var());
}

RotarySliderLookAndFeel::RotarySliderLookAndFeel (const DrawHelpers& drawHelpersToCopy)
    : DrawHelperLookAndFeel (drawHelpersToCopy)
    , customMouseListener (std::make_unique<RotarySliderLookAndFeelCustomMouseListener>())
{
    getDrawHelpers().getConfiguration().enabled.cornerRadius -= 1.5f;
}

RotarySliderLookAndFeel::~RotarySliderLookAndFeel()
{
    for (auto& slider : slidersWithListener)
        if (slider != nullptr)
            slider->removeMouseListener (customMouseListener.get());
}

void RotarySliderLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPosProportional, float rotaryStartAngle,
                                                float rotaryEndAngle, juce::Slider& slider)
{
    auto& helpers = getDrawHelpers();
    const auto& cfg = helpers.getConfiguration();
    const auto size = (float)juce::jmin (width, height);
    const auto d = juce::jmax (size - 1.0f, 0.0f);
    const juce::Rectangle<float> box ((float)x + 0.5f, (float)y + 0.5f, d, d);
    const auto r = d / 2.0f;
    const auto centre = box.getCentre();
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto hover = slider.isMouseOver (false) && slider.isEnabled();

    const auto ring = ringSegment (box, rotaryStartAngle, rotaryEndAngle);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillPath (ring);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.fillPath (ringSegment (box, rotaryStartAngle, angle));
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillPath (ringSegment (box, angle, juce::jmin (rotaryEndAngle, angle + 0.05f)));

    // A thin dark band along the ring's inner edge, then a shade along its lower rim.
    const auto shade = cfg.enabled.topShade;
    juce::ColourGradient inner (shade, centre, juce::Colours::transparentBlack, centre.translated (r, 0.0f), true);
    inner.addColour (0.7, shade);
    inner.addColour (0.757, juce::Colours::transparentBlack);
    g.setGradientFill (inner);
    g.fillPath (ring);

    const auto rimCentre = centre.translated (0.0f, 2.0f);
    juce::ColourGradient rim (juce::Colours::transparentBlack, rimCentre, shade, rimCentre.translated (r + 1.0f, 0.0f),
                              true);
    rim.addColour (0.886, juce::Colours::transparentBlack);
    g.setGradientFill (rim);
    g.fillPath (ring);

    juce::Path outline;
    outline.startNewSubPath (pointAt (centre, holeProportion * r, rotaryStartAngle));
    outline.addCentredArc (centre.x, centre.y, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, false);
    outline.lineTo (pointAt (centre, holeProportion * r, rotaryEndAngle));
    const auto& style = slider.isEnabled() ? cfg.enabled : cfg.disabled;
    g.setColour (hover ? style.outlineOn : style.outlineHighlighted);
    g.strokePath (outline, juce::PathStrokeType (cfg.enabled.outlineThickness, juce::PathStrokeType::mitered,
                                                 juce::PathStrokeType::butt));

    g.setColour (slider.findColour (juce::Slider::textBoxTextColourId));
    g.drawText (slider.getProperties()[unitProperty].toString(),
                juce::Rectangle<float> (0.5f, 0.0f, (float)slider.getWidth(), (float)slider.getHeight()),
                juce::Justification::centredBottom, true);
}

juce::Label* RotarySliderLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = new LabelWithoutTextEditorPopup ({}, {});
    label->setBorderSize (juce::BorderSize<int> (0));
    label->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setJustificationType (juce::Justification::centred);
    label->setInterceptsMouseClicks (false, true);

    slider.addMouseListener (customMouseListener.get(), false); // JUCE ignores a second registration
    if (!slidersWithListener.contains (&slider))
        slidersWithListener.add (&slider);
    return label;
}

juce::Slider::SliderLayout RotarySliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const auto w = slider.getWidth();
    const auto h = slider.getHeight();
    const auto size = juce::jmin (w, h);
    const auto dx = (int)(h * -0.2);
    const auto dy = (int)(h * -0.23);

    juce::Slider::SliderLayout layout;
    layout.sliderBounds = {0, 0, size, size};
    layout.textBoxBounds = {-dx, -dy, juce::jmax (size + 2 * dx, 0), juce::jmax (size + 2 * dy, 0)};
    return layout;
}
} // namespace quorix
