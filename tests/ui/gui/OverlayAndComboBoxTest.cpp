#include "ui/dialogs/AboutPanel.h"
#include "ui/dialogs/Dialog.h"
#include "ui/widgets/CustomizedComboBox.h"

#include "ui/look/SonorellLookAndFeel.h"
#include "ui/support/TestOverlayHost.h"

#include <gtest/gtest.h>

namespace
{
using namespace sonorell;

/** The product look as the default, and a window holding a test host, on the display. */
class DisplayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        juce::Typeface::clearTypefaceCache();
        window = std::make_unique<juce::DocumentWindow> ("Test", juce::Colours::black, 0, true);
        window->setContentNonOwned (&host, true);
        window->setTopLeftPosition (100, 100);
        window->setVisible (true);
    }

    void TearDown() override
    {
        window->clearContentComponent();
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    /** Ten seconds at most: a loaded CI machine can stall the X server and this program. */
    static void runUntil (const std::function<bool()>& done)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (!done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    SonorellLookAndFeel look;
    ui_test::TestOverlayHost host;
    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F (DisplayTest, TheHostIsFoundOnTheDesktopAndTheLowestValueHasTheFocus)
{
    sonorell::setOverlayHostOverride (nullptr);
    EXPECT_EQ (findOverlayHost(), &host);

    auto dialog = createConfirmationDialog ({DialogMessage::warning, "Exit", "Quit anyway?"}, {}, {}, "Yes", "Cancel");
    auto* cancel = dialog->getButtons()[1];
    host.showOverlay (std::move (dialog));
    runUntil ([&]
              { return cancel->hasKeyboardFocus (false); });
    EXPECT_TRUE (cancel->hasKeyboardFocus (false));
}

TEST_F (DisplayTest, CopyingTheSystemInformationReplacesThePanelByTheOutcome)
{
    host.showOverlay (std::make_unique<AboutPanel> ("Sonorell", "1.2.3", &host));
    auto* panel = host.getShownContent<AboutPanel>();
    ASSERT_NE (panel, nullptr);
    panel->buttonClicked (&panel->getCopySystemInfoButton());

    auto* dialog = host.getShownContent<Dialog>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTitleText().getText(), "Copy system information");
    EXPECT_EQ (dialog->getMessageText().getText(), "System information was copied to clipboard.");
    EXPECT_EQ (dialog->getKind(), DialogMessage::information);
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().contains ("ProductName=\"Sonorell\""));
}

//==============================================================================
class ComboBoxTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        box.addSectionHeading ("Profiles");
        box.addItem ("EBU R128", 1);
        box.addItem ("ATSC A/85", 2);
        box.addItem ("Disabled", 3);
        box.setItemEnabled (3, false);
        box.setSelectedId (2, juce::dontSendNotification);
        host.addAndMakeVisible (box);
        box.setBounds (40, 30, 120, 21);
    }

    void TearDown() override
    {
        host.removeChildComponent (&box);
        DisplayTest::TearDown();
    }

    static CustomComboBoxMenu* findOpenMenu()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* menu = dynamic_cast<CustomComboBoxMenu*> (desktop.getComponent (i)))
                return menu;
        return nullptr;
    }

    static juce::MouseEvent eventOn (juce::Component& component)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {2.0f, 2.0f}, juce::ModifierKeys(),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component, now, {2.0f, 2.0f}, now,
                                 1, false);
    }

    /** Opens the list; action runs on the open list, inside its modal loop. */
    void openAndRun (const std::function<void (CustomComboBoxMenu&)>& action)
    {
        bool ran = false;
        std::function<void()> attempt;
        attempt = [&]
        {
            if (auto* menu = findOpenMenu(); menu != nullptr && menu->isCurrentlyModal (false))
            {
                action (*menu);
                ran = true;
            }
            else
                juce::MessageManager::callAsync ([&]
                                                 { attempt(); });
        };
        juce::MessageManager::callAsync ([&]
                                         { attempt(); });
        box.showPopup();
        EXPECT_TRUE (ran);
        EXPECT_EQ (findOpenMenu(), nullptr);
    }

    CustomizedComboBox box{"profiles"};
};

TEST_F (ComboBoxTest, TheListLiesOverTheBoxWithTheSelectedItemBold)
{
    openAndRun ([&] (CustomComboBoxMenu& menu)
                {
        EXPECT_EQ (menu.getScreenBounds(), juce::Rectangle<int> (box.getScreenX(), box.getScreenY(), 120, 21 + 6 + 3 * 22 + 12));
        EXPECT_EQ (menu.getResult(), 2);
        auto* selected = dynamic_cast<juce::Label*> (menu.getItems()[2]);
        auto* other = dynamic_cast<juce::Label*> (menu.getItems()[1]);
        auto* disabled = dynamic_cast<juce::Label*> (menu.getItems()[3]);
        ASSERT_TRUE (selected != nullptr && other != nullptr && disabled != nullptr);
        EXPECT_TRUE (selected->getFont().isBold());
        EXPECT_FALSE (other->getFont().isBold());
        EXPECT_EQ (disabled->findColour (juce::Label::textColourId), juce::Colour (0xff9c9c9c));
        EXPECT_EQ (other->getBounds(), juce::Rectangle<int> (0, 21 + 12, 120, 22));

        // A second call while the list is open does nothing.
        box.showPopup();
        menu.inputAttemptWhenModal(); });
    EXPECT_EQ (box.getSelectedId(), 2); // a click outside keeps the selection
}

TEST_F (ComboBoxTest, AMouseUpOnAnEnabledItemSelectsIt)
{
    openAndRun ([&] (CustomComboBoxMenu& menu)
                {
        auto* disabled = menu.getItems()[3];
        menu.mouseUp (eventOn (*disabled)); // nothing: the list stays open
        EXPECT_TRUE (menu.isCurrentlyModal (false));
        menu.mouseUp (eventOn (*menu.getItems()[1])); });
    runUntil ([&]
              { return box.getSelectedId() == 1; });
    EXPECT_EQ (box.getSelectedId(), 1);
}

struct ClosingCase
{
    const char* what;
    int itemIndex; // -1: the list's own area
};

std::ostream& operator<< (std::ostream& out, const ClosingCase& c) { return out << c.what; }

class ComboBoxClosingTest : public ComboBoxTest, public testing::WithParamInterface<ClosingCase>
{
};

TEST_P (ComboBoxClosingTest, AMouseUpBesideTheItemsKeepsTheSelection)
{
    openAndRun ([&] (CustomComboBoxMenu& menu)
                {
        auto& target = GetParam().itemIndex < 0 ? static_cast<juce::Component&> (menu) : *menu.getItems()[GetParam().itemIndex];
        menu.mouseUp (eventOn (target)); });
    EXPECT_EQ (box.getSelectedId(), 2);
}

INSTANTIATE_TEST_SUITE_P (Places, ComboBoxClosingTest,
                          testing::Values (ClosingCase{"face or space below", -1}, ClosingCase{"heading", 0}));

TEST_F (ComboBoxTest, TheHighlightFollowsTheItems)
{
    openAndRun ([&] (CustomComboBoxMenu& menu)
                {
        auto* item = menu.getItems()[1];
        menu.mouseEnter (eventOn (*item));
        EXPECT_EQ (menu.getHoverCentreY(), item->getY() + 11);
        EXPECT_EQ (menu.getHoverHeight(), 22);

        const auto image = menu.createComponentSnapshot (menu.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getPixelAt (110, item->getY() + 2), juce::Colour (0xff808080));

        menu.mouseEnter (eventOn (*menu.getItems()[0])); // a heading does not take it
        EXPECT_EQ (menu.getHoverCentreY(), item->getY() + 11);
        menu.mouseExit (eventOn (*item));
        EXPECT_EQ (menu.getHoverCentreY(), 0);
        menu.inputAttemptWhenModal(); });
}

TEST_F (ComboBoxTest, ABoxWithoutItemsOpensAListOfItsOwnHeight)
{
    box.clear (juce::dontSendNotification);
    openAndRun ([&] (CustomComboBoxMenu& menu)
                {
        EXPECT_EQ (menu.getHeight(), 21 + 6);
        menu.inputAttemptWhenModal(); });
}
} // namespace
