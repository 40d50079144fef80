#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace sonorell
{
/** The darkened layer over the main content that shows one message, question or small
    panel at a time, centred at the size it asks for, never larger than the layer. The main content owns the one
    container and gives it its whole area. Thread: message thread. */
class OverlayContainer : public juce::Component
{
public:
    /** What an overlay shows: a dialog or a panel. */
    class Content : public juce::Component
    {
    public:
        /** The size the content wants (only the size is used); by default 450 x 150. */
        virtual juce::Rectangle<int> getPreferredBounds();

        /** Asks the container that shows this content to close (the main content takes it
            away without deleting it); nothing while the content is not shown. */
        void closeOverlay();

        /** The container that shows this content, or null. */
        OverlayContainer* getHostContainer() const noexcept { return hostContainer; }

    private:
        friend class OverlayContainer;
        OverlayContainer* hostContainer = nullptr;
    };

    /** Shows content (may be null) as its only child; onClose is the close request of the
        container's creator, run by Content::closeOverlay. */
    OverlayContainer (std::unique_ptr<Content> content, std::function<void()> onClose);

    /** Forgets the close request, then deletes the content. */
    ~OverlayContainer() override;

    /** The content shown, or null. */
    Content* getContent() const noexcept { return content.get(); }

    /** Darkens everything with black at alpha 0x4c. */
    void paint (juce::Graphics& g) override;

    /** Centres the content at the size of its preferred bounds, limited to the container's
        size less 10 pixels at each edge (unless the container has no size yet). */
    void resized() override;

private:
    friend class Content;

    std::unique_ptr<Content> content;
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayContainer)
};
} // namespace sonorell
