#pragma once

#include "toolkit/components/UncoveredAreaRepainter.h"
#include "ui/look/SonorellLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Core;
class InternalStateModul;

namespace sonorell
{
class Peer;

/** The program's only top-level window: it carries the product look-and-feel (JUCE's
    default while the window exists), shows the Peer as its content and turns the close
    button into a quit request; it never closes itself.

    Thread: message thread. */
class SonorellWindow : public juce::DocumentWindow
{
public:
    /** The smallest size the frame can be dragged to. */
    static constexpr int minimumWidth = 650;
    static constexpr int minimumHeight = 550;

    /** Builds the window on the desktop (hidden), 50 pixels inside the primary display's
        user area, with the Peer as content, whose state module becomes a child of
        stateRoot; asks the Core for change code 2 so every listener refreshes once the loop
        runs.
        @param core         must outlive the window
        @param stateRoot    the root of the state tree; must outlive the window
        @param quitRequest  what the close button asks for (the application's quit request) */
    SonorellWindow (Core& core, InternalStateModul& stateRoot, std::function<void()> quitRequest);

    /** Deletes the Peer, then resets JUCE's default look-and-feel before its own goes. */
    ~SonorellWindow() override;

    /** The window's bounds on a user area: 50 pixels inside on every side, never negative. */
    static juce::Rectangle<int> getInitialBounds (juce::Rectangle<int> userArea);

    /** "Sonorell  v" and the version text (two spaces). */
    static juce::String getTitle();

    /** The content. */
    Peer* getPeerContent() const;

    /** Asks to quit; the window stays open. */
    void closeButtonPressed() override;

    SonorellLookAndFeel& getProductLook() noexcept { return lookAndFeel; }

    const quorix::UncoveredAreaRepainter& getUncoveredAreaRepainter() const noexcept { return uncoveredAreaRepainter; }

private:
    std::function<void()> quitRequest;
    SonorellLookAndFeel lookAndFeel;
    // A box or panel closed over the window is drawn over at once, not left on the screen.
    quorix::UncoveredAreaRepainter uncoveredAreaRepainter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonorellWindow)
};
} // namespace sonorell
