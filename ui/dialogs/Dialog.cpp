#include "ui/dialogs/Dialog.h"

#include "ui/InterfaceConstants.h"

namespace sonorell
{
Dialog::Dialog (const DialogMessage& message)
    : juce::Component ("Dialog")
    , kind (message.kind)
{
    titleText.setJustification (juce::Justification::centredTop);
    titleText.append (message.title, TextStyles::light18Bright.getFont(), TextStyles::light18Bright.getColour());
}
} // namespace sonorell
