#include "support/ShellFixture.h"

#include "app/shell/CommandIds.h"

#include <gtest/gtest.h>

using namespace shell_test;
using sonorell::CommandIds::columnOfToggleCommand;

namespace
{
constexpr auto ctrl = juce::ModifierKeys::commandModifier;
constexpr auto shift = juce::ModifierKeys::shiftModifier;

/** Records the commands the manager invokes. */
struct InvocationRecorder : public juce::ApplicationCommandManagerListener
{
    void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo& info) override
    {
        ids.add (info.commandID);
    }
    void applicationCommandListChanged() override {}
    juce::Array<int> ids;
};

struct KeyCase
{
    const char* name;
    juce::KeyPress key;
    int commandId;
};

class CommandKeyTest : public ShellFixture, public testing::WithParamInterface<KeyCase>
{
};

class CommandsTest : public ShellFixture
{
};
} // namespace

TEST_P (CommandKeyTest, DefaultKeyPerformsItsCommand)
{
    const auto& c = GetParam();
    auto& peer = makePeer();
    InvocationRecorder recorder;
    peer.getCommandManager().addListener (&recorder);

    EXPECT_TRUE (press (c.key));
    EXPECT_EQ (recorder.ids, juce::Array<int> ({c.commandId}));

    peer.getCommandManager().removeListener (&recorder);
}

INSTANTIATE_TEST_SUITE_P (
    Keys, CommandKeyTest,
    testing::Values (KeyCase{"OpenFiles", juce::KeyPress ('o', ctrl, 0), 1}, KeyCase{"SelectAll", juce::KeyPress ('a', ctrl, 0), 2},
                     KeyCase{"Remove", juce::KeyPress (juce::KeyPress::deleteKey), 4},
                     KeyCase{"StartStop", juce::KeyPress ('s', ctrl, 0), 8},
                     KeyCase{"Column3", juce::KeyPress ('1', ctrl, 0), 9}, KeyCase{"Column4", juce::KeyPress ('2', ctrl, 0), 10},
                     KeyCase{"Column5", juce::KeyPress ('3', ctrl, 0), 11}, KeyCase{"Column6", juce::KeyPress ('4', ctrl, 0), 12},
                     KeyCase{"Column7", juce::KeyPress ('5', ctrl, 0), 13},
                     KeyCase{"ShowDetailsPlus", juce::KeyPress ('+', ctrl, 0), 14},
                     KeyCase{"ShowDetailsShiftedPlus", juce::KeyPress ('+', ctrl | shift, 0), 14},
                     KeyCase{"ShowDetailsEquals", juce::KeyPress ('=', ctrl, 0), 14},
                     KeyCase{"HideDetails", juce::KeyPress ('-', ctrl, 0), 15},
                     KeyCase{"ClearStates", juce::KeyPress ('c', ctrl | shift, 0), 16},
                     KeyCase{"InputOutput", juce::KeyPress ('d', ctrl, 0), 17}, KeyCase{"Search", juce::KeyPress ('f', ctrl, 0), 18},
                     KeyCase{"Preferences", juce::KeyPress ('p', ctrl, 0), 19},
                     KeyCase{"TestCommand", juce::KeyPress ('t', ctrl, 0), 21}),
    [] (const testing::TestParamInfo<KeyCase>& param)
    { return std::string (param.param.name); });

TEST_F (CommandsTest, DescribesEveryCommandAsListed)
{
    auto& peer = makePeer();
    juce::Array<juce::CommandID> ids;
    peer.getAllCommands (ids);
    EXPECT_EQ (ids, juce::Array<juce::CommandID> ({2, 4, 1, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));

    struct Expected
    {
        int id;
        const char *shortName, *description, *category;
    };
    const Expected expected[] = {
        {1, "open file(s)", "shows the file dialog to import files into the application", "peer"},
        {4, "remove selected", " remove all selected rows in the table", "table"},
        {8, "starts/stops processing", "start/stops the processing of the job queue", "core"},
        {9, "show/hide Integrated", "show/hide Integrated", "table"},
        {13, "show/hide Max. True Peak", "show/hide Max. True Peak", "table"},
        {16, "clear jobs states", "clear the status of all jobs", "core"},
        {17, "toggle to switch between input and output values", "toggle to switch between input and output values", "core"},
        {18, "search row", "search rows", "core"},
        {20, "creates summary report", "creates summary report", "core"},
    };

    for (const auto& e : expected)
    {
        juce::ApplicationCommandInfo info (e.id);
        peer.getCommandInfo (e.id, info);
        EXPECT_EQ (info.shortName, e.shortName) << e.id;
        EXPECT_EQ (info.description, e.description) << e.id;
        EXPECT_EQ (info.categoryName, e.category) << e.id;
    }
}

TEST_F (CommandsTest, StartStopAndColumnCommandsAct)
{
    auto& peer = makePeer();
    auto& model = peer.getTableModel();

    press (juce::KeyPress ('s', ctrl, 0));
    EXPECT_TRUE (core->isUserBatchRunning());
    press (juce::KeyPress ('s', ctrl, 0));
    EXPECT_FALSE (core->isUserBatchRunning());

    for (int id = 9; id <= 13; ++id)
    {
        const int column = columnOfToggleCommand (id);
        ASSERT_TRUE (model.isColumnVisible (column));
        press (juce::KeyPress ('1' + id - 9, ctrl, 0));
        EXPECT_FALSE (model.isColumnVisible (column)) << id;
        for (int other = 0; other < 8; ++other)
        {
            if (other > column || other < 3)
            {
                EXPECT_TRUE (model.isColumnVisible (other)) << id << " hid " << other;
            }
        }
    }

    press (juce::KeyPress ('1', ctrl, 0));
    EXPECT_TRUE (model.isColumnVisible (3));
}

TEST_F (CommandsTest, RemoveDuringABatchRefusesWithTheRightNumber)
{
    auto& peer = makePeer();
    addJobs (3);

    struct Case
    {
        int selected;
        const char* word;
    };
    for (const auto& c : {Case{0, "entry"}, Case{1, "entry"}, Case{2, "entries"}})
    {
        for (int row = 0; row < 3; ++row)
            peer.getTableModel().setRowSelected (row, row < c.selected);
        ASSERT_EQ (peer.getTableModel().getNumSelectedRows(), c.selected);

        core->startProcessing (true);
        press (juce::KeyPress (juce::KeyPress::deleteKey));
        core->stopProcessing (true);

        auto* dialog = shownDialog();
        ASSERT_NE (dialog, nullptr) << c.selected;
        EXPECT_EQ (titleOf (*dialog), juce::String ("Remove ") + c.word);
        EXPECT_EQ (messageOf (*dialog), juce::String ("Cannot remove ") + c.word + " while processing.");
        EXPECT_EQ (dialog->getKind(), DialogMessage::error);
        EXPECT_EQ (core->getNumJobs(), 3);
        dialog->closeOverlay();
    }

    // Without a batch nothing is refused.
    press (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (shownDialog(), nullptr);
}

TEST_F (CommandsTest, ClearStatesRefusesDuringABatchAndOtherwiseResetsOnce)
{
    makePeer();
    addJobs (2);
    for (auto* job : core->getJobs())
        job->setState (JobState::analyzed);

    core->startProcessing (true);
    press (juce::KeyPress ('c', ctrl | shift, 0));
    ASSERT_NE (shownDialog(), nullptr);
    EXPECT_EQ (titleOf (*shownDialog()), "Reset entries");
    EXPECT_EQ (messageOf (*shownDialog()), "Cannot reset entries while processing.");
    EXPECT_EQ (shownDialog()->getKind(), DialogMessage::information);
    EXPECT_EQ (core->getJobListSummary().numAnalysed, 2);
    core->stopProcessing (true);
    shownDialog()->closeOverlay();
    pump();

    CodeRecorder recorder (*core);
    press (juce::KeyPress ('c', ctrl | shift, 0));
    EXPECT_EQ (shownDialog(), nullptr);
    EXPECT_EQ (core->getJobListSummary().numAnalysed, 0);
    pump (50);
    EXPECT_EQ (recorder.count (Core::jobStatesChanged), 1);
}

TEST_F (CommandsTest, InputOrOutputValuesShowOutputOnlyWhenNormalising)
{
    auto& peer = makePeer();
    auto& model = peer.getTableModel();

    struct Case
    {
        bool showingInput, normalising, expected;
    };
    for (const auto& c : {Case{true, true, false}, Case{true, false, true}, Case{false, true, true}, Case{false, false, true}})
    {
        core->setProcessingWithNormalizing (c.normalising);
        model.setBoolProperty (TableModel::showInputValues, c.showingInput, false);
        press (juce::KeyPress ('d', ctrl, 0));
        EXPECT_EQ (model.getBoolProperty (TableModel::showInputValues), c.expected)
            << "input " << c.showingInput << " normalising " << c.normalising;
    }
}

TEST_F (CommandsTest, SummaryReportIsEnabledOnlyWithResultsOfTheModeAndNoBatch)
{
    auto& peer = makePeer();
    addJobs (2);
    auto jobs = core->getJobs();

    struct Case
    {
        bool batch, normalising;
        int analysed, normalised;
        bool enabled;
    };
    const Case cases[] = {
        {false, false, 0, 0, false},
        {false, false, 1, 0, true},
        {false, false, 0, 1, false},
        {false, true, 1, 0, false},
        {false, true, 0, 1, true},
        {false, true, 2, 2, true},
        {true, false, 1, 0, false},
        {true, true, 0, 1, false},
    };

    for (const auto& c : cases)
    {
        core->setProcessingWithNormalizing (c.normalising);
        for (int i = 0; i < jobs.size(); ++i)
            jobs[i]->setState ((i < c.analysed ? (int)JobState::analyzed : 0) | (i < c.normalised ? (int)JobState::normalized : 0));
        if (c.batch)
            core->startProcessing (true);

        juce::ApplicationCommandInfo info (sonorell::CommandIds::createSummaryReport);
        peer.getCommandInfo (sonorell::CommandIds::createSummaryReport, info);
        EXPECT_EQ ((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0, c.enabled)
            << "batch " << c.batch << " normalising " << c.normalising << " analysed " << c.analysed << " normalised "
            << c.normalised;

        InvocationRecorder recorder;
        peer.getCommandManager().addListener (&recorder);
        const int reportsBefore = opener.numDocuments() + tableErrors.size();
        press (juce::KeyPress ('r', ctrl, 0));
        EXPECT_EQ (recorder.ids.contains (sonorell::CommandIds::createSummaryReport), c.enabled);
        peer.getCommandManager().removeListener (&recorder);

        // Two summaries of one mode within the same second collide by name: then the error
        // stands for the report.
        EXPECT_EQ (opener.numDocuments() + tableErrors.size() - reportsBefore, c.enabled ? 1 : 0) << tableErrors.joinIntoString ("\n");

        if (c.batch)
            core->stopProcessing (true);
    }
}
