#include "ui/dialogs/AboutPanel.h"

#include "toolkit/components/ProductTitle.h"
#include "toolkit/components/SystemInformation.h"
#include "toolkit/look/qrxLookAndFeel.h"
#include "ui/InterfaceConstants.h"
#include "ui/dialogs/Dialog.h"
#include "ui/dialogs/OverlayHost.h"

namespace sonorell
{
namespace
{
    constexpr int panelSize = 300;
    constexpr int buttonHeight = 21;
    constexpr int buttonBandTop = 100;

    void replaceOverlay (std::unique_ptr<OverlayContainer::Content> content)
    {
        if (auto* host = findOverlayHost())
            host->showOverlay (std::move (content));
    }
} // namespace

juce::String AboutPanel::getProductPageAddress()
{
    return juce::String (webSiteAddress) + "/products/" + "Sonorell";
}

juce::File AboutPanel::getDefaultManualFile()
{
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
        .getChildFile ("quorix")
        .getChildFile ("Sonorell")
        .getChildFile ("Sonorell.pdf");
}

AboutPanel::AboutPanel (const juce::String& name, const juce::String& version, juce::Component* owner,
                        quorix::DesktopOpener* openerToUse, const juce::File& manual)
    : productName (name)
    , productVersion (version)
    , background (quorix::createProductTitleLayout ("About", name))
    , panel (nullptr, true, true, owner, {0, 0, panelSize, panelSize})
    , opener (openerToUse != nullptr ? *openerToUse : quorix::SystemDesktopOpener::getInstance())
    , manualFile (manual == juce::File() ? getDefaultManualFile() : manual)
{
    panel.enableCloseOnDoubleClick();

    for (auto* button : {&openUserGuideButton, &visitWebsiteButton, &copySystemInfoButton, &closeButton})
    {
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (SharedColours::lightTextColour));
        button->addListener (this);
        addAndMakeVisible (button);
    }
}

AboutPanel::~AboutPanel() = default;

juce::Rectangle<int> AboutPanel::getPreferredBounds()
{
    return {getWidth() / 2 - panelSize / 2, getHeight() / 2 - panelSize / 2, panelSize, panelSize};
}

void AboutPanel::paint (juce::Graphics& g)
{
    // The panel part is never shown itself: it lends its background to this content.
    panel.paint (g);

    if (auto* look = dynamic_cast<quorix::qrxLookAndFeel*> (&panel.getLookAndFeel()))
        look->drawBrandBackground (g, background, true);
}

void AboutPanel::resized()
{
    background.setBounds (getLocalBounds());

    const auto buttonWidth = juce::jmax (getWidth() - 60, 0);
    const auto band = juce::jmax (juce::jmax (getHeight() - 20, 0) - 160, 0);
    const auto slot = (int)((float)band * 0.25f);

    auto top = buttonBandTop, left = band;
    for (auto* button : {&openUserGuideButton, &visitWebsiteButton, &copySystemInfoButton, &closeButton})
    {
        const auto height = juce::jmin (slot, left);
        button->setBounds (30, top + (height - buttonHeight) / 2, buttonWidth, buttonHeight);
        top += height;
        left -= height;
    }
}

void AboutPanel::buttonClicked (juce::Button* button)
{
    if (button == &visitWebsiteButton)
    {
        if (opener.openUrl (webSiteAddress))
            closeOverlay();
    }
    else if (button == &openUserGuideButton)
    {
        openUserGuide();
    }
    else if (button == &copySystemInfoButton)
    {
        copySystemInformation();
    }
    else if (button == &closeButton)
    {
        closeOverlay();
    }
}

void AboutPanel::openUserGuide()
{
    if (manualFile.existsAsFile() && opener.openDocument (manualFile))
    {
        closeOverlay();
        return;
    }

    auto* openerForDialog = &opener;
    const DialogMessage message{DialogMessage::error, "Open user manual",
                                "Could not open user manual.\nPlease download the manual from our website\n" + juce::String (webSiteAddress) + "."};
    // Showing the dialog deletes this panel: nothing of it is touched afterwards.
    replaceOverlay (createConfirmationDialog (
        message, [openerForDialog]
        { openerForDialog->openUrl (getProductPageAddress()); },
        {}, juce::translate ("Open website"), juce::translate ("Cancel")));
}

void AboutPanel::copySystemInformation()
{
    const auto copied = quorix::copySystemInformationToClipboard (productName, productVersion);
    const DialogMessage message{copied ? DialogMessage::information : DialogMessage::error, "Copy system information",
                                copied ? "System information was copied to clipboard."
                                       : "System information could not be copied to clipboard."};
    // Showing the dialog deletes this panel: nothing of it is touched afterwards.
    replaceOverlay (createMessageDialog (message));
}
} // namespace sonorell
