#include "toolkit/components/InformationsPanel.h"
#include "toolkit/components/BasePeer.h"
#include "toolkit/components/Dialog.h"
#include "toolkit/look/qrxLookAndFeel.h"
#include "toolkit/support/DesktopOpener.h"

#include "ModalTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace quorix::test;
using quorix::InformationsPanel;

/** Records what would be opened instead of starting anything. */
struct RecordingOpener : quorix::DesktopOpener
{
    bool openDocument (const juce::File& document) override
    {
        opened.add (document.getFullPathName());
        return true;
    }
    bool openUrl (const juce::String& address) override
    {
        opened.add (address);
        return true;
    }
    juce::StringArray opened;
};

/** Needs a display: the panel is a modal window over the application's main window. */
class InformationsPanelTest : public testing::Test
{
protected:
    InformationsPanelTest()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        content = new quorix::BasePeer (&window);
        content->setSize (800, 600);
        window.setContentOwned (content, true);
        window.setTopLeftPosition (100, 80);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~InformationsPanelTest() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        window.removeFromDesktop();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Shows a panel over the main content and returns it (it deletes itself when closed). */
    juce::Component::SafePointer<InformationsPanel> showPanel()
    {
        InformationsPanel::Options options;
        options.productName = "Sonorell";
        options.productVersion = "1.0.0";
        options.owner = content;
        options.opener = &opener;
        InformationsPanel* created = nullptr;
        options.onCreated = [&] (InformationsPanel& p)
        { created = &p; };
        quorix::showInformationsPanel (options, {});
        return created;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    quorix::qrxLookAndFeel lookAndFeel;
    juce::DocumentWindow window{"main", juce::Colours::black, 0};
    quorix::BasePeer* content;
    RecordingOpener opener;
};

TEST_F (InformationsPanelTest, ButtonsLieInTheirSlots)
{
    auto panel = showPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (250, 150, 300, 300));
    EXPECT_TRUE (panel->isCurrentlyModal());

    struct Case
    {
        InformationsPanel::ButtonIndex index;
        const char* text;
        int y;
    };
    for (const auto& c : {Case{InformationsPanel::openUserGuide, "Open user guide", 110},
                          Case{InformationsPanel::visitWebsite, "Visit quorix online", 132},
                          Case{InformationsPanel::copySystemInformation, "Copy system info to clipboard", 154},
                          Case{InformationsPanel::closePanel, "Close", 177}})
    {
        auto& button = panel->getButton (c.index);
        EXPECT_EQ (button.getButtonText(), c.text);
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (30, c.y, 240, 21)) << c.text;
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffcdcdcd));
    }

    panel->getButton (InformationsPanel::closePanel).triggerClick();
    EXPECT_TRUE (dispatchUntil ([&]
                                { return panel == nullptr; }));
}

TEST_F (InformationsPanelTest, WebsiteButtonOpensTheBuiltInAddressAndCloses)
{
    for (const juce::String webPage : {"", "https://product.quorix.example"})
    {
        quorix::ProductStrings strings;
        strings.webPage = webPage;
        lookAndFeel.setProductStrings (strings);
        opener.opened.clear();

        auto panel = showPanel();
        ASSERT_NE (panel, nullptr);
        panel->getButton (InformationsPanel::visitWebsite).triggerClick();
        EXPECT_TRUE (dispatchUntil ([&]
                                    { return panel == nullptr; }));
        EXPECT_EQ (opener.opened, juce::StringArray (webPage.isEmpty() ? "https://www.quorix.example" : webPage));
    }
}

TEST_F (InformationsPanelTest, MissingManualOffersTheWebsite)
{
    quorix::ProductStrings strings;
    strings.manualFile = "/nonexistent/sonorell/manual.pdf";
    strings.manualWebPage = "https://manual.quorix.example";
    lookAndFeel.setProductStrings (strings);

    auto panel = showPanel();
    ASSERT_NE (panel, nullptr);

    for (const int answer : {0, 1})
    {
        ModalWatchdog watchdog;
        juce::String title, message;
        juce::Component* parent = nullptr;
        ModalAnswerer<quorix::Dialog> answerer ([&] (quorix::Dialog& d)
                                                {
            title = d.getTitleText().getText();
            message = d.getMessageText().getText();
            parent = d.getParentComponent();
            EXPECT_EQ (d.getKind(), quorix::DialogKinds::error);
            EXPECT_EQ (d.getButton (1)->getButtonText(), "Open website");
            EXPECT_EQ (d.getButton (0)->getButtonText(), "Cancel");
            clickButton (d, answer); });
        panel->getButton (InformationsPanel::openUserGuide).triggerClick();
        ASSERT_TRUE (dispatchUntil ([&]
                                    { return answerer.hasAnswered(); }));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        EXPECT_EQ (title, "Open user manual");
        EXPECT_EQ (message, "Could not open user manual.\nPlease download the manual from our website\nhttps://www.quorix.example.");
        if (answer == 0)
        {
            EXPECT_EQ (parent, panel.getComponent());
            ASSERT_NE (panel, nullptr); // "Cancel" leaves the panel open
            EXPECT_TRUE (panel->isCurrentlyModal());
            EXPECT_TRUE (opener.opened.isEmpty());
        }
        else
        {
            EXPECT_TRUE (dispatchUntil ([&]
                                        { return panel == nullptr; }));
            EXPECT_EQ (opener.opened, juce::StringArray ("https://manual.quorix.example"));
        }
        EXPECT_FALSE (watchdog.hasFired());
    }
}

TEST_F (InformationsPanelTest, ExistingManualOpensAndCloses)
{
    const auto manual = juce::File::createTempFile (".pdf");
    ASSERT_TRUE (manual.replaceWithText ("manual"));
    quorix::ProductStrings strings;
    strings.manualFile = manual.getFullPathName();
    lookAndFeel.setProductStrings (strings);

    auto panel = showPanel();
    panel->getButton (InformationsPanel::openUserGuide).triggerClick();
    EXPECT_TRUE (dispatchUntil ([&]
                                { return panel == nullptr; }));
    EXPECT_EQ (opener.opened, juce::StringArray (manual.getFullPathName()));
    manual.deleteFile();
}

TEST_F (InformationsPanelTest, CopyResultIsShownOverThePanel)
{
    auto panel = showPanel();
    ASSERT_NE (panel, nullptr);
    panel->getButton (InformationsPanel::copySystemInformation).triggerClick();

    quorix::Dialog* message = nullptr;
    ASSERT_TRUE (dispatchUntil ([&]
                                {
        message = dynamic_cast<quorix::Dialog*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        return message != nullptr; }));
    EXPECT_EQ (message->getParentComponent(), panel.getComponent());
    EXPECT_EQ (message->getTitleText().getText(), "Copy system information");
    EXPECT_EQ (message->getMessageText().getText(), "System information was copied to clipboard.");
    EXPECT_EQ (message->getKind(), quorix::DialogKinds::information);
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().contains ("ProductName=\"Sonorell\""));

    juce::Component::SafePointer<quorix::Dialog> safeMessage (message);
    clickButton (*message, 1);
    EXPECT_TRUE (dispatchUntil ([&]
                                { return safeMessage == nullptr; }));
    EXPECT_NE (panel, nullptr); // the panel stays open
}
} // namespace
