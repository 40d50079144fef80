#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** A page laid over a product's interface while the audio runs below the lowest sampling
    frequency it supports, asking the user for a higher one.

    Through a qrxLookAndFeel it darkens what lies below (the page background colour at
    alpha 0.85) and writes its three centred lines in Roboto Regular 18 and the label text
    colour; with another look-and-feel it stays transparent and writes them in the graphics
    context's colour and font. Message thread only. */
class SampleRateWarningPage : public juce::Component
{
public:
    /** @param minimumSampleRate  the lowest supported rate, in Hz */
    explicit SampleRateWarningPage (float minimumSampleRate);

    /** Shows or hides the page; when shown it takes the size width x height where it is. */
    void setVisibleWithSize (bool shouldBeVisible, int width, int height);

    float getMinimumSampleRate() const noexcept { return minimumSampleRate; }

    /** "Please choose \n a sampling frequency \nabove <rate>Hz\n", the rate written as JUCE
        writes a float. */
    static juce::String createWarningText (float minimumSampleRate);

    void paint (juce::Graphics& g) override;

private:
    float minimumSampleRate;
};
} // namespace quorix
