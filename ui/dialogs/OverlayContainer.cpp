#include "ui/dialogs/OverlayContainer.h"

namespace sonorell
{
namespace
{
    constexpr juce::uint32 veil = 0x4c000000;
    constexpr int defaultWidth = 450, defaultHeight = 150;
} // namespace

juce::Rectangle<int> OverlayContainer::Content::getPreferredBounds()
{
    return {0, 0, defaultWidth, defaultHeight};
}

void OverlayContainer::Content::closeOverlay()
{
    if (hostContainer != nullptr && hostContainer->onClose)
        hostContainer->onClose();
}

OverlayContainer::OverlayContainer (std::unique_ptr<Content> contentToShow, std::function<void()> closeRequest)
    : content (std::move (contentToShow))
    , onClose (std::move (closeRequest))
{
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->hostContainer = this;
    }
}

OverlayContainer::~OverlayContainer()
{
    onClose = nullptr;
    content.reset();
}

void OverlayContainer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (veil));
}

void OverlayContainer::resized()
{
    if (content == nullptr)
        return;

    // Centred at its own size; the half offsets are truncated toward zero, also when the
    // content is larger than the container.
    const auto preferred = content->getPreferredBounds();
    content->setBounds ((getWidth() - preferred.getWidth()) / 2, (getHeight() - preferred.getHeight()) / 2,
                        preferred.getWidth(), preferred.getHeight());
}
} // namespace sonorell
