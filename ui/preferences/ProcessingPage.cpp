#include "ui/preferences/ProcessingPage.h"

namespace sonorell
{
ProcessingPage::ProcessingPage (Core* coreToUse)
    : SaveAndCancelableComponent ({})
    , core (coreToUse)
{
    juce::ignoreUnused (core);
}
} // namespace sonorell
