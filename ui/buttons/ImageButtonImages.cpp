#include "ui/buttons/ImageButtonImages.h"

#include "ui/look/SonorellLookAndFeel.h"

namespace sonorell
{
void setImageButtonImagesFromPng (juce::ImageButton& button, const void* pngData, int pngSize)
{
    const auto image = SonorellLookAndFeel::loadScaledPngImage (pngSize, pngData, 1.0f);
    const auto width = image.isValid() ? image.getWidth() : 0;
    const auto height = image.isValid() ? image.getHeight() : 0;
    const auto half = height / 2;

    juce::Image normal, pressed;
    if (image.isValid())
    {
        normal = image.getClippedImage ({0, 0, width, juce::jmin (height, half)});
        const auto pressedHeight = juce::jmin (height - juce::jmin (height, half), half);
        pressed = image.getClippedImage ({0, height - pressedHeight, width, pressedHeight});
    }

    const juce::Colour noOverlay (0x00ffffff);
    button.setImages (false, false, true, normal, 1.0f, noOverlay, {}, 1.0f, noOverlay, pressed, 1.0f, noOverlay, 0.0f);
    button.setSize ((int)((float)width * 0.5f), (int)((float)half * 0.5f));
}
} // namespace sonorell
