#include "toolkit/components/ColoredBox.h"

namespace quorix
{
ColoredBox::ColoredBox()
    : colourId (backgroundColourId)
{
}

ColoredBox::ColoredBox (juce::Colour colour)
    : colourId (backgroundColourId)
{
    setColour (backgroundColourId, colour);
}

ColoredBox::ColoredBox (int colourIdToUse)
    : colourId (colourIdToUse)
{
}

ColoredBox::ColoredBox (const ColoredBox& other)
    : juce::Component()
    , colourId (other.colourId)
{
}

ColoredBox::~ColoredBox() = default;

void ColoredBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (colourId, false));
}
} // namespace quorix
