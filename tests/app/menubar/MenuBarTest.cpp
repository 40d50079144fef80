#include "app/menubar/MenuBar.h"
#include "app/menubar/MenuBarSections.h"
#include "app/shell/support/ShellFixture.h"
#include "ui/InterfaceConstants.h"
#include "ui/dialogs/AboutPanel.h"

#include <gtest/gtest.h>

using namespace sonorell;
using shell_test::pump;
using shell_test::pumpUntil;

namespace
{
/** A section of a given size. */
struct FixedSection : public MenuBar::MenuSection
{
    FixedSection (int w, int h)
        : MenuSection ("Fixed")
    {
        sectionWidth = (float)w;
        sectionHeight = (float)h;
    }
};

struct LayoutCase
{
    const char* name;
    int barWidth;
    bool lastVisible;
};

std::string layoutCaseName (const ::testing::TestParamInfo<LayoutCase>& c) { return c.param.name; }

class MenuBarLayout : public ::testing::TestWithParam<LayoutCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (MenuBarLayout, SectionsAndSpacersFromTheLeftVerticallyCentred)
{
    MenuBar bar;
    bar.addSection (std::make_unique<FixedSection> (32, 32));
    bar.addSection (std::make_unique<FixedSection> (150, 21));
    bar.setSize (GetParam().barWidth, 54);

    const auto& sections = bar.getSections();
    ASSERT_EQ (sections.size(), 3);
    EXPECT_EQ (sections[0]->getSectionName(), "Fixed");
    EXPECT_EQ (sections[1]->getSectionName(), "Spacer");
    EXPECT_EQ (sections[0]->getBounds(), juce::Rectangle<int> (0, 11, 32, 32));
    EXPECT_EQ (sections[1]->getBounds(), juce::Rectangle<int> (32, 12, 22, 30));
    EXPECT_EQ (sections[2]->getBounds(), juce::Rectangle<int> (54, 16, 150, 21));
    EXPECT_EQ (sections[2]->isVisible(), GetParam().lastVisible);
    EXPECT_TRUE (sections[0]->isVisible());
}

INSTANTIATE_TEST_SUITE_P (Table, MenuBarLayout,
                          ::testing::Values (LayoutCase{"ExactlyAsWide", 204, false}, LayoutCase{"OnePixelMore", 205, true},
                                             LayoutCase{"Narrower", 100, false}),
                          layoutCaseName);

TEST (MenuBarSpacer, DrawsOneGreyLineInItsMiddle)
{
    juce::ScopedJuceInitialiser_GUI juce;
    SubSectionSpacer spacer;
    spacer.setSize (22, 30);
    juce::Image image (juce::Image::ARGB, 22, 30, true);
    juce::Graphics g (image);
    spacer.paintEntireComponent (g, false);
    EXPECT_EQ (image.getPixelAt (11, 15).getAlpha(), 0x99);
    EXPECT_EQ (image.getPixelAt (10, 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (12, 15).getAlpha(), 0);
}

//==============================================================================
class MenuBarSections : public shell_test::ShellFixture
{
protected:
    MenuBarSections()
    {
        makePeer();
        setOverlayHostOverride (peerObject.get());
    }
    ~MenuBarSections() override { setOverlayHostOverride (nullptr); }

    template <typename Section>
    Section& section()
    {
        for (auto* s : peerObject->getMenuBar().getSections())
            if (auto* found = dynamic_cast<Section*> (s))
                return *found;
        throw std::runtime_error ("no such section");
    }

    TableModel& model() { return peerObject->getTableModel(); }
};

TEST_F (MenuBarSections, SevenSectionsInOrderWithTheirSizes)
{
    juce::StringArray names;
    for (auto* s : peerObject->getMenuBar().getSections())
        if (s->getSectionName() != "Spacer")
            names.add (s->getSectionName() + " " + juce::String ((int)s->getSectionWidth()) + "x" + juce::String ((int)s->getSectionHeight()));

    const int switchWidth = section<ProcessingSection>().getModeSwitch().getWidth();
    const juce::String expected = "AddFileSection 32x32|ProcessingSection " + juce::String (32 + switchWidth + 6) + "x32|ToolSection 70x32|SortListSection 150x21|MeasurandSection 154x21|UnitSection " + juce::String (section<UnitSection>().getUnitSwitch().getWidth()) + "x22|InOutSection 58x21";
    EXPECT_EQ (names.joinIntoString ("|"), expected);
    EXPECT_GT (switchWidth, 9); // widened to "Scan & Normalize"
    EXPECT_EQ (peerObject->getMenuBar().getSections().size(), 13);
}

TEST_F (MenuBarSections, StartButtonFollowsTheJobsAndTheBatch)
{
    auto& processing = section<ProcessingSection>();
    auto& start = processing.getStartButton();
    EXPECT_FALSE (start.isEnabled());

    addJobs (2);
    EXPECT_TRUE (start.isEnabled());
    EXPECT_FALSE (start.isAnimating());
    EXPECT_EQ (start.getTooltip(), "click here to start scan");

    core->setProcessingWithNormalizing (true);
    pump();
    EXPECT_TRUE (processing.getModeSwitch().getToggleState());
    EXPECT_EQ (start.getTooltip(), "click here to start scan & normalize");

    start.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return start.isAnimating(); }));
    EXPECT_TRUE (core->isUserBatchRunning());
    EXPECT_TRUE (start.getToggleState());
    EXPECT_EQ (start.getFrameInterval(), 2000 / 50);
    EXPECT_EQ (start.getTooltip(), "click here to stop processing");
    EXPECT_FALSE (processing.getModeSwitch().isEnabled());

    start.triggerClick();
    pump();
    EXPECT_FALSE (core->isUserBatchRunning());
    // The Core's tick (not running in this fixture) announces the stopped batch.
    core->notifyListeners (Core::processingStateChanged, false);
    ASSERT_TRUE (pumpUntil ([&]
                            { return !start.isAnimating(); }));
    EXPECT_FALSE (core->isUserBatchRunning());
    EXPECT_TRUE (processing.getModeSwitch().isEnabled());
}

TEST_F (MenuBarSections, ModeSwitchSetsTheCoresMode)
{
    auto& modeSwitch = section<ProcessingSection>().getModeSwitch();
    const bool before = core->isProcessingWithNormalizing();
    modeSwitch.triggerClick();
    pump();
    EXPECT_EQ (core->isProcessingWithNormalizing(), !before);
    modeSwitch.triggerClick();
    pump();
    EXPECT_EQ (core->isProcessingWithNormalizing(), before);
}

TEST_F (MenuBarSections, SortBoxSortsAndShowsManualAfterARowDrag)
{
    addJobs (3);
    auto& sort = section<SortListSection>();

    sort.getSortBox().setSelectedId (3, juce::sendNotificationSync);
    pump();
    EXPECT_EQ (model().getSortSettings().first, 3);
    EXPECT_TRUE (sort.getArrowButton().isVisible());

    const bool ascending = model().getSortSettings().second;
    sort.getArrowButton().triggerClick();
    pump();
    EXPECT_EQ (model().getSortSettings().second, !ascending);

    model().moveRow (0, 2);
    model().sendSynchronousChangeMessage();
    pump();
    EXPECT_EQ (sort.getSortBox().getText(), "manual");
    EXPECT_FALSE (sort.getArrowButton().isVisible());
}

TEST_F (MenuBarSections, ProcessingOrderIsEnabledOnlyOnceABatchRuns)
{
    addJobs (1);
    auto& box = section<SortListSection>().getSortBox();
    EXPECT_FALSE (box.isItemEnabled (5));
    core->startProcessing (true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return box.isItemEnabled (5); }));
    core->stopProcessing (true);
}

TEST_F (MenuBarSections, MeasureButtonsFollowTheColumnMask)
{
    auto& measures = section<MeasurandSection>();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (measures.getButton (i).getToggleState(), model().isColumnVisible (3 + i)) << i;

    model().setColumnVisible (6, true);
    pump();
    measures.getButton (3).triggerClick(); // "LR"
    pump();
    EXPECT_FALSE (model().isColumnVisible (6));
    EXPECT_FALSE (measures.getButton (3).getToggleState());
    EXPECT_EQ (measures.getButton (3).getTooltip(), "show Loudness Range column");
    EXPECT_EQ (measures.getButton (1).getToggleState() ? juce::String() : measures.getButton (1).getTooltip(),
               measures.getButton (1).getToggleState() ? juce::String() : "show Max. Momentary Loudness  column");
}

TEST_F (MenuBarSections, UnitSwitchStoresFullScaleValuesAndNamesTheReference)
{
    auto& unit = section<UnitSection>().getUnitSwitch();
    const bool before = model().getBoolProperty (TableModel::showFullScaleValues);
    unit.triggerClick();
    pump();
    EXPECT_EQ (model().getBoolProperty (TableModel::showFullScaleValues), !before);

    unit.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (unit.getTooltip(), "switch to LU\nReference: -23LUFS");
    unit.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (unit.getTooltip(), "switch to LUFS");

    EXPECT_EQ (UnitSection::makeRelativeTooltip (-24.5f, "LKFS"), "switch to LU\nReference: -24.5LKFS");
}

TEST_F (MenuBarSections, UnitSwitchNamesTheReferenceOfTheProfileMadeCurrent)
{
    auto& unit = section<UnitSection>().getUnitSwitch();
    unit.setToggleState (true, juce::dontSendNotification);
    auto& profiles = core->getDSPSettings();
    const auto targetOf = [] (ProcessingProfile& profile)
    { return profile.getValue ("Integrated Loudness")->getValue(); };
    const auto current = targetOf (*profiles.getCurrentProfile());

    // Another profile with another target, made current as the preferences and a restored
    // state do: the tooltip follows without any change of the table model.
    ProcessingProfile* other = nullptr;
    for (int i = 0; i < profiles.getNumProfiles() && other == nullptr; ++i)
        if (targetOf (*profiles.getProfileAt (i)).value != current.value)
            other = profiles.getProfileAt (i);
    ASSERT_NE (other, nullptr);
    ASSERT_TRUE (profiles.setCurrentProfile (other->getName()));
    pump();
    EXPECT_EQ (unit.getTooltip(), UnitSection::makeRelativeTooltip (targetOf (*other).value, targetOf (*other).unit));
}

TEST_F (MenuBarSections, UnitSwitchShowsTheUnitsOfTheCurrentProfileAndTheBarMakesRoom)
{
    auto& units = section<UnitSection>();
    auto& unit = units.getUnitSwitch();
    auto& inOut = section<InOutSection>();
    auto& profiles = core->getDSPSettings();
    const auto start = profiles.getCurrentProfile()->getName();
    const auto font = TextStyles::light14Light.getFont();

    const auto check = [&] (const char* top, const char* bottom)
    {
        EXPECT_EQ (unit.getTopText(), top);
        EXPECT_EQ (unit.getBottomText(), bottom);
        const auto textWidth = juce::jmax (std::ceil (font.getStringWidthFloat (top)), std::ceil (font.getStringWidthFloat (bottom)));
        const int width = (int)(textWidth + (float)unit.getLogicalImageBounds().getWidth() + 5.0f);
        EXPECT_EQ (unit.getWidth(), width) << top << " / " << bottom;
        EXPECT_EQ ((int)units.getSectionWidth(), width);
        // The bar places the sections after it from the new width: a spacer, then "In" / "Out".
        EXPECT_EQ (units.getWidth(), width);
        EXPECT_EQ (inOut.getX(), units.getRight() + 22);
    };

    model().coreChanged (Core::processingStateChanged); // the units of the profile in use
    pump();
    check ("LU", "LUFS");

    ASSERT_TRUE (profiles.setCurrentProfile ("ATSC 85"));
    core->notifyListeners (Core::processingStateChanged, true); // as an initialised Core does on a new profile
    ASSERT_TRUE (pumpUntil ([&]
                            { return unit.getBottomText() == "LKFS"; }));
    check ("dB", "LKFS");
    EXPECT_EQ (model().getColumnTitle (3, true), "Integrated;LKFS"); // as the headers read

    // "LKFS" and "LUFS" happen to be equally wide: a wider unit shows that the bar makes room
    // for the wider switch, and takes it back.
    const int narrowRight = units.getRight();
    model().setStringProperty (TableModel::absoluteScaleUnit, "LKFS (A/85)", true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return unit.getBottomText() == "LKFS (A/85)"; }));
    check ("dB", "LKFS (A/85)");
    EXPECT_GT (units.getRight(), narrowRight);

    ASSERT_TRUE (profiles.setCurrentProfile (start));
    core->notifyListeners (Core::processingStateChanged, true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return unit.getBottomText() == "LUFS"; }));
    check ("LU", "LUFS");
}

TEST_F (MenuBarSections, InAndOutFollowTheMode)
{
    auto& inOut = section<InOutSection>();
    core->setProcessingWithNormalizing (false);
    pump();
    EXPECT_FALSE (inOut.getInButton().isEnabled());
    EXPECT_FALSE (inOut.getOutButton().isEnabled());
    EXPECT_TRUE (inOut.getInButton().getToggleState());

    // Switching to normalise keeps the input values until the next code 2.
    core->setProcessingWithNormalizing (true);
    pump();
    EXPECT_TRUE (inOut.getInButton().isEnabled());
    EXPECT_TRUE (model().getBoolProperty (TableModel::showInputValues));

    core->notifyListeners (Core::processingStateChanged, false);
    pump();
    EXPECT_FALSE (model().getBoolProperty (TableModel::showInputValues));
    EXPECT_TRUE (inOut.getOutButton().getToggleState());

    inOut.getInButton().triggerClick();
    pump();
    EXPECT_TRUE (model().getBoolProperty (TableModel::showInputValues));
    inOut.getOutButton().triggerClick();
    pump();
    EXPECT_FALSE (model().getBoolProperty (TableModel::showInputValues));
    EXPECT_FALSE (inOut.getInButton().getToggleState());
}

TEST_F (MenuBarSections, HelpShowsTheAboutPanel)
{
    section<ToolsSection>().getHelpButton().triggerClick();
    pump();
    ASSERT_NE (peerObject->getOverlay(), nullptr);
    EXPECT_NE (dynamic_cast<AboutPanel*> (peerObject->getOverlay()->getContent()), nullptr);
}

TEST_F (MenuBarSections, AddTriggersTheOpenFilesCommand)
{
    int opened = 0;
    peerObject->setFileChooser ([&] (const juce::File&)
                                {
                                    ++opened;
                                    return std::optional<juce::StringArray>(); });
    section<AddFileSection>().getAddButton().triggerClick();
    pump();
    EXPECT_EQ (opened, 1);
}
} // namespace
