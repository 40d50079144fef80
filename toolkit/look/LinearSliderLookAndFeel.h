#pragma once

#include "toolkit/look/DrawHelperLookAndFeel.h"
#include "toolkit/values/ValueConverter.h"

#include <memory>
#include <string>

namespace quorix
{
/** Draws a horizontal slider as a flat bar: a rounded box over the whole slider, a value bar
    from an origin to the value, a thin thumb line, a centred text that reads in contrast
    where the value bar lies under it, and optional icons at both ends. No text box.

    Colours: the slider's trackColourId (value bar), thumbColourId, textBoxTextColourId.
    A disabled slider draws the bar at alpha 0.2 and saturation 0.1, the thumb at alpha 0.2,
    and takes thickness, shading, outline and icon colour from the disabled style.
    Message thread. */
class LinearSliderLookAndFeel : public DrawHelperLookAndFeel
{
public:
    /** What the bar shows. */
    struct Options
    {
        Options (juce::String textToUse, bool textBesideBarToUse, float barOriginToUse, bool drawValueBarToUse,
                 int thumbWidthToUse, juce::Image leftImageToUse, juce::Image rightImageToUse);
        Options (const Options&);
        ~Options();

        juce::String text;      ///< drawn centred; replaced on every paint when there is a converter
        bool textBesideBar;     ///< the text uses only the part of the bar beyond the origin, away from the value
        float barOrigin;        ///< start of the value bar, 0 (left) .. 1 (right) of the inner width; clamped
        bool drawValueBar;      ///< fill the value bar and darken the icons left of the thumb
        int thumbWidth;         ///< thumb line width, and the slider area's inset at each end (pixels)
        juce::Image leftImage;  ///< icon at the left end (may be null); its alpha is drawn tinted
        juce::Image rightImage; ///< icon at the right end (may be null)
    };

    /** valueToText's convertBack turns the slider value into the text (read as UTF-8),
        followed by the slider's text-value suffix. */
    LinearSliderLookAndFeel (const DrawHelpers& drawHelpersToCopy,
                             std::unique_ptr<ValueConverter<std::string, double>> valueToText, const Options& options);
    LinearSliderLookAndFeel (const DrawHelpers& drawHelpersToCopy, const Options& options);
    ~LinearSliderLookAndFeel() override;

    /** The options, with the text of the latest paint when there is a converter. */
    Options getOptions() const { return options; }

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;

    /** The slider area inset by thumbWidth at both ends; no text box. */
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

private:
    void drawIcons (juce::Graphics& g, int width, int height, int sliderHeight, juce::Colour colour) const;

    Options options;
    std::unique_ptr<ValueConverter<std::string, double>> valueToText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinearSliderLookAndFeel)
};
} // namespace quorix
