#include "toolkit/components/InformationsPanel.h"

#include "toolkit/components/BasePeer.h"
#include "toolkit/components/Dialog.h"
#include "toolkit/components/ProductTitle.h"
#include "toolkit/components/SystemInformation.h"
#include "toolkit/look/PanelDrawing.h"
#include "toolkit/look/qrxLookAndFeel.h"
#include "toolkit/support/DesktopOpener.h"

namespace quorix
{
namespace
{
    constexpr juce::uint32 buttonTextColour = 0xffcdcdcd;
    constexpr int buttonHeight = 21;
    constexpr int buttonBandTop = 110;

    ProductStrings findProductStrings (juce::Component& component)
    {
        if (auto* qrx = findQrxLookAndFeel (&component))
            return qrx->getProductStrings();
        return {};
    }
} // namespace

InformationsPanel::InformationsPanel (const Options& options)
    : Panel (options.modalCallback, true, true, options.owner, {0, 0, 300, 300})
    , productName (options.productName)
    , productVersion (options.productVersion)
    , brandBackground (createProductTitleLayout ("About", options.productName))
    , opener (options.opener)
{
    for (auto* button : {&userGuideButton, &websiteButton, &copyButton, &closeButton})
    {
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (buttonTextColour));
        button->addListener (this);
        addAndMakeVisible (button);
    }
    enableCloseOnDoubleClick();
}

InformationsPanel::~InformationsPanel() = default;

juce::TextButton& InformationsPanel::getButton (ButtonIndex index) noexcept
{
    switch (index)
    {
        case openUserGuide:
            return userGuideButton;
        case visitWebsite:
            return websiteButton;
        case copySystemInformation:
            return copyButton;
        case closePanel:
        default:
            return closeButton;
    }
}

void InformationsPanel::paint (juce::Graphics& g)
{
    drawPanelFrame (g, *this);
    if (auto* qrx = findQrxLookAndFeel (this))
        qrx->drawBrandBackground (g, brandBackground, true);
}

void InformationsPanel::resized()
{
    const auto width = getWidth();
    brandBackground.setBounds (0, 0, width, getHeight());

    const auto band = juce::jmax (0, getHeight() - 210);
    const auto slot = (int)((float)band * 0.25f);
    auto top = buttonBandTop;
    auto remaining = band;
    int index = 0;

    for (auto* button : {&userGuideButton, &websiteButton, &copyButton, &closeButton})
    {
        const auto height = ++index < 4 ? juce::jmin (remaining, slot) : remaining;
        button->setBounds (30, top + (height - buttonHeight) / 2, juce::jmax (0, width - 60), buttonHeight);
        top += height;
        remaining -= height;
    }
}

void InformationsPanel::buttonClicked (juce::Button* button)
{
    if (button == &websiteButton)
        openWebsite();
    else if (button == &userGuideButton)
        openManual();
    else if (button == &copyButton)
        copyInformation();
    else if (button == &closeButton)
        exitModalState (0);
}

DesktopOpener& InformationsPanel::getOpener() const
{
    if (opener != nullptr)
        return *opener;
    return SystemDesktopOpener::getInstance();
}

void InformationsPanel::openWebsite()
{
    auto address = findProductStrings (*this).webPage;
    if (address.isEmpty())
        address = builtInWebPage;

    if (getOpener().openUrl (address))
        exitModalState (0);
}

void InformationsPanel::openManual()
{
    const auto strings = findProductStrings (*this);

    // A relative text names no file: it would be read against whatever the working folder is.
    if (juce::File::isAbsolutePath (strings.manualFile))
    {
        const juce::File manual (strings.manualFile);
        if (manual.existsAsFile() && getOpener().openDocument (manual))
        {
            exitModalState (0);
            return;
        }
    }

    Dialog dialog ("Open user manual",
                   juce::String ("Could not open user manual.\nPlease download the manual from our website\n") + builtInWebPage + ".",
                   DialogKinds::error, nullptr, this);
    dialog.addButton ("Open website", 1);
    dialog.addButton ("Cancel", 0);

    juce::Component::SafePointer<InformationsPanel> self (this);
    const auto answer = dialog.runModal ({});

    // The nested loop may have seen this panel go (its host hidden, say).
    if (self == nullptr)
        return;

    if (answer == 1 && getOpener().openUrl (strings.manualWebPage))
        exitModalState (0);
}

void InformationsPanel::copyInformation()
{
    const auto copied = BasePeer::findBasePeer() != nullptr && copySystemInformationToClipboard (productName, productVersion);

    showMessageDialog ("Copy system information",
                       copied ? "System information was copied to clipboard."
                              : "System information could not be copied to clipboard.",
                       copied ? DialogKinds::information : DialogKinds::error, nullptr, this);
}

void showInformationsPanel (const InformationsPanel::Options& options, juce::Rectangle<int> area)
{
    auto* panel = new InformationsPanel (options);
    if (options.onCreated)
        options.onCreated (*panel);
    panel->show (area);
}
} // namespace quorix
