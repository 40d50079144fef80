#include "toolkit/components/ToggleButtonStyles.h"

#include "toolkit/look/DrawingFunctions.h"
#include "toolkit/look/TextStyle.h"

namespace quorix
{
namespace
{
    using Element = Components::ToggleButton::Element;
    using Ids = Components::ToggleButton::ColourIds;

    constexpr juce::uint32 fillFallback = 0x00ffffff;
    constexpr juce::uint32 outlineFallback = 0xff9c9c9c;
    constexpr juce::uint32 shadowFallback = 0xff171817;
    constexpr juce::uint32 captionFallback = 0xffffffff;
    constexpr juce::uint32 horizontalCaptionFallback = 0xffa5d2ff;
    constexpr juce::uint32 thumbFallback = 0xffffffff;
    constexpr juce::uint32 noShade = 0x00ffffff;

    /** What every style reads from the button before drawing. */
    struct Frame
    {
        explicit Frame (juce::Button& button)
            : width ((float)button.getWidth())
            , height ((float)button.getHeight())
            , isOn (button.getToggleState())
            , fill (findStateColour (button, Element::background, juce::Colour (fillFallback)))
            , outline (findStateColour (button, Element::outline, juce::Colour (outlineFallback)))
            , shadow (findStateColour (button, Element::shadow, juce::Colour (shadowFallback)))
            , cornerRadius ((float)(int)button.getProperties()[ComponentPropertyIds::roundedOutlineCornerRadiusInPx])
            , shadowWidth ((float)(int)button.getProperties()[ComponentPropertyIds::shadowWidthInPx])
        {
        }

        void drawBox (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour outlineColour) const
        {
            drawShadedRoundedRectangle (g, area, cornerRadius, 1.0f, fill, outlineColour, shadowWidth, shadow);
        }

        void drawThumb (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour) const
        {
            drawShadedRoundedRectangle (g, area, cornerRadius - 2.0f, 1.0f, colour, colour, 0.0f, juce::Colour (noShade));
        }

        float width, height;
        bool isOn;
        juce::Colour fill, outline, shadow;
        float cornerRadius, shadowWidth;
    };

    juce::String property (juce::Button& button, const juce::Identifier& id)
    {
        return button.getProperties()[id].toString();
    }

    juce::Font captionFont (juce::Button& button, float height)
    {
        auto name = property (button, ComponentPropertyIds::fontName);
        if (name.isEmpty())
            name = juce::Font::getDefaultSansSerifFontName();
        return juce::Font (name, property (button, ComponentPropertyIds::fontTypefaceName), height);
    }

    void fillCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, int justification)
    {
        g.fillPath (createTextPath (text.toRawUTF8(), g.getCurrentFont(), area.getX(), area.getY(), area.getWidth(),
                                    area.getHeight(), justification, true));
    }

    void setStyleProperties (juce::Component& component)
    {
        component.getProperties().set (ComponentPropertyIds::shadowWidthInPx, 5.0);
        component.getProperties().set (ComponentPropertyIds::roundedOutlineCornerRadiusInPx, 4.0);
    }
} // namespace

void paintVerticalSwitch (juce::Graphics& g, juce::Button& button)
{
    const Frame frame (button);
    const auto W = frame.width;
    const auto H = frame.height;
    const auto S = juce::jmin (W, 0.4f * H);
    frame.drawBox (g, {0.0f, 0.0f, S, H}, frame.outline);

    const auto iw = juce::jmax (S - 4.0f, 0.0f);
    const auto ih = juce::jmax (H - 4.0f, 0.0f);
    const auto th = juce::jmin (ih, (float)juce::roundToInt (0.4f * ih));
    frame.drawThumb (g, {2.0f, frame.isOn ? 2.0f : 2.0f + ih - th, iw, th},
                     findStateColour (button, Element::verticalThumb, juce::Colour (thumbFallback)));

    if (!(W - S > H))
        return;

    const auto gap = juce::jmin (W - S, 5.0f);
    const auto columnX = S + gap;
    const auto columnWidth = W - S - gap;
    const auto captionHeight = juce::jmax (H - 0.6f * H, 0.0f);
    g.setColour (findStateColour (button, Element::text, juce::Colour (captionFallback)));
    g.setFont (captionFont (button, 0.5f * H));
    fillCaption (g, property (button, ComponentPropertyIds::onText), {columnX, 0.0f, columnWidth, captionHeight},
                 juce::Justification::topLeft);
    fillCaption (g, property (button, ComponentPropertyIds::offText), {columnX, 0.6f * H, columnWidth, captionHeight},
                 juce::Justification::bottomLeft);
}

void paintTextToggle (juce::Graphics& g, juce::Button& button)
{
    const Frame frame (button);
    const juce::Rectangle<float> box (0.0f, 0.0f, frame.width, frame.height);
    const auto outline = button.isMouseOver (false)
                             ? findStateColour (button, Element::outlineOver, juce::Colour (outlineFallback))
                             : frame.outline;
    frame.drawBox (g, box, outline);

    const auto caption = property (button, frame.isOn ? ComponentPropertyIds::onText : ComponentPropertyIds::offText);
    if (caption.isEmpty())
        return;

    g.setColour (findStateColour (button, Element::text, juce::Colour (captionFallback)));
    g.setFont (captionFont (button, 0.5f * frame.height));
    g.drawFittedText (caption, box.getSmallestIntegerContainer(), juce::Justification::centred, 1, 0.0f);
}

void paintHorizontalSwitch (juce::Graphics& g, juce::Button& button)
{
    const Frame frame (button);
    const auto W = frame.width;
    const auto H = frame.height;
    g.setColour (findStateColour (button, Element::text, juce::Colour (horizontalCaptionFallback)));
    g.setFont (captionFont (button, 0.8f * H));

    const auto captionWidth = (float)juce::roundToInt (0.25f * W);
    auto x0 = 0.0f;
    auto room = W;

    const auto offText = property (button, ComponentPropertyIds::offText);
    if (offText.isNotEmpty())
    {
        const auto w = juce::jmin (room, captionWidth);
        fillCaption (g, offText, {0.0f, 0.0f, w, H}, juce::Justification::centredRight);
        x0 = w;
        room -= w;
    }

    const auto onText = property (button, ComponentPropertyIds::onText);
    if (onText.isNotEmpty())
    {
        const auto w = juce::jmin (room, captionWidth);
        fillCaption (g, onText, {x0 + room - w, 0.0f, w, H}, juce::Justification::centredLeft);
        room -= w;
    }

    const juce::Rectangle<float> box (x0 + 0.1f * room, 0.2f * H, juce::jmax (0.8f * room, 0.0f),
                                      juce::jmax (0.6f * H, 0.0f));
    frame.drawBox (g, box, frame.outline);

    const auto iw = juce::jmax (box.getWidth() - 4.0f, 0.0f);
    const auto ih = juce::jmax (box.getHeight() - 4.0f, 0.0f);
    const auto tw = juce::jmin (iw, (float)juce::roundToInt (0.4f * iw));
    const auto thumbX = frame.isOn ? box.getX() + 2.0f + iw - tw : box.getX() + 2.0f;
    frame.drawThumb (g, {thumbX, box.getY() + 2.0f, tw, ih},
                     findStateColour (button, Element::horizontalThumb, juce::Colour (thumbFallback)));
}

juce::Component& applyVerticalSwitchStyle (juce::Component& component)
{
    component.setColour (Ids::backgroundColourId, juce::Colour (0x00ffffff));
    component.setColour (Ids::outlineColourId, juce::Colour (0xffffffff));
    component.setColour (Ids::textColourId, juce::Colour (0xffffffff));
    component.setColour (Ids::shadowColourId, juce::Colour (0xff171817));
    component.setColour (Ids::verticalThumbColourId, juce::Colour (0xffffffff));
    setStyleProperties (component);
    return component;
}

juce::Component& applyTextToggleStyle (juce::Component& component)
{
    component.setColour (Ids::backgroundColourId, juce::Colour (0x00000000));
    component.setColour (Ids::outlineColourOnId, juce::Colour (0xfff1f1f1));
    component.setColour (Ids::outlineColourOffId, juce::Colour (0xff666666));
    component.setColour (Ids::outlineOverColourOnId, juce::Colour (0xffacacac));
    component.setColour (Ids::outlineOverColourOffId, juce::Colour (0xff919191));
    component.setColour (Ids::shadowColourId, juce::Colour (0xff171817));
    component.setColour (Ids::textColourOnId, juce::Colour (0xfff1f1f1));
    component.setColour (Ids::textColourOffId, juce::Colour (0xff666666));
    setStyleProperties (component);
    return component;
}

Components::ToggleButton* createVerticalSwitch (const juce::String& onText, const juce::String& offText)
{
    auto* button = new Components::ToggleButton (&paintVerticalSwitch, onText, offText);
    applyVerticalSwitchStyle (*button);
    return button;
}

Components::ToggleButton* createTextToggle (const juce::String& onText, const juce::String& offText)
{
    auto* button = new Components::ToggleButton (&paintTextToggle, onText, offText);
    applyTextToggleStyle (*button);
    return button;
}
} // namespace quorix
