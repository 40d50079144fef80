#include "ui/dialogs/OverlayHost.h"

namespace sonorell
{
namespace
{
    OverlayHost* overrideHost = nullptr;
} // namespace

OverlayHost* findOverlayHost()
{
    if (overrideHost != nullptr)
        return overrideHost;

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::ResizableWindow*> (desktop.getComponent (i)))
            if (auto* host = dynamic_cast<OverlayHost*> (window->getContentComponent()))
                return host;

    return nullptr;
}

void setOverlayHostOverride (OverlayHost* host)
{
    overrideHost = host;
}
} // namespace sonorell
