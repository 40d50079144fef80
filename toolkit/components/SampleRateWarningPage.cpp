#include "toolkit/components/SampleRateWarningPage.h"

#include "toolkit/look/qrxLookAndFeel.h"

namespace quorix
{
SampleRateWarningPage::SampleRateWarningPage (float minimumSampleRateToUse)
    : minimumSampleRate (minimumSampleRateToUse)
{
    setOpaque (false);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
}

void SampleRateWarningPage::setVisibleWithSize (bool shouldBeVisible, int width, int height)
{
    setVisible (shouldBeVisible);
    if (shouldBeVisible)
        setSize (width, height);
}

juce::String SampleRateWarningPage::createWarningText (float minimumSampleRateToShow)
{
    return "Please choose \n a sampling frequency \nabove " + juce::String (minimumSampleRateToShow) + "Hz\n";
}

void SampleRateWarningPage::paint (juce::Graphics& g)
{
    if (auto* qrx = findQrxLookAndFeel (this))
    {
        g.fillAll (qrx->findColour (qrxLookAndFeel::pageBackgroundColourId).withMultipliedAlpha (0.85f));
        g.setColour (qrx->findColour (juce::Label::textColourId));
        g.setFont (TextStyles::sampleRateWarning.getFont());
    }

    g.drawFittedText (createWarningText (minimumSampleRate), getLocalBounds(), juce::Justification::centred, 4, 0.0f);
}
} // namespace quorix
