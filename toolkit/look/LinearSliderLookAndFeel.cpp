#include "toolkit/look/LinearSliderLookAndFeel.h"

namespace quorix
{
namespace
{
    /** An icon's rectangle at one end: at most 80 % of height high, proportions kept. */
    juce::Rectangle<float> iconArea (const juce::Image& image, bool atLeft, float width, float sliderHeight,
                                     float height)
    {
        const auto imageHeight = image.isValid() ? (float)image.getHeight() : 0.0f;
        const auto ih = juce::jmin (height * 0.8f, imageHeight);
        const auto iw = ih > 0.0f ? ih * (float)image.getWidth() / imageHeight : 0.0f;
        const auto x = atLeft ? 5.0f : width - iw - 5.0f;
        return {x, sliderHeight / 2.0f - ih / 2.0f, iw, ih};
    }
} // namespace

LinearSliderLookAndFeel::Options::Options (juce::String textToUse, bool textBesideBarToUse, float barOriginToUse,
                                           bool drawValueBarToUse, int thumbWidthToUse, juce::Image leftImageToUse,
                                           juce::Image rightImageToUse)
    : text (std::move (textToUse))
    , textBesideBar (textBesideBarToUse)
    , barOrigin (barOriginToUse)
    , drawValueBar (drawValueBarToUse)
    , thumbWidth (thumbWidthToUse)
    , leftImage (std::move (leftImageToUse))
    , rightImage (std::move (rightImageToUse))
{
}

LinearSliderLookAndFeel::Options::Options (const Options&) = default;
LinearSliderLookAndFeel::Options::~Options() = default;

LinearSliderLookAndFeel::LinearSliderLookAndFeel (const DrawHelpers& drawHelpersToCopy,
                                                  std::unique_ptr<ValueConverter<std::string, double>> converter,
                                                  const Options& optionsToUse)
    : DrawHelperLookAndFeel (drawHelpersToCopy)
    , options (optionsToUse)
    , valueToText (std::move (converter))
{
}

LinearSliderLookAndFeel::LinearSliderLookAndFeel (const DrawHelpers& drawHelpersToCopy, const Options& optionsToUse)
    : LinearSliderLookAndFeel (drawHelpersToCopy, nullptr, optionsToUse)
{
}

LinearSliderLookAndFeel::~LinearSliderLookAndFeel() = default;

juce::Slider::SliderLayout LinearSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const auto t = options.thumbWidth;
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = {t, 0, juce::jmax (juce::jmax (slider.getWidth() - t, 0) - t, 0), slider.getHeight()};
    layout.textBoxBounds = {};
    return layout;
}

void LinearSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int, int height, float sliderPos, float,
                                                float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    auto& helpers = getDrawHelpers();
    const auto& cfg = helpers.getConfiguration();
    const auto W = slider.getWidth();
    const auto H = slider.getHeight();
    const auto enabled = slider.isEnabled();
    const auto& style = enabled ? cfg.enabled : cfg.disabled;

    auto valueColour = slider.findColour (juce::Slider::trackColourId);
    if (!enabled)
        valueColour = valueColour.withAlpha (0.2f).withSaturation (0.1f);

    juce::Path box;
    box.addRoundedRectangle (0.0f, 0.0f, (float)W, (float)H, cfg.enabled.cornerRadius);
    g.setColour (cfg.enabled.background);
    g.fillPath (box);

    const auto t = (int)style.outlineThickness;
    const juce::Rectangle<int> inner (t, t, juce::jmax (W - 2 * t, 0), juce::jmax (H - 2 * t, 0));
    const auto origin = style.outlineThickness + (float)inner.getWidth() * juce::jlimit (0.0f, 1.0f, options.barOrigin);

    auto textArea = inner;
    if (options.textBesideBar)
    {
        const auto o = (int)origin;
        textArea = sliderPos > origin
                       ? juce::Rectangle<int> (juce::jmin (o, t), t, juce::jmax (o - t, 0), inner.getHeight())
                       : juce::Rectangle<int> (o, t, juce::jmax (inner.getWidth() - o + t, 0), inner.getHeight());
    }

    if (valueToText != nullptr)
    {
        std::string text;
        valueToText->convertBack (slider.getValue(), text);
        options.text = juce::String::fromUTF8 (text.c_str(), (int)text.size()) + slider.getTextValueSuffix();
    }

    const auto drawText = [&]
    { g.drawFittedText (options.text, textArea, juce::Justification::centred, 1); };

    if (options.text.isNotEmpty())
    {
        g.setColour (slider.findColour (juce::Slider::textBoxTextColourId));
        drawText();
    }

    const auto lo = juce::roundToInt (juce::jmin (sliderPos, origin));
    const auto hi = juce::roundToInt (juce::jmax (sliderPos, origin));
    const juce::Rectangle<int> valueBar (lo, t, juce::jmax (hi - lo, 0), inner.getHeight());
    if (options.drawValueBar)
    {
        g.setColour (valueColour);
        g.fillRect (valueBar);
    }

    auto thumbColour = slider.findColour (juce::Slider::thumbColourId);
    if (!enabled)
        thumbColour = thumbColour.withAlpha (0.2f);
    const auto p = (int)sliderPos;
    const auto q = (int)((float)height - style.outlineThickness);
    g.setColour (thumbColour);
    g.drawLine ((float)p, (float)t, (float)p, (float)q, (float)options.thumbWidth);

    helpers.drawShading (g, box, enabled);
    helpers.drawOutline (g, false, slider.isMouseOver (true) && enabled, enabled, box);

    if (options.text.isNotEmpty())
    {
        // Scoped, so that the icons below show whether or not there is a text.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (valueBar);
        g.setColour (valueColour.contrasting (1.0f));
        drawText();
    }

    auto iconColour = style.background;
    if (!enabled)
        iconColour = iconColour.withAlpha ((juce::uint8)juce::jmin (255, juce::roundToInt (iconColour.getAlpha() * 0.4f)));

    const auto clip = g.getClipBounds();
    drawIcons (g, W, height, H, iconColour.brighter (0.4f));

    if (options.drawValueBar)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::jmin (clip.getX(), p), clip.getY(), juce::jmax (p - clip.getX(), 0), clip.getHeight());
        drawIcons (g, W, height, H, iconColour.darker (0.4f));
    }
}

void LinearSliderLookAndFeel::drawIcons (juce::Graphics& g, int width, int height, int sliderHeight,
                                         juce::Colour colour) const
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setColour (colour);
    for (const auto atLeft : {true, false})
    {
        const auto& image = atLeft ? options.leftImage : options.rightImage;
        const auto area = iconArea (image, atLeft, (float)width, (float)sliderHeight, (float)height).getSmallestIntegerContainer();
        if (image.isValid())
            g.drawImageWithin (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                               juce::RectanglePlacement::centred, true);
    }
}
} // namespace quorix
