#include "ui/look/HackyFeel.h"

#include "toolkit/look/FallbackFontSwitch.h"
#include "ui/InterfaceConstants.h"

#include <atomic>

namespace sonorell
{
namespace
{
    std::atomic<int> liveInstances{0};
}

HackyFeel::HackyFeel()
{
    ++liveInstances;
}

HackyFeel::~HackyFeel()
{
    --liveInstances;
}

int HackyFeel::getNumLiveInstances() noexcept
{
    return liveInstances.load();
}

void HackyFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    g.setColour (juce::Colour (SharedColours::contentBackground));
    g.fillRect (1, 5, juce::jmax (0, editor.getWidth() - 2), juce::jmax (0, juce::jmax (0, editor.getHeight() - 2) - 4));
}

void HackyFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

void HackyFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    auto colour = label.findColour (juce::Label::textColourId);
    if (!label.isEnabled())
        colour = colour.darker (0.4f);

    g.setFont (getLabelFont (label));
    g.setColour (colour);
    g.drawText (label.getText(), label.getBorderSize().subtractedFrom (label.getLocalBounds()),
                label.getJustificationType(), true);
}

juce::Font HackyFeel::getLabelFont (juce::Label& label)
{
    // One path box per instance: its label's last text is all there is to remember.
    if (label.getText() != labelText || label.getFont() != labelFont)
    {
        labelText = label.getText();
        labelFont = label.getFont();
        fontForLabelText = quorix::FallbackFontSwitch::chooseFont (labelText, labelFont);
    }

    return fontForLabelText;
}
} // namespace sonorell
