#pragma once

#include "toolkit/components/BrandBackgroundComponent.h"
#include "toolkit/components/Panel.h"

#include <functional>

namespace quorix
{
class DesktopOpener;

/** The toolkit's ready-made about panel: a 300 x 300 modal panel with the product title,
    the rights line, the logo and the version, and four buttons: "Open user guide", "Visit
    quorix online", "Copy system info to clipboard" and "Close".

    The manual, the web pages and whether they exist come from the look-and-feel's product
    strings (a qrxLookAndFeel; with another look-and-feel they are all empty). A double
    click, Escape or a click outside closes it. Message thread only. */
class InformationsPanel : public Panel, public juce::Button::Listener
{
public:
    /** The maker's web page, opened when the product names none. */
    static constexpr const char* builtInWebPage = "https://www.quorix.example";

    /** What the panel shows and where. */
    struct Options
    {
        juce::String productName;
        juce::String productVersion;
        juce::Component* owner = nullptr;                               ///< null: a desktop window
        juce::ModalComponentManager::Callback* modalCallback = nullptr; ///< owned by the panel
        std::function<void (InformationsPanel&)> onCreated;             ///< called by showInformationsPanel; may be empty
        DesktopOpener* opener = nullptr;                                ///< null: the system's opener
    };

    /** The four buttons, in their order. */
    enum ButtonIndex
    {
        openUserGuide,
        visitWebsite,
        copySystemInformation,
        closePanel
    };

    explicit InformationsPanel (const Options& options);
    ~InformationsPanel() override;

    juce::TextButton& getButton (ButtonIndex index) noexcept;

    /** The background block the panel draws (not a child of the panel). */
    BrandBackgroundComponent& getBrandBackground() noexcept { return brandBackground; }

    /** Frame, then the background block with the version line. */
    void paint (juce::Graphics& g) override;

    /** The buttons 21 high and 60 narrower than the panel, each centred in a quarter of
        the band from y 110 to 100 above the bottom. */
    void resized() override;

    void buttonClicked (juce::Button* button) override;

private:
    void openWebsite();
    void openManual();
    void copyInformation();
    DesktopOpener& getOpener() const;

    juce::TextButton userGuideButton{"Open user guide"};
    juce::TextButton websiteButton{"Visit quorix online"};
    juce::TextButton copyButton{"Copy system info to clipboard"};
    juce::TextButton closeButton{"Close"};
    juce::String productName, productVersion;
    BrandBackgroundComponent brandBackground;
    DesktopOpener* opener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InformationsPanel)
};

/** Makes an information panel, hands it to options.onCreated when set, then shows it over
    area (see Panel::show). The panel deletes itself when dismissed. Message thread. */
void showInformationsPanel (const InformationsPanel::Options& options, juce::Rectangle<int> area);
} // namespace quorix
