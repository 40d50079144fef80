#include "ui/dialogs/OverlayContainer.h"

namespace sonorell
{
namespace
{
    constexpr juce::uint32 veil = 0x4c000000;
    constexpr int defaultWidth = 450, defaultHeight = 150;
    constexpr int margin = 10; // between a content as large as the container and its edges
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

    // Centred at its own size, but never larger than the container less a margin: a
    // dialog's buttons stay in the window, however long its text (the dialog scrolls it).
    const auto preferred = content->getPreferredBounds();
    const auto width = getWidth() > 0 ? juce::jmin (preferred.getWidth(), juce::jmax (getWidth() - 2 * margin, 0)) : preferred.getWidth();
    const auto height = getHeight() > 0 ? juce::jmin (preferred.getHeight(), juce::jmax (getHeight() - 2 * margin, 0)) : preferred.getHeight();
    content->setBounds ((getWidth() - width) / 2, (getHeight() - height) / 2, width, height);
}
} // namespace sonorell
