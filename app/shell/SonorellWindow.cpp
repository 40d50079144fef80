#include "app/shell/SonorellWindow.h"

#include "app/shell/Peer.h"
#include "core/CommonHeaderConstants.h"
#include "core/Core.h"
#include "ui/InterfaceConstants.h"

namespace sonorell
{
SonorellWindow::SonorellWindow (Core& core, InternalStateModul& stateRoot, std::function<void()> quit)
    : juce::DocumentWindow ({}, juce::Colour (SharedColours::windowBackground), juce::DocumentWindow::allButtons, true)
    , quitRequest (std::move (quit))
{
    // JUCE asks only the default look-and-feel for typefaces and caches the answers.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    juce::Typeface::clearTypefaceCache();

    setUsingNativeTitleBar (true);
    setDropShadowEnabled (true);
    setResizable (true, false);
    setName (getTitle());

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (getInitialBounds (display->userArea));

    auto peer = std::make_unique<Peer> (this, core);
    peer->initialiseComponents();
    stateRoot.addChild (peer.get());
    setContentOwned (peer.release(), false);

    core.notifyListeners (Core::processingStateChanged, true);

    auto* limits = getConstrainer();
    setResizeLimits (minimumWidth, minimumHeight, juce::jmax (limits->getMaximumWidth(), minimumWidth),
                     juce::jmax (limits->getMaximumHeight(), minimumHeight));
}

SonorellWindow::~SonorellWindow()
{
    clearContentComponent();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

juce::Rectangle<int> SonorellWindow::getInitialBounds (juce::Rectangle<int> userArea)
{
    return {userArea.getX() + 50, userArea.getY() + 50, juce::jmax (userArea.getWidth() - 100, 0),
            juce::jmax (userArea.getHeight() - 100, 0)};
}

juce::String SonorellWindow::getTitle()
{
    return "Sonorell  v" + CommonHeaderConstants::getApplicationVersion();
}

Peer* SonorellWindow::getPeerContent() const
{
    return dynamic_cast<Peer*> (getContentComponent());
}

void SonorellWindow::closeButtonPressed()
{
    if (quitRequest)
        quitRequest();
}
} // namespace sonorell
