#include "ui/preferences/ProcessingPage.h"
#include "core/profiles/DSPSettings.h"
#include "core/profiles/ProfileFile.h"
#include "ui/InterfaceConstants.h"
#include "ui/dialogs/TextInputDialog.h"

#include "ui/preferences/PreferencesFixture.h"

#include "engine/naming/PathBytes.h"
#include "support/IllFormedNames.h"

#include <vector>

namespace
{
using namespace ui_test;
using sonorell::ProcessingPage;
using Row = ProcessingPage::ParameterRow;

constexpr const char* ebu = "EBU R128 (2011)";
constexpr const char* atsc = "ATSC 85";
constexpr const char* integrated = "Integrated Loudness";
constexpr const char* truePeak = "Max. True Peak";

/** Counts the change messages of a broadcaster. */
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class ProcessingPageTest : public PreferencesFixture
{
protected:
    ProcessingPageTest() { home.scratch().getChildFile ("profiles").createDirectory(); }

    DSPSettings& dsp() { return core->getDSPSettings(); }

    /** Opens the panel on the "Scan & Normalize" page with the chooser replaced. */
    ProcessingPage& open()
    {
        openPanel();
        auto& page = scan();
        page.setFileChooser ([this] (const juce::String& title, int flags)
                             {
            chooserCalls.push_back ({title, flags});
            return chooserAnswer; });
        return page;
    }

    ProcessingPage& scan() { return page<ProcessingPage> (1); }

    Row& row (const juce::String& name)
    {
        auto* found = scan().findRow (name);
        EXPECT_NE (found, nullptr) << name;
        return *found;
    }

    /** A custom copy of EBU R128 (2011), made current before the panel opens. */
    void makeCurrentCopy (const juce::String& name)
    {
        ASSERT_TRUE (dsp().copyProfile (name, ebu));
        ASSERT_TRUE (dsp().setCurrentProfile (name));
    }

    float modelValue (const juce::String& profile, const juce::String& value)
    {
        return dsp().getProfile (profile)->getValue (value)->getValue().getValue();
    }

    void choose (const juce::String& profile)
    {
        scan().getProfileBox().setSelectedId (dsp().indexOfProfile (profile) + 1, juce::sendNotificationSync);
    }

    void click (juce::Button& button)
    {
        button.triggerClick();
        deliverPosted();
    }

    /** Clicks the button of the shown dialog that carries result. */
    void answerDialog (int result)
    {
        auto* dialog = host->getShownContent<sonorell::Dialog>();
        ASSERT_NE (dialog, nullptr);
        for (auto* button : dialog->getButtons())
            if (button->getComponentID().getIntValue() == result)
            {
                dialog->buttonClicked (button);
                deliverPosted();
                return;
            }
        FAIL() << "no button " << result;
    }

    sonorell::TextInputDialog* shownInput() const { return host->getShownContent<sonorell::TextInputDialog>(); }

    juce::String shownQuestion() const
    {
        auto* dialog = host->getShownContent<sonorell::Dialog>();
        return dialog != nullptr ? dialog->getMessageText().getText() : juce::String();
    }

    std::unique_ptr<ProcessingProfile> readFile (const juce::File& file)
    {
        std::unique_ptr<ProcessingProfile> profile;
        EXPECT_TRUE (ProfileFile::read (file, {}, profile).wasOk()) << file.getFullPathName();
        return profile;
    }

    juce::File folder = home.scratch().getChildFile ("profiles");
    std::optional<juce::File> chooserAnswer;
    std::vector<std::pair<juce::String, int>> chooserCalls;
};

//==============================================================================
TEST_F (ProcessingPageTest, StandardProfileShowsTheNineRowsInOrder)
{
    dsp().setCurrentProfile (ebu);
    auto& page = open();

    const std::vector<juce::String> expected{"heading:thresholds for normalization and error indication",
                                             "columns",
                                             integrated,
                                             truePeak,
                                             "heading:thresholds for error indication",
                                             "columns",
                                             "Max. Momentary",
                                             "Max. Short-Term",
                                             "Max. Loudness Range"};
    std::vector<juce::String> shown;
    for (auto* r : page.getRows())
    {
        if (auto* heading = dynamic_cast<ProcessingPage::HeadingRow*> (r))
            shown.push_back ("heading:" + heading->getText());
        else if (dynamic_cast<ProcessingPage::ColumnNameRow*> (r) != nullptr)
            shown.push_back ("columns");
        else
            shown.push_back (dynamic_cast<Row*> (r)->getValueName());
    }
    EXPECT_EQ (shown, expected);

    auto& loudness = row (integrated);
    EXPECT_FALSE (loudness.getScanCheckBox().isVisible());
    EXPECT_FALSE (loudness.getNormalizeCheckBox().isVisible());
    EXPECT_EQ (loudness.getValueEditor().getLabel().getText(), "-23.00");
    EXPECT_EQ (loudness.getUnitLabel().getText(), "LUFS");
    ASSERT_NE (loudness.getToleranceUnitLabel(), nullptr);
    EXPECT_EQ (loudness.getToleranceUnitLabel()->getText(), "LU");
    auto* tolerance = dynamic_cast<sonorell::IncrementValueEditor*> (loudness.getSecondControl());
    ASSERT_NE (tolerance, nullptr);
    EXPECT_EQ (tolerance->getLabel().getText(), juce::String::fromUTF8 ("\xc2\xb1") + "1.00");

    EXPECT_TRUE (row ("Max. Momentary").getScanCheckBox().isVisible());
    auto* limiter = dynamic_cast<sonorell::LabeledImageCheckBoxButton*> (row (truePeak).getSecondControl());
    ASSERT_NE (limiter, nullptr);
    EXPECT_EQ (limiter->getLabel().getText(), "Use True Peak Limiter");
    EXPECT_EQ (row (truePeak).getToleranceUnitLabel(), nullptr);
}

TEST_F (ProcessingPageTest, ToleranceFieldStaysWithinZeroToTwenty)
{
    makeCurrentCopy ("Mine");
    open();
    auto& loudness = row (integrated);
    auto& field = *dynamic_cast<sonorell::IncrementValueEditor*> (loudness.getSecondControl());

    const std::pair<float, float> cases[] = {{25.0f, 20.0f}, {2.5f, 2.5f}, {-3.0f, 0.0f}, {20.0f, 20.0f}};
    for (auto [typed, stored] : cases)
    {
        field.setValue (typed, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (loudness.getSecondValue()->getValue(), stored) << typed;
    }
}

TEST_F (ProcessingPageTest, LimiterSwitchStoresOneAndZero)
{
    makeCurrentCopy ("Mine");
    auto& page = open();
    auto& limiter = *row (truePeak).getSecondControl();
    auto& button = dynamic_cast<juce::Button&> (limiter);
    const auto initial = modelValue ("Mine", "Use True Peak Limiter");
    ASSERT_EQ (button.getToggleState(), initial != 0.0f);

    for (auto expected : {initial == 0.0f ? 1.0f : 0.0f, initial})
    {
        click (button);
        page.save();
        EXPECT_EQ (modelValue ("Mine", "Use True Peak Limiter"), expected);
    }
}

TEST_F (ProcessingPageTest, ValueWithoutToleranceGetsNoToleranceField)
{
    makeCurrentCopy ("Mine");
    // A tolerance with a unit but value 0 still counts as one.
    dsp().getProfile ("Mine")->getValue ("Max. Momentary")->getTolerance() = {0.0f, "LU", 0.0f, 0.0f};
    open();

    EXPECT_EQ (row ("Max. Short-Term").getSecondControl(), nullptr);
    EXPECT_EQ (row ("Max. Short-Term").getToleranceUnitLabel(), nullptr);
    EXPECT_EQ (row ("Max. Short-Term").getSecondValue(), nullptr);
    EXPECT_NE (row ("Max. Momentary").getSecondControl(), nullptr);
}

struct EnablementCase
{
    const char* profile;
    bool editable;
};

class ProcessingPageEnablementTest : public ProcessingPageTest, public testing::WithParamInterface<EnablementCase>
{
};

TEST_P (ProcessingPageEnablementTest, ControlsFollowTheKindOfProfile)
{
    ASSERT_TRUE (dsp().copyProfile ("Mine", ebu));
    ASSERT_TRUE (dsp().setCurrentProfile (GetParam().profile));
    auto& page = open();
    const auto editable = GetParam().editable;

    for (auto* r : page.getRows())
        if (auto* parameterRow = dynamic_cast<Row*> (r))
        {
            EXPECT_EQ (parameterRow->getScanCheckBox().isEnabled(), editable);
            EXPECT_EQ (parameterRow->getNormalizeCheckBox().isEnabled(), editable);
            EXPECT_EQ (parameterRow->getValueEditor().isEnabled(), editable);
            if (parameterRow->getSecondControl() != nullptr)
            {
                EXPECT_EQ (parameterRow->getSecondControl()->isEnabled(), editable);
            }
        }
    EXPECT_EQ (page.getRemoveProfileButton().isEnabled(), editable);
    EXPECT_EQ (page.getExportButton().isEnabled(), editable);
    EXPECT_TRUE (page.getAddProfileButton().isEnabled());
    EXPECT_TRUE (page.getImportButton().isEnabled());
}

INSTANTIATE_TEST_SUITE_P (Profiles, ProcessingPageEnablementTest,
                          testing::Values (EnablementCase{ebu, false}, EnablementCase{atsc, false},
                                           EnablementCase{"Mine", true}));

TEST_F (ProcessingPageTest, UserBatchDisablesThePageUntilTheNextStateChange)
{
    auto& page = open();
    core->startProcessing (true);
    EXPECT_TRUE (pumpUntil ([&page]
                            { return !page.isEnabled(); }));
    core->stopProcessing (true);
    deliverPosted();
    EXPECT_FALSE (page.isEnabled());
    core->notifyListeners (Core::processingStateChanged); // as the tick does when the batch ends
    EXPECT_TRUE (pumpUntil ([&page]
                            { return page.isEnabled(); }));
}

TEST_F (ProcessingPageTest, PageBuiltDuringABatchGetsItsButtonsBackAfterIt)
{
    core->startProcessing (true);
    deliverPosted();
    auto& page = open();
    EXPECT_FALSE (page.isEnabled());
    EXPECT_FALSE (page.getAddProfileButton().isEnabled());

    core->stopProcessing (true);
    core->notifyListeners (Core::processingStateChanged);
    EXPECT_TRUE (pumpUntil ([&page]
                            { return page.getAddProfileButton().isEnabled(); }));
    EXPECT_TRUE (page.getImportButton().isEnabled());
}

TEST_F (ProcessingPageTest, LayoutFollowsTheUnitOfTheRowWidth)
{
    makeCurrentCopy ("Mine");
    auto& page = open();
    page.setSize (600, 330);

    EXPECT_EQ (page.getProfileBox().getBounds(), juce::Rectangle<int> (107, 12, 200, 20));
    const auto buttonHeight = look().getButtonHeight (page.getAddProfileButton());
    const auto buttonY = 12 + (20 - buttonHeight) / 2;
    EXPECT_EQ (page.getAddProfileButton().getBounds(), juce::Rectangle<int> (317, buttonY, 20, buttonHeight));
    EXPECT_EQ (page.getRemoveProfileButton().getBounds(), juce::Rectangle<int> (347, buttonY, 20, buttonHeight));
    EXPECT_EQ (page.getImportButton().getBounds(), juce::Rectangle<int> (377, buttonY, 60, buttonHeight));
    EXPECT_EQ (page.getExportButton().getBounds(), juce::Rectangle<int> (447, buttonY, 60, buttonHeight));

    // Nine rows of 21 in 330 - 24 - 20 - 10 = 276 pixels: (276 - 189) / 8 = 10 between them.
    auto& loudness = row (integrated);
    const auto y = 42 + 2 * 31;
    const auto w = 526;
    const auto u = (int)(w / 8.5); // 61
    struct Part
    {
        juce::Component* component;
        int x, width;
    };
    const Part parts[] = {
        {&loudness.getScanCheckBox(), 37, u / 4},
        {&loudness.getNormalizeCheckBox(), 37 + 2 * (u / 4), u / 4},
        {&loudness.getNameLabel(), 37 + 4 * (u / 4), (int)(u * 2.25)},
        {&loudness.getValueEditor(), 37 + 4 * (u / 4) + (int)(u * 2.25) + (int)(u * 0.125), (int)(u * 1.75)},
        {&loudness.getUnitLabel(), 37 + 4 * (u / 4) + (int)(u * 2.25) + 2 * (int)(u * 0.125) + (int)(u * 1.75), u},
        {loudness.getToleranceUnitLabel(), 37 + w - u / 2, u / 2},
    };
    for (const auto& part : parts)
        EXPECT_EQ (part.component->getBounds(), juce::Rectangle<int> (part.x, y, part.width, 21)) << part.component->getName();

    const auto secondX = parts[4].x + u;
    const auto free = w - (secondX - 37) - u / 2;
    EXPECT_EQ (loudness.getSecondControl()->getBounds(),
               juce::Rectangle<int> (secondX, y, free - (int)(u * 0.125), 21));
    EXPECT_EQ (row ("Max. Momentary").getNameLabel().getY(), 42 + 6 * 31);
}

//==============================================================================
TEST_F (ProcessingPageTest, ProfileBoxIdsArePositionsWithHeadingBeforeCustomOnes)
{
    auto headings = [this]
    {
        juce::StringArray found;
        for (juce::PopupMenu::MenuItemIterator it (*scan().getProfileBox().getRootMenu()); it.next();)
            if (it.getItem().isSectionHeader)
                found.add (it.getItem().text);
        return found;
    };

    open();
    EXPECT_TRUE (headings().isEmpty());

    ASSERT_TRUE (dsp().copyProfile ("Mine", ebu));
    scan().updateRows();
    auto& box = scan().getProfileBox();
    ASSERT_EQ (box.getNumItems(), dsp().getNumProfiles());
    for (int i = 0; i < dsp().getNumProfiles(); ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), dsp().getProfileAt (i)->getName());
    }
    EXPECT_EQ (headings(), juce::StringArray ("Custom Profiles"));

    // The heading stands right before the first custom profile.
    bool headingSeen = false;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        if (it.getItem().isSectionHeader)
            headingSeen = true;
        else
            EXPECT_EQ (headingSeen, it.getItem().itemID > dsp().getNumNonRemovableProfiles()) << it.getItem().text;
    }
}

TEST_F (ProcessingPageTest, SwitchWithoutPendingEditsIsImmediate)
{
    dsp().setCurrentProfile (ebu);
    auto& page = open();
    choose (atsc);

    EXPECT_EQ (host->getShownOverlay(), nullptr);
    EXPECT_EQ (page.getSelectedProfileName().getValue(), atsc);
    EXPECT_EQ (row (integrated).getValueEditor().getLabel().getText(), "-24.00");
    EXPECT_EQ (dsp().getCurrentProfileName(), ebu); // until the panel saves
}

struct SwitchCase
{
    const char* name;
    int answer;
    const char* shownAfter;
    float storedInMine;
};

class SwitchWithEditsTest : public ProcessingPageTest, public testing::WithParamInterface<SwitchCase>
{
};

TEST_P (SwitchWithEditsTest, AnswerDecides)
{
    makeCurrentCopy ("Mine");
    auto& page = open();
    row (integrated).getValue().setValue (-24.0f, true);

    choose (atsc);
    EXPECT_EQ (shownQuestion(), "Save changes to current preset?");
    EXPECT_EQ (row (integrated).getValue().getValue(), -24.0f); // still the old rows
    answerDialog (GetParam().answer);

    const juce::String shown (GetParam().shownAfter);
    EXPECT_EQ (page.getSelectedProfileName().getValue(), shown);
    EXPECT_EQ (page.getProfileBox().getText(), shown);
    EXPECT_EQ (modelValue ("Mine", integrated), GetParam().storedInMine);
    if (GetParam().answer == 0)
    {
        EXPECT_TRUE (row (integrated).getValue().hasChanged());
        EXPECT_EQ (dsp().getCurrentProfileName(), "Mine");
    }
    else
    {
        EXPECT_EQ (row (integrated).getValueEditor().getLabel().getText(), "-24.00");
        EXPECT_FALSE (page.hasChanged() && GetParam().answer == 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Answers, SwitchWithEditsTest,
                          testing::Values (SwitchCase{"Yes", 1, atsc, -24.0f}, SwitchCase{"No", 2, atsc, -23.0f},
                                           SwitchCase{"Cancel", 0, "Mine", -23.0f}),
                          [] (const auto& param)
                          { return std::string (param.param.name); });

TEST_F (ProcessingPageTest, SelectionNamingNoProfileFallsBackToTheCurrentOne)
{
    dsp().setCurrentProfile (atsc);
    auto& page = open();
    page.getSelectedProfileName().setValue ("Gone", false);
    page.updateRows();

    EXPECT_EQ (page.getSelectedProfileName().getValue(), atsc);
    EXPECT_EQ (page.getProfileBox().getText(), atsc);
    EXPECT_NE (page.findRow (integrated), nullptr);
}

struct SaveCase
{
    const char* name;
    bool editRow;
    bool changeSelection;
    int messages;
};

class SaveMessagesTest : public ProcessingPageTest, public testing::WithParamInterface<SaveCase>
{
};

TEST_P (SaveMessagesTest, OneChangeMessagePerSave)
{
    makeCurrentCopy ("Mine");
    const auto oldMomentary = modelValue ("Mine", "Max. Momentary");
    auto& page = open();
    deliverPosted();
    ChangeCounter counter;
    dsp().addChangeListener (&counter);

    if (GetParam().editRow)
        row ("Max. Momentary").getValue().setValue (-20.0f, true);
    if (GetParam().changeSelection)
        page.getSelectedProfileName().setValue (ebu, false);
    page.save();
    deliverPosted();
    dsp().removeChangeListener (&counter);

    EXPECT_EQ (counter.count, GetParam().messages);
    EXPECT_EQ (modelValue ("Mine", "Max. Momentary"), GetParam().editRow ? -20.0f : oldMomentary);
    EXPECT_EQ (dsp().getCurrentProfileName(), GetParam().changeSelection ? ebu : "Mine");
}

INSTANTIATE_TEST_SUITE_P (Saves, SaveMessagesTest,
                          testing::Values (SaveCase{"Nothing", false, false, 0}, SaveCase{"Row", true, false, 1},
                                           SaveCase{"Selection", false, true, 1}, SaveCase{"Both", true, true, 1}),
                          [] (const auto& param)
                          { return std::string (param.param.name); });

//==============================================================================
TEST_F (ProcessingPageTest, PlusRefusesBlankNamesAndKeepsBlanksAroundOthers)
{
    dsp().setCurrentProfile (ebu);
    auto& page = open();
    click (page.getAddProfileButton());
    auto* input = shownInput();
    ASSERT_NE (input, nullptr);

    type (input->getEditor(), "   ");
    EXPECT_FALSE (input->getConfirmButton()->isEnabled());

    answer (*input, " Mine ", 1);
    deliverPosted();
    ASSERT_NE (dsp().getProfile (" Mine "), nullptr);
    EXPECT_EQ (page.getSelectedProfileName().getValue(), " Mine ");
    EXPECT_TRUE (row (integrated).getValueEditor().isEnabled());
    EXPECT_TRUE (page.getRemoveProfileButton().isEnabled());
    EXPECT_TRUE (page.getExportButton().isEnabled());
    EXPECT_EQ (modelValue (" Mine ", integrated), -23.0f);
}

struct CopyCase
{
    const char* name;
    const char* typed;
    const char* selection; // the page's selection before "+"
    const char* title;     // of the message, empty: copied
    const char* text;
};

class CopyNameTest : public ProcessingPageTest, public testing::WithParamInterface<CopyCase>
{
};

TEST_P (CopyNameTest, NameDecides)
{
    dsp().setCurrentProfile (ebu);
    auto& page = open();
    page.getSelectedProfileName().setValue (GetParam().selection, false);
    const auto numBefore = dsp().getNumProfiles();

    click (page.getAddProfileButton());
    answer (*shownInput(), GetParam().typed, 1);
    deliverPosted();

    const juce::String title (GetParam().title);
    EXPECT_EQ (shownMessage(), std::make_pair (title, juce::String (GetParam().text)));
    EXPECT_EQ (dsp().getNumProfiles(), numBefore + (title.isEmpty() ? 1 : 0));
    if (title.isEmpty())
    {
        EXPECT_EQ (page.getSelectedProfileName().getValue(), GetParam().typed);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Names, CopyNameTest,
    testing::Values (CopyCase{"Taken", ebu, ebu, "Copy profile",
                              "Profile with the same name already exists. Choose a different name."},
                     CopyCase{"OtherCase", "ebu r128 (2011)", ebu, "", ""},
                     CopyCase{"SourceGone", "Fresh", "Gone", "Error", "Error creating Profile."}),
    [] (const auto& param)
    { return std::string (param.param.name); });

TEST_F (ProcessingPageTest, CancelledNameQuestionCopiesNothing)
{
    auto& page = open();
    const auto numBefore = dsp().getNumProfiles();
    click (page.getAddProfileButton());
    answer (*shownInput(), "Mine", 0);
    deliverPosted();
    EXPECT_EQ (dsp().getNumProfiles(), numBefore);
}

//==============================================================================
TEST_F (ProcessingPageTest, MinusRemovesAndSelectsTheProfileBefore)
{
    ASSERT_TRUE (dsp().copyProfile ("First", ebu));
    makeCurrentCopy ("Second");

    struct Step
    {
        const char* removed;
        juce::String selectedAfter;
    };
    const Step steps[] = {{"Second", "First"},
                          {"First", dsp().getProfileAt (dsp().getNumNonRemovableProfiles() - 1)->getName()}};

    auto& page = open();
    for (const auto& step : steps)
    {
        ASSERT_EQ (page.getProfileBox().getText(), step.removed);
        click (page.getRemoveProfileButton());
        EXPECT_EQ (shownQuestion(), juce::String ("Are you sure you want to remove preset ") + step.removed + "?");
        answerDialog (1);

        EXPECT_EQ (dsp().getProfile (step.removed), nullptr);
        EXPECT_EQ (page.getSelectedProfileName().getValue(), step.selectedAfter);
        EXPECT_EQ (dsp().getCurrentProfileName(), step.selectedAfter);
        EXPECT_EQ (page.getProfileBox().getText(), step.selectedAfter);
        EXPECT_EQ (page.getSelectedProfileName().getNumSavesToRevert(), 0);
    }
    EXPECT_FALSE (page.getRemoveProfileButton().isEnabled());

    auto& panel = *host->getPanel();
    panel.buttonClicked (&panel.getCancelButton());
    EXPECT_EQ (dsp().getProfile ("First"), nullptr);
    EXPECT_EQ (dsp().getProfile ("Second"), nullptr);
}

TEST_F (ProcessingPageTest, MinusCancelledKeepsTheProfile)
{
    makeCurrentCopy ("Mine");
    auto& page = open();
    click (page.getRemoveProfileButton());
    answerDialog (0);
    EXPECT_NE (dsp().getProfile ("Mine"), nullptr);
    EXPECT_EQ (page.getSelectedProfileName().getValue(), "Mine");
}

TEST_F (ProcessingPageTest, QuestionsAnsweredAfterThePanelClosedDoNothing)
{
    makeCurrentCopy ("Mine");
    auto& page = open();
    click (page.getRemoveProfileButton());
    ASSERT_NE (host->getShownContent<sonorell::Dialog>(), nullptr);

    host->setPreferencesPanel (nullptr); // Escape or Ctrl+P while the question is open
    answerDialog (1);
    EXPECT_NE (dsp().getProfile ("Mine"), nullptr);

    open();
    row (integrated).getValue().setValue (-30.0f, true);
    choose (atsc);
    host->setPreferencesPanel (nullptr);
    answerDialog (1);
    EXPECT_EQ (modelValue ("Mine", integrated), -23.0f);

    // The question before an import, answered after the panel closed, and the import that
    // an answer posts, run after the panel closed.
    chooserAnswer = folder.getChildFile ("Imported.sonoProfile");
    ASSERT_TRUE (ProfileFile::write (*dsp().getProfile (atsc), *chooserAnswer).wasOk());
    for (const bool closeBeforeTheAnswer : {true, false})
    {
        auto& importing = open();
        row (integrated).getValue().setValue (-30.0f, true);
        click (importing.getImportButton());
        ASSERT_EQ (shownQuestion(), "Save changes to current preset?");
        auto* question = host->getShownContent<sonorell::Dialog>();

        if (closeBeforeTheAnswer)
            host->setPreferencesPanel (nullptr);
        question->buttonClicked (question->getButtons()[1]); // "No"
        host->setPreferencesPanel (nullptr);
        deliverPosted();

        EXPECT_EQ (dsp().getProfile ("Imported"), nullptr);
        EXPECT_EQ (dsp().getCurrentProfileName(), "Mine");
    }
}

//==============================================================================
TEST_F (ProcessingPageTest, ImportUnderAFreeNameSelectsAndMakesCurrent)
{
    const auto file = folder.getChildFile ("Imported.sonoProfile");
    ASSERT_TRUE (ProfileFile::write (*dsp().getProfile (atsc), file).wasOk());
    dsp().setCurrentProfile (ebu);
    auto& page = open();

    chooserAnswer = file;
    click (page.getImportButton());

    ASSERT_EQ (chooserCalls.size(), 1u);
    EXPECT_EQ (chooserCalls[0].first, "Open...");
    EXPECT_EQ (chooserCalls[0].second, 5);
    ASSERT_NE (dsp().getProfile ("Imported"), nullptr);
    EXPECT_EQ (dsp().getCurrentProfileName(), "Imported");
    EXPECT_EQ (page.getSelectedProfileName().getValue(), "Imported");
    EXPECT_EQ (row (integrated).getValueEditor().getLabel().getText(), "-24.00");
    EXPECT_TRUE (row (integrated).getValueEditor().isEnabled());
}

TEST_F (ProcessingPageTest, ImportUnderATakenNameAsksUntilTheNameIsFree)
{
    makeCurrentCopy ("Mine");
    const auto file = folder.getChildFile ("Mine.sonoProfile");
    ASSERT_TRUE (ProfileFile::write (*dsp().getProfile (atsc), file).wasOk());
    auto& page = open();
    chooserAnswer = file;
    click (page.getImportButton());

    // Each answer presets the next question; a taken answer asks again.
    juce::String preset = "Mine";
    for (const juce::String taken : {"Mine", ebu})
    {
        auto* input = shownInput();
        ASSERT_NE (input, nullptr) << taken;
        EXPECT_EQ (input->getEditor().getText(), preset);
        deliverPosted();
        EXPECT_TRUE (input->getConfirmButton()->isEnabled());
        answer (*input, taken, 1);
        deliverPosted();
        preset = taken;
    }

    ASSERT_NE (shownInput(), nullptr);
    EXPECT_EQ (shownInput()->getEditor().getText(), preset);
    answer (*shownInput(), "Mine 2", 1);
    deliverPosted();
    EXPECT_NE (dsp().getProfile ("Mine 2"), nullptr);
    EXPECT_EQ (page.getSelectedProfileName().getValue(), "Mine 2");
}

TEST_F (ProcessingPageTest, ImportRefusalsChangeNothing)
{
    const auto corrupt = folder.getChildFile ("Broken.sonoProfile");
    ASSERT_TRUE (corrupt.replaceWithText ("not a profile"));
    const auto taken = folder.getChildFile (juce::String (ebu) + ".sonoProfile");
    ASSERT_TRUE (ProfileFile::write (*dsp().getProfile (atsc), taken).wasOk());
    auto& page = open();
    const auto numBefore = dsp().getNumProfiles();

    chooserAnswer.reset();
    click (page.getImportButton());
    EXPECT_EQ (host->getShownOverlay(), nullptr);

    chooserAnswer = corrupt;
    click (page.getImportButton());
    EXPECT_EQ (shownMessage(), std::make_pair (juce::String ("Import preset"), juce::String ("Could not import preset.")));

    chooserAnswer = taken;
    click (page.getImportButton());
    ASSERT_NE (shownInput(), nullptr);
    answer (*shownInput(), "Whatever", 0);
    deliverPosted();

    EXPECT_EQ (dsp().getNumProfiles(), numBefore);
}

//==============================================================================
TEST_F (ProcessingPageTest, ExportKeepsAnEarlierApplyAndTheModel)
{
    makeCurrentCopy ("Mine");
    auto& panel = openPanel();
    scan().setFileChooser ([this] (const juce::String&, int)
                           { return std::optional<juce::File> (folder.getChildFile ("Out.sonoProfile")); });
    dsp().getProfile ("Mine")->setDescription ("kept");

    row (integrated).getValue().setValue (-24.0f, true);
    panel.buttonClicked (&panel.getApplyButton());
    const auto oldPeak = modelValue ("Mine", truePeak);
    row (truePeak).getValue().setValue (-3.0f, true);
    click (scan().getExportButton());
    EXPECT_EQ (host->getShownOverlay(), nullptr);
    panel.buttonClicked (&panel.getCancelButton());

    auto exported = readFile (folder.getChildFile ("Out.sonoProfile"));
    ASSERT_NE (exported, nullptr);
    EXPECT_EQ (exported->getName(), "Mine");
    EXPECT_EQ (exported->getDescription(), "kept");
    EXPECT_EQ (exported->getValue (integrated)->getValue().getValue(), -24.0f);
    EXPECT_EQ (exported->getValue (truePeak)->getValue().getValue(), -3.0f);
    EXPECT_EQ (modelValue ("Mine", integrated), -24.0f);
    EXPECT_EQ (modelValue ("Mine", truePeak), oldPeak);
    EXPECT_EQ (dsp().getCurrentProfileName(), "Mine");
}

TEST_F (ProcessingPageTest, ExportWithPendingEditsThenCancelLeavesTheModel)
{
    makeCurrentCopy ("Mine");
    auto& page = open();
    chooserAnswer = folder.getChildFile ("Edited.sonoProfile");
    row ("Max. Loudness Range").getValue().setValue (12.0f, true);
    click (row ("Max. Momentary").getScanCheckBox());
    const auto scanFlag = row ("Max. Momentary").getActiveOnScan().getValue();
    dynamic_cast<sonorell::IncrementValueEditor*> (row (integrated).getSecondControl())
        ->setValue (2.0f, juce::sendNotificationSync);
    click (page.getExportButton());
    ASSERT_EQ (chooserCalls.size(), 1u);
    EXPECT_EQ (chooserCalls[0].first, "Save as...");
    EXPECT_EQ (chooserCalls[0].second, 134);

    auto& panel = *host->getPanel();
    panel.buttonClicked (&panel.getCancelButton());

    auto exported = readFile (*chooserAnswer);
    ASSERT_NE (exported, nullptr);
    EXPECT_EQ (exported->getValue ("Max. Loudness Range")->getValue().getValue(), 12.0f);
    EXPECT_EQ (exported->getValue ("Max. Momentary")->isActivOnScanning(), scanFlag);
    EXPECT_EQ (exported->getValue (integrated)->getTolerance().getValue(), 2.0f);
    EXPECT_EQ (modelValue ("Mine", "Max. Loudness Range"), 10.0f);
    EXPECT_NE (dsp().getProfile ("Mine")->getValue ("Max. Momentary")->isActivOnScanning(), scanFlag);
    EXPECT_EQ (dsp().getProfile ("Mine")->getValue (integrated)->getTolerance().getValue(), 1.0f);

    // The file imports again with the same values.
    ASSERT_TRUE (dsp().importProfile (*chooserAnswer, "Again", false));
    EXPECT_TRUE (dsp().getProfile ("Again")->hasSameValues (*exported));
}

TEST_F (ProcessingPageTest, ExportThatCannotWriteSaysSo)
{
    makeCurrentCopy ("Mine");
    auto& page = open();
    const auto notAFolder = folder.getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    chooserAnswer = notAFolder.getChildFile ("Out.sonoProfile");

    click (page.getExportButton());
    EXPECT_EQ (shownMessage(), std::make_pair (juce::String ("Export preset"), juce::String ("Could not export preset.")));
}

// A profile file chosen under a name that is not UTF-8 is refused by its bytes: read or
// written by them, the name was another file's ("<C0> x" as the folder holding it).
TEST_F (ProcessingPageTest, ProfileFilesNamedOutsideUtf8AreRefusedWithTheirBytesShown)
{
    makeCurrentCopy ("Mine");
    test_support::IllFormedFiles made;
    const auto source = folder.getChildFile ("source.sonoProfile");
    ASSERT_TRUE (ProfileFile::write (*dsp().getProfile (atsc), source).wasOk());
    const std::string folderBytes = folder.getFullPathName().toStdString();

    struct Case
    {
        const char* what;
        std::string name;
        bool exporting;
    };
    const Case cases[] = {
        {"import of a Latin-1 name", "caf\xE9.sonoProfile", false},
        {"import of a name with a zero in two bytes", "a\xC0\x80"
                                                      "b.sonoProfile",
         false},
        {"export to a Latin-1 name", "export\xE9.sonoProfile", true},
        {"export to a name cut after a lead byte", "\xC0 x.sonoProfile", true},
    };

    auto& page = open();
    const auto numBefore = dsp().getNumProfiles();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = folderBytes + "/" + c.name;
        if (!c.exporting)
        {
            ASSERT_EQ (made.copy (source, folder, c.name), path);
        }

        chooserAnswer = juce::File (test_support::stringOfBytes (path));
        const auto before = folder.findChildFiles (juce::File::findFiles, false).size();
        click (c.exporting ? page.getExportButton() : page.getImportButton());

        const auto [title, text] = shownMessage();
        EXPECT_EQ (title, c.exporting ? "Export preset" : "Import preset");
        EXPECT_TRUE (text.contains (PathBytes::escaped (test_support::stringOfBytes (path)))) << text;
        EXPECT_TRUE (text.contains ("not UTF-8")) << text;
        EXPECT_EQ (dsp().getNumProfiles(), numBefore);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), before) << "a file was written";
        EXPECT_EQ (test_support::existsAtBytes (path), !c.exporting);
        host->overlay.reset(); // the next case shows a message of its own
    }
}

struct ReplaceCase
{
    const char* name;
    int answer;
    bool replaced;
};

class ExportReplaceTest : public ProcessingPageTest, public testing::WithParamInterface<ReplaceCase>
{
};

TEST_P (ExportReplaceTest, TypedNameWithoutExtensionAsksAboutTheWrittenFile)
{
    makeCurrentCopy ("Mine");
    const auto existing = folder.getChildFile ("x.sonoProfile");
    ASSERT_TRUE (ProfileFile::write (*dsp().getProfile (atsc), existing).wasOk());
    auto& page = open();
    chooserAnswer = folder.getChildFile ("x");

    click (page.getExportButton());
    EXPECT_EQ (shownQuestion(), "Replace the existing file x.sonoProfile?");
    answerDialog (GetParam().answer);

    auto written = readFile (existing);
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getName(), GetParam().replaced ? "Mine" : atsc);
    EXPECT_FALSE (folder.getChildFile ("x").exists());
}

INSTANTIATE_TEST_SUITE_P (Answers, ExportReplaceTest,
                          testing::Values (ReplaceCase{"Yes", 1, true}, ReplaceCase{"Cancel", 0, false}),
                          [] (const auto& param)
                          { return std::string (param.param.name); });

TEST_F (ProcessingPageTest, ClosedChoosersChangeNothing)
{
    makeCurrentCopy ("Mine");
    auto& page = open();
    const auto numBefore = dsp().getNumProfiles();
    chooserAnswer.reset();

    click (page.getExportButton());
    click (page.getImportButton());
    EXPECT_EQ (chooserCalls.size(), 2u);
    EXPECT_EQ (host->getShownOverlay(), nullptr);
    EXPECT_EQ (dsp().getNumProfiles(), numBefore);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
} // namespace

//==============================================================================
TEST_F (ProcessingPageTest, HeadingsAndColumnNamesAreDrawnInTheRowColours)
{
    makeCurrentCopy ("Mine");
    auto& panel = openPanel();
    panel.getTabs().showPage ("Scan & Normalize");
    scan().setAlpha (1.0f);
    auto& page = scan();

    auto* heading = dynamic_cast<ProcessingPage::HeadingRow*> (page.getRows()[0]);
    ASSERT_NE (heading, nullptr);
    const auto image = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);

    // The line to the left of the heading, half an ascent above its baseline.
    const auto font = sonorell::TextStyles::light14Light.getFont();
    const auto lineY = heading->getY() + juce::roundToInt ((float)heading->getHeight() - font.getAscent() * 0.5f) + 1;
    EXPECT_EQ (image.getPixelAt (heading->getX() + 5, lineY).getARGB(), 0xff525252u);
    EXPECT_NE (image.getPixelAt (heading->getX() + 5, lineY - 3).getARGB(), 0xff525252u);

    // "In" starts at the row's left edge, well before "Out" (about 26 pixels in).
    auto* columns = page.getRows()[1];
    const auto& columnRow = dynamic_cast<juce::Component&> (*columns);
    const auto ink = inkBounds (drawImage (columnRow.getWidth(), columnRow.getHeight(), [&columnRow] (juce::Graphics& g)
                                           { const_cast<juce::Component&> (columnRow).paintEntireComponent (g, false); }),
                                {0, 0, 20, columnRow.getHeight()}, 200);
    EXPECT_FALSE (ink.isEmpty());
    EXPECT_LT (ink.getX(), 8);

    if (const auto folderName = juce::SystemStats::getEnvironmentVariable ("SONORELL_SNAPSHOT_FOLDER", {}); folderName.isNotEmpty())
    {
        const auto snapshot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        juce::FileOutputStream out (juce::File (folderName).getChildFile ("ScanAndNormalizePage.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (snapshot, out);
    }
}
