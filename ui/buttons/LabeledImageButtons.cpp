#include "ui/buttons/LabeledImageButtons.h"

#include "ui/InterfaceConstants.h"
#include "ui/buttons/ImageButtonImages.h"

#include <SonorellBinaryData.h>

#include <cmath>

namespace sonorell
{
namespace
{
    constexpr int imageGap = 5;

    juce::Font labelFontOfTheProduct()
    {
        return TextStyles::light14Light.getFont();
    }
} // namespace

//==============================================================================
LabeledImageButton::LabeledImageButton (const juce::String& textToShow, const juce::String& name)
    : CustomizedImageButton (name)
    , labelText (textToShow)
    , labelFont (labelFontOfTheProduct())
{
}

void LabeledImageButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    CustomizedImageButton::paintButton (g, highlighted, down);

    const juce::Colour dimmed (SharedColours::dimmedTextColour);
    if (!isEnabled())
        g.setColour (dimmed.darker().darker());
    else
        g.setColour (getToggleState() || down ? juce::Colour (SharedColours::lightTextColour) : dimmed);

    g.setFont (labelFont);
    g.drawText (labelText, juce::Rectangle<int> (0, 0, getWidth(), juce::jmax (getHeight(), 0)),
                juce::Justification::centred, false);
}

//==============================================================================
LabeledImageToogleButton::LabeledImageToogleButton (const juce::String& top, const juce::String& bottom,
                                                    const juce::String& name)
    : CustomizedImageButton (name)
    , topText (top)
    , bottomText (bottom)
    , labelFont (labelFontOfTheProduct())
{
}

void LabeledImageToogleButton::setTexts (const juce::String& newTopText, const juce::String& newBottomText)
{
    if (newTopText == topText && newBottomText == bottomText)
        return;

    topText = newTopText;
    bottomText = newBottomText;
    fitWidthToTexts();
    repaint();
}

void LabeledImageToogleButton::parentHierarchyChanged()
{
    if (getParentComponent() != nullptr)
        fitWidthToTexts();
}

void LabeledImageToogleButton::fitWidthToTexts()
{
    const auto textWidth = juce::jmax (std::ceil (labelFont.getStringWidthFloat (bottomText)),
                                       std::ceil (labelFont.getStringWidthFloat (topText)));
    const auto width = (int)(textWidth + (float)getLogicalImageBounds().getWidth() + (float)imageGap);
    setBounds (getX(), getY(), width, getHeight());
}

bool LabeledImageToogleButton::hitTest (int x, int y)
{
    return getLocalBounds().contains (x, y);
}

void LabeledImageToogleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    CustomizedImageButton::paintButton (g, highlighted, down);

    const auto image = getToggleState() || down ? getDownImage() : getNormalImage();
    const auto imageWidth = image.isValid() ? (float)image.getWidth() : 0.0f;
    const auto imageHeight = image.isValid() ? (float)image.getHeight() : 0.0f;

    const auto top = (int)std::nearbyint (((float)getHeight() - imageHeight * 0.5f) * 0.5f);
    const auto x = juce::jmin (juce::jmax (getWidth(), 0), (int)(imageWidth * 0.5f + (float)imageGap));

    g.setFont (labelFont);
    g.setColour (juce::Colour (SharedColours::lightTextColour));
    g.drawSingleLineText (topText, x, (int)(labelFont.getAscent() + (float)top - 1.0f));
    g.drawSingleLineText (bottomText, x, juce::jmax (getHeight() - 2 * top, 0) + top);
}

//==============================================================================
LabeledImageCheckBoxButton::LabeledImageCheckBoxButton (const juce::String& description, const juce::String& name)
    : CustomizedImageButton (name)
    , label ("CheckBoxDescription", description)
{
    label.setJustificationType (juce::Justification::centredLeft);
    setImageButtonImagesFromPng (*this, SonorellBinaryData::checkBox_png, SonorellBinaryData::checkBox_pngSize);

    label.setFont (labelFontOfTheProduct());
    label.setBorderSize (juce::BorderSize<int> (0));
    label.setInterceptsMouseClicks (false, false);

    // A check box that nobody could tick would be useless: a click toggles it.
    setClickingTogglesState (true);

    if (description.isNotEmpty())
        addAndMakeVisible (label);
}

juce::Rectangle<float> LabeledImageCheckBoxButton::getRequiredArea() const
{
    const auto image = getLogicalImageBounds();
    const auto font = label.getFont();
    return {0.0f, 0.0f, font.getStringWidthFloat (label.getText()) + (float)image.getWidth() + (float)imageGap + 1.0f,
            juce::jmax ((float)image.getHeight(), font.getHeight())};
}

bool LabeledImageCheckBoxButton::hitTest (int x, int y)
{
    return getLocalBounds().contains (x, y);
}

void LabeledImageCheckBoxButton::resized()
{
    if (!label.isVisible())
        return;

    const auto imageWidth = getLogicalImageBounds().getWidth();
    label.setBounds (imageWidth + imageGap, 0, juce::jmax (getWidth() - imageWidth - imageGap, 0), getHeight());
}
} // namespace sonorell
