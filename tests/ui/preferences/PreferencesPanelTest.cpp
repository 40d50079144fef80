#include "ui/InterfaceConstants.h"
#include "ui/preferences/FileReportPage.h"
#include "ui/preferences/GeneralPage.h"

#include "ui/preferences/PreferencesFixture.h"

namespace
{
using namespace ui_test;
using sonorell::CustomPreferencesPanel;
using sonorell::FileReportPage;
using sonorell::GeneralPage;

class PreferencesPanelTest : public PreferencesFixture
{
protected:
    juce::Button& control (FileReportPage& p, FileReportPage::Control c)
    {
        return dynamic_cast<juce::Button&> (p.getControl (c));
    }
};

TEST_F (PreferencesPanelTest, PanelSitsCentredWithTabsAndButtons)
{
    auto& panel = openPanel();
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (200, 125, 600, 450));

    juce::StringArray tabNames;
    for (auto* button : panel.getTabs().getTabButtons())
        tabNames.add (button->getButtonText());
    EXPECT_EQ (tabNames, juce::StringArray ({"General", "Scan & Normalize", "Files & Reports"}));
    EXPECT_EQ (panel.getTabs().getCurrentPage(), panel.getTabs().getPages()[0]);

    struct Expected
    {
        juce::TextButton* button;
        const char* text;
        int x;
    };
    for (auto e : {Expected{&panel.getOkButton(), "OK", 142}, Expected{&panel.getApplyButton(), "Apply", 249},
                   Expected{&panel.getCancelButton(), "Cancel", 357}})
    {
        SCOPED_TRACE (e.text);
        EXPECT_EQ (e.button->getButtonText(), e.text);
        EXPECT_EQ (e.button->getWidth(), 100);
        EXPECT_EQ (e.button->getHeight(), 17);
        EXPECT_NEAR (e.button->getX(), e.x, 1); // space-between spreads 15 px in halves
        EXPECT_GE (e.button->getY(), 410);
        EXPECT_LE (e.button->getBottom(), 450);
    }
    EXPECT_EQ (panel.getTabs().getBounds(), juce::Rectangle<int> (0, 40, 600, 370));
    EXPECT_EQ (panel.getTitleText().getText(), "Sonorell Preferences");
}

TEST_F (PreferencesPanelTest, ShowPageMatchesNamesIgnoringCase)
{
    auto& tabs = openPanel().getTabs();
    tabs.showPage ("files & reports");
    EXPECT_EQ (tabs.getCurrentPage(), tabs.getPages()[2]);
    EXPECT_TRUE (tabs.getPages()[2]->isVisible());
    EXPECT_FALSE (tabs.getPages()[0]->isVisible());
    EXPECT_TRUE (tabs.getTabButtons()[2]->getToggleState());
    EXPECT_FALSE (tabs.getTabButtons()[0]->getToggleState());
}

TEST_F (PreferencesPanelTest, ApplyFollowsWhetherAnythingDiffers)
{
    auto& panel = openPanel();
    EXPECT_FALSE (panel.getApplyButton().isEnabled());

    auto& filesPage = page<FileReportPage> (2);
    auto& box = control (filesPage, FileReportPage::Control::detectMultiMono);
    box.setToggleState (!box.getToggleState(), juce::sendNotificationSync);
    panel.timerCallback();
    EXPECT_TRUE (panel.getApplyButton().isEnabled());

    box.setToggleState (!box.getToggleState(), juce::sendNotificationSync);
    panel.timerCallback();
    EXPECT_FALSE (panel.getApplyButton().isEnabled());
}

TEST_F (PreferencesPanelTest, ApplySavesAndKeepsThePanelOpen)
{
    auto& panel = openPanel();
    const auto before = core->getDetectMultiMonoFiles();
    auto& box = control (page<FileReportPage> (2), FileReportPage::Control::detectMultiMono);
    box.setToggleState (!before, juce::sendNotificationSync);

    panel.buttonClicked (&panel.getApplyButton());
    EXPECT_EQ (core->getDetectMultiMonoFiles(), !before);
    EXPECT_EQ (host->getPanel(), &panel);
    panel.timerCallback();
    EXPECT_FALSE (panel.getApplyButton().isEnabled());
}

TEST_F (PreferencesPanelTest, CancelDiscardsAndOkWithoutChangeCloses)
{
    const auto before = core->getDetectMultiMonoFiles();
    {
        auto& panel = openPanel();
        auto& box = control (page<FileReportPage> (2), FileReportPage::Control::detectMultiMono);
        box.setToggleState (!before, juce::sendNotificationSync);
        panel.buttonClicked (&panel.getCancelButton());
    }
    EXPECT_EQ (host->getPanel(), nullptr);
    EXPECT_EQ (core->getDetectMultiMonoFiles(), before);

    auto& panel = openPanel();
    panel.buttonClicked (&panel.getOkButton());
    EXPECT_EQ (host->getPanel(), nullptr);
    EXPECT_EQ (host->numShown, 0);
}

TEST_F (PreferencesPanelTest, FailedValidationShowsEditSettingAndKeepsEveryEdit)
{
    auto& panel = openPanel();
    auto& filesPage = page<FileReportPage> (2);
    auto& general = page<GeneralPage> (0);
    general.getCpuLimitCheckBox().setToggleState (!core->getNumOfWorkersAreRestricted(), juce::sendNotificationSync);
    // Ticked and "OK" at once, with no timer tick in between.
    control (filesPage, FileReportPage::Control::enableWatchFolder).setToggleState (true, juce::sendNotificationSync);

    panel.buttonClicked (&panel.getOkButton());

    EXPECT_EQ (host->getPanel(), &panel);
    EXPECT_EQ (shownMessage(), std::make_pair (juce::String ("Edit setting"),
                                               juce::String ("You need to select an input and output if watch folder is enabled.")));
    EXPECT_FALSE (core->isWatchfolderEnabled());
    EXPECT_NE (general.getCpuLimitCheckBox().getToggleState(), core->getNumOfWorkersAreRestricted());
    EXPECT_TRUE (control (filesPage, FileReportPage::Control::enableWatchFolder).getToggleState());

    panel.timerCallback();
    EXPECT_FALSE (filesPage.hasChanged());            // the watch folder without folders does not count
    EXPECT_TRUE (panel.getApplyButton().isEnabled()); // the General page's edit still does
}

TEST_F (PreferencesPanelTest, AnsweringAPageQuestionAfterThePanelClosedChangesNothing)
{
    auto& panel = openPanel();
    auto& general = page<GeneralPage> (0);
    general.getAdminModeCheckBox().setToggleState (true, juce::sendNotificationSync);
    auto* question = shownAdminDialog();
    ASSERT_NE (question, nullptr);

    panel.buttonClicked (&panel.getCancelButton()); // as Escape does
    ASSERT_EQ (host->getPanel(), nullptr);

    answer (*question, "", 0);
    deliverPosted();
    EXPECT_FALSE (sonorell::AccessManager::getInstance().isAdminModeEnabled());
    EXPECT_FALSE (sonorell::AccessManager::getInstance().hasAdminPassword());
}

TEST_F (PreferencesPanelTest, PanelIsDrawnInTheProductColours)
{
    auto& panel = openPanel();
    const auto image = drawImage (600, 450, [&panel] (juce::Graphics& g)
                                  { panel.paintEntireComponent (g, false); });

    // The title strip's background, away from the title's letters.
    EXPECT_TRUE (near (image.getPixelAt (30, 20), juce::Colour (sonorell::SharedColours::preferencesBackground), 2));
    // The tab header and the page below it.
    EXPECT_TRUE (near (image.getPixelAt (10, 45), juce::Colour (sonorell::SharedColours::pageFrame), 2));
    EXPECT_TRUE (near (image.getPixelAt (10, 300), juce::Colour (sonorell::SharedColours::panel), 2));
    // The title is drawn in the middle of its strip.
    bool bright = false;
    for (int x = 150; x < 450 && !bright; ++x)
        for (int y = 5; y < 35 && !bright; ++y)
            bright = image.getPixelAt (x, y).getBrightness() > 0.85f;
    EXPECT_TRUE (bright);
}
} // namespace
