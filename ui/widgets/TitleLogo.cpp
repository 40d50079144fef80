#include "ui/widgets/TitleLogo.h"

#include "ui/buttons/ImageButtonImages.h"

#include <SonorellBinaryData.h>

namespace sonorell
{
TitleLogo::TitleLogo (juce::ApplicationCommandManager& manager)
    : juce::Component ("TitleLogo")
    , commandManager (manager)
{
    setOpaque (false);
    setWantsKeyboardFocus (false);
    setImageButtonImagesFromPng (button, SonorellBinaryData::titleLogo_png, SonorellBinaryData::titleLogo_pngSize);
    addAndMakeVisible (button);
}

void TitleLogo::parentHierarchyChanged()
{
    button.setCommandToTrigger (&commandManager, searchCommandId, true);
}

void TitleLogo::resized()
{
    const auto bounds = button.getLogicalImageBounds();
    button.setBounds ((getWidth() - bounds.getWidth()) / 2, (getHeight() - bounds.getHeight()) / 2, bounds.getWidth(),
                      bounds.getHeight());
}
} // namespace sonorell
