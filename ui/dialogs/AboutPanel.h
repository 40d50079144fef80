#pragma once

#include "toolkit/components/BrandBackgroundComponent.h"
#include "toolkit/components/Panel.h"
#include "toolkit/support/DesktopOpener.h"
#include "ui/dialogs/OverlayContainer.h"

namespace sonorell
{
/** The 300 x 300 About panel shown in the overlay: the heading "About" with the product
    name, the maker's notice lines and four buttons: "Open user guide", "Visit quorix
    online", "Copy system info to clipboard" and "Close".

    The manual and the web pages open through a quorix::DesktopOpener (xdg-open with an
    argument list); a missing manual offers the web site instead, and copying the system
    information reports its outcome. Those follow-up dialogs replace the panel through
    findOverlayHost, which deletes it. Thread: message thread. */
class AboutPanel : public OverlayContainer::Content, public juce::Button::Listener
{
public:
    /** The maker's web site. */
    static constexpr const char* webSiteAddress = "https://www.quorix.example";

    /** The product's page on the web site. */
    static juce::String getProductPageAddress();

    /** Where the user manual is installed: "Sonorell.pdf" in "quorix/Sonorell" under the
        common application-data folder. */
    static juce::File getDefaultManualFile();

    /** @param owner   the component whose look-and-feel the panel's background takes (may be null)
        @param opener  opens the manual and the web pages; null: the system's opener
        @param manual  the user manual; the default when it is a default juce::File */
    AboutPanel (const juce::String& productName, const juce::String& productVersion, juce::Component* owner,
                quorix::DesktopOpener* opener = nullptr, const juce::File& manual = {});

    ~AboutPanel() override;

    /** 300 x 300, centred on the current centre. */
    juce::Rectangle<int> getPreferredBounds() override;

    void paint (juce::Graphics& g) override;

    /** The buttons, 21 high, spread over the band below y 100. */
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    juce::TextButton& getOpenUserGuideButton() noexcept { return openUserGuideButton; }
    juce::TextButton& getVisitWebsiteButton() noexcept { return visitWebsiteButton; }
    juce::TextButton& getCopySystemInfoButton() noexcept { return copySystemInfoButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

private:
    void openUserGuide();
    void copySystemInformation();

    juce::TextButton openUserGuideButton{"Open user guide"};
    juce::TextButton visitWebsiteButton{"Visit quorix online"};
    juce::TextButton copySystemInfoButton{"Copy system info to clipboard"};
    juce::TextButton closeButton{"Close"};
    juce::String productName;
    juce::String productVersion;
    quorix::BrandBackgroundComponent background;
    quorix::Panel panel;
    quorix::DesktopOpener& opener;
    juce::File manualFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPanel)
};
} // namespace sonorell
