/*
 * Tests how a table model turns the jobs of a core into sorted, filtered rows, column settings and
 * footer counts. A test changes jobs through the core and then delivers a change code, by
 * coreChanged or notifyListeners; until then the rows still show the old list. The consume calls
 * clear the flag they report, so tests call them first to start from a known state. A second
 * fixture puts a hand-moved clock into the model, which makes the waits during a batch repeatable.
 * Two tests with seeded random steps compare sorts and counts built from recorded changes with
 * ones that read every job.
 */
#include "app/table/JobSortComparator.h"
#include "app/table/RowTexts.h"
#include "support/TableFixture.h"

#include <random>
#include <utility>

using table_test::TableFixture;

namespace
{
class TableModelTest : public TableFixture
{
protected:
    /** Waits until the clock has passed the job's change stamp, then stamps it again. */
    static void moveChangeStamp (ProcessingJob& job)
    {
        const auto before = job.getChangeTime();

        // The stamp counts whole milliseconds, so a second stamp within the same millisecond would
        // equal the first and the model could not tell that the job changed. The loop ends only
        // when the clock is strictly past the old stamp.
        while (juce::Time::currentTimeMillis() <= before)
            table_test::pump (1);

        job.stampChangeTime();
        // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on
        // with its next line.
        ASSERT_GT (job.getChangeTime(), before);
    }
};
} // namespace

//==============================================================================
TEST_F (TableModelTest, FreshModelSortsByTimeAddedWithAbsoluteOutputValuesAndAllColumns)
{
    // The pair is the sort key and the direction, where true means ascending.
    EXPECT_EQ (model->getSortSettings(), std::make_pair (1, true));
    EXPECT_TRUE (model->getBoolProperty (TableModel::showFullScaleValues));
    EXPECT_FALSE (model->getBoolProperty (TableModel::showInputValues));
    EXPECT_EQ (model->getFilterText(), "");

    // The 31 columns are bits 0 to 30 of one int mask, so with every column shown the mask is
    // 2147483647.
    for (int column = 0; column < 31; ++column)
        EXPECT_TRUE (model->isColumnVisible (column)) << column;
}

// Each value set here differs from that of a fresh model, so a store or restore that did nothing
// would fail. The attribute names do not match their contents: the sort key is under
// tableSortState, the direction under tableSortOrder, the column mask under numSelectedRows and
// the filter under columnsVisibility. Renaming one would lose that setting from elements already
// stored.
TEST_F (TableModelTest, StoreAndRestoreRoundTripKeepsTheStoredKeysAndDropsTheTransientOnes)
{
    model->setBoolProperty (TableModel::showInputValues, true, false);
    model->sortRows (3, false, true, false);
    model->setColumnVisible (2, false);
    model->setFilterText ("Mix");

    juce::XmlElement stored ("TableModel");
    model->storeState (stored);

    EXPECT_EQ (stored.getStringAttribute ("showInputValues"), "1");
    EXPECT_EQ (stored.getStringAttribute ("tableSortOrder"), "0");
    EXPECT_EQ (stored.getStringAttribute ("tableSortState"), "3");
    // Hiding column 2 clears bit 2, which is worth 4: 2147483647 - 4 = 2147483643.
    EXPECT_EQ (stored.getStringAttribute ("numSelectedRows"), "2147483643") << "the column mask, column 2 hidden";
    EXPECT_EQ (stored.getStringAttribute ("columnsVisibility"), "Mix") << "the filter text";

    for (auto* transient : {"numRowsHasChanged", "tableSortHasChanged", "tableShouldUpdateOnce"})
        EXPECT_FALSE (stored.hasAttribute (transient)) << transient;

    // A second model on the same core has only the element to take its values from, so nothing can
    // leak over from the first one.
    TableModel restored (*core);
    restored.restoreState (stored);
    EXPECT_TRUE (restored.getBoolProperty (TableModel::showInputValues));
    EXPECT_EQ (restored.getSortSettings(), std::make_pair (3, false));
    EXPECT_FALSE (restored.isColumnVisible (2));
    EXPECT_TRUE (restored.isColumnVisible (3));
    EXPECT_EQ (restored.getFilterText(), "Mix");

    for (int transient : {TableModel::numRowsHasChanged, TableModel::tableSortHasChanged, TableModel::tableShouldUpdateOnce})
        EXPECT_FALSE (restored.getBoolProperty (transient)) << transient;
}

// A missing mask attribute counts as 0, not as the default of all columns shown. An element
// written by hand must therefore carry the mask, or the table comes up without columns, while the
// other keys, here the sort key 3, are still taken over.
TEST_F (TableModelTest, StoredElementWithoutColumnMaskHidesEveryColumn)
{
    juce::XmlElement stored ("TableModel");
    stored.setAttribute ("tableSortState", 3);
    model->restoreState (stored);

    for (int column = 0; column < 10; ++column)
        EXPECT_FALSE (model->isColumnVisible (column)) << column;

    EXPECT_EQ (model->getTableSortState(), 3);
}

TEST_F (TableModelTest, ValueSideAndUnitsRaiseARepaintOfEveryRow)
{
    for (int property : {TableModel::showInputValues, TableModel::showFullScaleValues})
    {
        // Clears the flag before each write, so a repaint raised by the first property cannot pass
        // for one raised by the second.
        model->consumeUpdateOnce();
        // The repaint comes from the write itself, not from a change of value: showInputValues is
        // already false in a fresh model, and writing false again still raises the flag.
        model->setBoolProperty (property, false, false);
        EXPECT_TRUE (model->getBoolProperty (TableModel::tableShouldUpdateOnce)) << property;
    }

    model->consumeUpdateOnce();
    // The counter-example: a property outside those two leaves the repaint flag down.
    model->setBoolProperty (TableModel::tableSortOrder, false, false);
    EXPECT_FALSE (model->getBoolProperty (TableModel::tableShouldUpdateOnce));
}

TEST_F (TableModelTest, ShowingAVisibleColumnSendsNoMessage)
{
    table_test::MessageCounter counter;
    model->addChangeListener (&counter);
    // Change messages arrive through the message loop, so any still on their way are delivered
    // here and then wiped from the count. Without this they would be counted against the calls
    // below.
    table_test::pump();
    counter.count = 0;

    model->setColumnVisible (4, true);
    table_test::pump();
    EXPECT_EQ (counter.count, 0);

    model->setColumnVisible (4, false);
    table_test::pump();
    EXPECT_EQ (counter.count, 1);

    model->setColumnVisible (4, false);
    table_test::pump();
    EXPECT_EQ (counter.count, 1) << "hiding a hidden column";
    // The counter is a local, so it has to leave the model's listener list before it goes out of
    // scope.
    model->removeChangeListener (&counter);
}

//==============================================================================
TEST_F (TableModelTest, BatchStartsInTheOrderTheTableShows)
{
    for (auto* name : {"a.wav", "b.wav", "c.wav"})
        addJob (juce::String ("/nonexistent-sonorell/") + name);

    model->coreChanged (Core::jobListChanged);
    model->moveRow (2, 0);
    ASSERT_EQ (rowNames().joinIntoString (","), "c.wav,a.wav,b.wav");

    // Sends only the notification, without starting a batch, so the jobs stay free for the
    // getNextJob call below. On this code the model writes each row number into its job as the
    // original order: c.wav gets 0, a.wav 1 and b.wav 2.
    core->notifyListeners (Core::processingStarted);

    for (int row = 0; row < 3; ++row)
        EXPECT_EQ (core->getJobById (model->getJobIdOfRow (row))->getOriginalOrder(), row);

    auto* first = core->getJobList().getNextJob (true, false);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getJobName(), "c.wav") << "the moved job is taken first";
    // getNextJob has claimed the job for work; giving it back leaves the list as it was for the
    // batch starts that follow.
    core->getJobList().releaseFromWork (first->getJobId());

    // The next batch start writes again what was changed since: the table's order, and an
    // order some other writer gave a job while the table stood still.
    const auto expectOrdersFollowTheRows = [this] (const char* after)
    {
        core->notifyListeners (Core::processingStarted);

        for (int row = 0; row < 3; ++row)
            EXPECT_EQ (core->getJobById (model->getJobIdOfRow (row))->getOriginalOrder(), row) << after << ", row " << row;
    };

    model->moveRow (0, 2);
    expectOrdersFollowTheRows ("a moved row");
    // 7 lies outside the row numbers 0 to 2, and the rows themselves have not moved. The model
    // must notice that the job's own value differs and write 1 again, so remembering that the
    // table's order is unchanged is not enough to skip the write.
    core->getJobById (model->getJobIdOfRow (1))->setOriginalOrder (7);
    expectOrdersFollowTheRows ("an order written elsewhere");
    expectOrdersFollowTheRows ("nothing changed");
}

TEST_F (TableModelTest, ModeChangeTakesTheProfileUnitsAndShowsTheNormalisationColumnOnlyWhenNormalising)
{
    // Goes on, off and on again, so that column 2 is seen to come back as well as to disappear,
    // while column 1 stays visible throughout.
    for (bool normalize : {true, false, true})
    {
        core->setProcessingWithNormalizing (normalize);
        model->coreChanged (Core::processingStateChanged);
        EXPECT_EQ (model->getStringProperty (TableModel::absoluteScaleUnit), "LUFS");
        EXPECT_EQ (model->getStringProperty (TableModel::relativeScaleUnit), "LU");
        EXPECT_EQ (model->isColumnVisible (2), normalize);
        EXPECT_TRUE (model->isColumnVisible (1));
    }

    core->setProcessingWithNormalizing (false);
    model->coreChanged (Core::processingStateChanged);
    EXPECT_EQ (model->getIntProperty (TableModel::visibleColumnsMask), 2147483643) << "Scan mode hides column 2";
}

TEST_F (TableModelTest, JobListChangeAppendsNewJobsAndDropsRecordsOfRemovedOnes)
{
    addJob ("/nonexistent-sonorell/one.wav");
    auto& two = addJob ("/nonexistent-sonorell/two.wav");
    model->coreChanged (Core::jobListChanged);
    ASSERT_EQ (rowNames().joinIntoString (","), "one.wav,two.wav");
    EXPECT_TRUE (model->consumeRowsChanged());

    // The model hears of neither the new job nor the removal until the next coreChanged. Until
    // then three.wav has no row and the row of two.wav is left without a job, so every row query
    // has to cope with a job id that finds nothing.
    addJob ("/nonexistent-sonorell/three.wav");
    core->removeJob (two.getJobId());
    EXPECT_EQ (rowNames().joinIntoString (","), "one.wav,<gone>") << "a removed job keeps its record until the rebuild";
    EXPECT_FALSE (model->isRowSelectable (1));
    EXPECT_EQ (model->getRowTooltip (1), "");

    model->coreChanged (Core::jobListChanged);
    EXPECT_EQ (rowNames().joinIntoString (","), "one.wav,three.wav");
    EXPECT_TRUE (model->consumeRowsChanged());
}

// Each case starts from the rows the previous filter left. The filter is applied to the core's job
// list and not to the visible rows: after "Mix" only Mix_L.wav is shown, yet "mix" finds
// mix_R.wav, and the empty filter brings back three rows after "Mixes" had left none.
TEST_F (TableModelTest, FilterIsACaseSensitiveSubstringOfTheFileNameAppliedAtTheNextRebuild)
{
    addJob ("/nonexistent-sonorell/Mixes/Mix_L.wav");
    addJob ("/nonexistent-sonorell/Mixes/mix_R.wav");
    addJob ("/nonexistent-sonorell/Mixes/Dialog.wav");
    model->coreChanged (Core::jobListChanged);

    struct Case
    {
        const char* filter;
        const char* rowsAfterRebuild;
    };

    const Case cases[] = {
        {"Mix", "Mix_L.wav"},
        {"mix", "mix_R.wav"},
        {"Mixes", ""}, // the folder is not part of the file name
        {"", "Mix_L.wav,mix_R.wav,Dialog.wav"},
    };

    for (const auto& c : cases)
    {
        const int rowsBefore = model->getNumRows();
        model->setFilterText (c.filter);
        EXPECT_EQ (model->getNumRows(), rowsBefore) << "typing removes no row: " << c.filter;

        model->coreChanged (Core::jobListChanged);
        EXPECT_EQ (rowNames().joinIntoString (","), c.rowsAfterRebuild) << c.filter;
    }
}

TEST_F (TableModelTest, MovedChangeStampRaisesRowsChangedAndAnUnchangedListOnlyARepaint)
{
    auto& job = addJob ("/nonexistent-sonorell/a.wav");
    addJob ("/nonexistent-sonorell/b.wav");
    model->coreChanged (Core::jobListChanged);
    // Adding the jobs raised both flags; clearing them lets the next checks see only what the
    // unchanged list raises.
    model->consumeRowsChanged();
    model->consumeUpdateOnce();

    model->coreChanged (Core::jobListChanged);
    EXPECT_FALSE (model->consumeRowsChanged());
    EXPECT_TRUE (model->consumeUpdateOnce());

    // The same two jobs stay in the list, so the newer stamp is the only thing that can make the
    // model report changed rows.
    moveChangeStamp (job);
    model->coreChanged (Core::jobListChanged);
    EXPECT_TRUE (model->consumeRowsChanged());
}

TEST_F (TableModelTest, RebuildKeepsTheChosenSort)
{
    addJob ("/nonexistent-sonorell/b.wav");
    addJob ("/nonexistent-sonorell/c.wav");
    addJob ("/nonexistent-sonorell/a.wav");
    model->coreChanged (Core::jobListChanged);
    model->sortRows (JobSorter::name, true, true, true);
    ASSERT_EQ (rowNames().joinIntoString (","), "a.wav,b.wav,c.wav");

    model->coreChanged (Core::jobListChanged);
    EXPECT_EQ (rowNames().joinIntoString (","), "a.wav,b.wav,c.wav") << "nothing added or removed";

    // Added last but sorted first by name, so the row order shows whether the rebuild sorted the
    // new job in or just appended it.
    addJob ("/nonexistent-sonorell/0.wav");
    model->coreChanged (Core::jobListChanged);
    EXPECT_EQ (rowNames().joinIntoString (","), "0.wav,a.wav,b.wav,c.wav");

    // A manual order gives way to the job list's order at the next rebuild.
    model->moveRow (0, 3);
    EXPECT_EQ (model->getTableSortState(), 0);
    model->coreChanged (Core::jobListChanged);
    // This is the order in which the jobs were added: neither the sort by name nor the moved row
    // survives, because moving a row set the sort key to 0.
    EXPECT_EQ (rowNames().joinIntoString (","), "b.wav,c.wav,a.wav,0.wav");
}

// States compare as numbers, ascending, so a job with state 0 stands before an analyzed one. Under
// another key, such as the default 1, a state change must leave the rows where they are.
TEST_F (TableModelTest, JobStateChangesResortOnlyWithTheStatusKey)
{
    auto& a = addJob ("/nonexistent-sonorell/a.wav");
    addJob ("/nonexistent-sonorell/b.wav");
    model->coreChanged (Core::jobListChanged);
    a.setState (JobState::analyzed);

    model->coreChanged (Core::jobStatesChanged);
    EXPECT_EQ (rowNames().joinIntoString (","), "a.wav,b.wav") << "key 1 does not re-sort";

    model->sortRows (JobSorter::processingStatus, true, true, false);
    EXPECT_EQ (rowNames().joinIntoString (","), "b.wav,a.wav");

    a.setState (0);
    // Row 0 is still b.wav here, since the model has not yet been told of the state just set on
    // a.wav. The two jobs swap states, and the one notification that follows must swap the rows.
    core->getJobById (model->getJobIdOfRow (0))->setState (JobState::analyzed);
    model->coreChanged (Core::jobStatesChanged);
    EXPECT_EQ (rowNames().joinIntoString (","), "a.wav,b.wav");
}

//==============================================================================
// Re-sorts by status during a batch, with a clock the test moves by hand. The Core here is
// not initialised, so a started batch stays active and no worker touches the jobs.
class TableModelBatchSort : public TableModelTest
{
protected:
    void SetUp() override
    {
        // The lambda reads the member at every call, so changing now moves the model's time at
        // once. It is set before the first sort, so that the waits are measured on this clock from
        // the start.
        model->setClock ([this]
                         { return now; });

        for (auto* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
            addJob (juce::String ("/nonexistent-sonorell/") + name);

        model->coreChanged (Core::jobListChanged);
        model->sortRows (JobSorter::processingStatus, true, true, false);
    }

    /** Gives the job of row 0 a state above every other one, so a sort moves it last. */
    void changeFirstRowsState()
    {
        // Raises the counter before using it, so the value is above every one given earlier. The
        // row is looked up at each call: after a sort a different job is hit, while a sort is
        // pending the same job is raised again.
        core->getJobById (model->getJobIdOfRow (0))->setState (++highestState);
    }

    // Compares neighbours only, ascending, and lets equal states pass; a list of one row or none
    // counts as sorted. Each row must still have its job, since the looked-up pointers are used
    // without a check.
    bool rowsAreSorted() const
    {
        for (int row = 1; row < model->getNumRows(); ++row)
            if (core->getJobById (model->getJobIdOfRow (row - 1))->getState() > core->getJobById (model->getJobIdOfRow (row))->getState())
                return false;

        return true;
    }

    /** Runs the message loop until the pending sort is done (bounded). */
    void waitForPendingSort()
    {
        // At most 200 rounds of 10 ms, about two seconds, so a sort that never comes ends in a
        // failed check in the test and not in a hang.
        for (int i = 0; i < 200 && model->isSortPending(); ++i)
            table_test::pump (10);
    }

    double now = 1000.0;
    // Milliseconds that each clock reading adds to now; it has an effect only with the clock that
    // ASlowSortIsFollowedByALongerWait installs.
    double msPerClockRead = 0.0;
    int highestState = 0;
};

TEST_F (TableModelBatchSort, BurstSortsAtMostOncePerIntervalAndTheLastStateInTheEnd)
{
    core->startProcessing (true);
    ASSERT_TRUE (core->isProcessingActive());

    // One notification every 10 ms for a second; each one would change the order.
    const double start = now;
    int sorts = 0;

    for (int i = 0; i < 100; ++i)
    {
        now += 10.0;
        changeFirstRowsState();
        const auto before = rowNames();
        model->coreChanged (Core::jobStatesChanged);
        // Row 0 has just been given the highest state, so a sort must move it last and change the
        // names. Comparing the rows before and after therefore detects each sort.
        sorts += rowNames() != before ? 1 : 0;
    }

    // The loop covers 100 steps of 10 ms, that is 1000 ms of model time, and the cast drops a
    // started interval. The upper bound shows that sorts are held back, the lower one, with one
    // sort of slack, that a steady stream of changes does not put them off for good.
    const int intervals = (int)((now - start) / TableModel::batchSortIntervalMs);
    EXPECT_LE (sorts, intervals);
    EXPECT_GE (sorts, intervals - 1) << "a steady burst still sorts once per interval";

    // The last change came within the interval: it waits, also across ticks of the loop.
    now += 10.0;
    changeFirstRowsState();
    model->coreChanged (Core::jobStatesChanged);
    // Real time passes here while now stands still, so ticks that come find the interval not yet
    // over on the model's clock and must leave the sort pending.
    table_test::pump (120);
    EXPECT_TRUE (model->isSortPending());
    EXPECT_FALSE (rowsAreSorted());

    // No further notification follows: once the clock is past the interval, the message loop alone
    // has to carry out the pending sort.
    now += TableModel::batchSortIntervalMs;
    waitForPendingSort();
    EXPECT_FALSE (model->isSortPending());
    EXPECT_TRUE (rowsAreSorted());

    core->stopProcessing (true);
}

TEST_F (TableModelBatchSort, ASlowSortIsFollowedByALongerWait)
{
    // A long list takes long to sort: here every reading of the clock during the sort moves
    // it on, so the sort seems to take 25 ms, and the next one waits 20 times as long.
    core->startProcessing (true);
    // Returns the old time and then moves the clock on. With 25 ms per reading, a first call gives
    // 1000 and a second 1025, so work between two readings seems to have taken 25 ms.
    model->setClock ([this]
                     { return std::exchange (now, now + msPerClockRead); });
    msPerClockRead = 25.0;
    model->sortRows (JobSorter::processingStatus, true, true, false);
    // Stops the clock from moving by itself, otherwise the model's later readings would use up the
    // very wait that is being tested.
    msPerClockRead = 0.0;

    now += 2 * TableModel::batchSortIntervalMs;
    changeFirstRowsState();
    model->coreChanged (Core::jobStatesChanged);
    EXPECT_TRUE (model->isSortPending()) << "past the shortest interval, not past the longer wait";
    EXPECT_FALSE (rowsAreSorted());

    // The wait is the measured sort time multiplied by the ratio; with a ratio of 20 that is 25 *
    // 20 = 500 ms.
    now += 25.0 * TableModel::sortTimeToWaitRatio;
    waitForPendingSort();
    EXPECT_TRUE (rowsAreSorted());

    core->stopProcessing (true);
}

// The clock is never moved in this test. Outside a batch three changes at the same instant still
// sort three times, and during the batch the first change has to wait because no time has passed
// since the last sort.
TEST_F (TableModelBatchSort, EveryChangeSortsAtOnceOutsideABatchAndAfterIt)
{
    for (int i = 0; i < 3; ++i)
    {
        changeFirstRowsState();
        model->coreChanged (Core::jobStatesChanged);
        EXPECT_TRUE (rowsAreSorted()) << "no batch, change " << i;
    }

    core->startProcessing (true);
    changeFirstRowsState();
    model->coreChanged (Core::jobStatesChanged);
    ASSERT_TRUE (model->isSortPending());

    // The batch ends before the tick: its last notification sorts at once.
    core->stopProcessing (true);
    changeFirstRowsState();
    model->coreChanged (Core::jobStatesChanged);
    EXPECT_TRUE (rowsAreSorted());
    // The immediate sort must also clear the pending one, or a later tick would sort the rows a
    // second time.
    EXPECT_FALSE (model->isSortPending());
}

TEST_F (TableModelBatchSort, PendingSortGivesWayToAManualOrder)
{
    core->startProcessing (true);
    changeFirstRowsState();
    model->coreChanged (Core::jobStatesChanged);
    ASSERT_TRUE (model->isSortPending());

    model->moveRow (0, 1);
    const auto moved = rowNames();
    // Lets the interval run out and then gives the loop 120 ms, so that a pending sort which had
    // survived the move would run now and undo the manual order.
    now += TableModel::batchSortIntervalMs;
    table_test::pump (120);
    EXPECT_EQ (rowNames(), moved);
    EXPECT_EQ (model->getTableSortState(), 0);

    core->stopProcessing (true);
}

TEST_F (TableModelBatchSort, ReSortsByStatusAsASortOfEveryJobWould)
{
    // The status sort reads only the jobs whose state changed since the last one. Against a
    // sort that reads every job, through state changes of every kind, removals, floods of
    // changes, other orders, rebuilds and both directions.
    std::mt19937 random (26); // fixed seed
    const int states[] = {0, JobState::scanning, JobState::analyzed, JobState::analyzed | JobState::normalized,
                          JobState::incomplete, JobState::analyzed | JobState::inputModified};

    // Together with the four jobs of SetUp this makes 40 rows.
    for (int i = 0; i < 36; ++i)
        addJob ("/nonexistent-sonorell/job" + juce::String (i) + ".wav");

    model->coreChanged (Core::jobListChanged);
    bool ascending = true;

    // Gives null when the row's job has been removed and no rebuild has dropped the row yet, hence
    // the checks at the calls.
    const auto randomJob = [&]() -> ProcessingJob*
    { return core->getJobById (model->getJobIdOfRow ((int)(random() % (unsigned)model->getNumRows()))); };

    for (int step = 0; step < 600; ++step)
    {
        // Of the 20 equally likely actions, 0 to 11 set a state, which makes up 60 percent of the
        // steps. The rest mix in what could upset a sort that relies on recorded changes.
        const auto action = random() % 20;

        if (action < 12)
        {
            if (auto* job = randomJob())
                job->setState (states[random() % 6]);
        }
        else if (action == 12)
        {
            if (auto* job = randomJob())
                job->addStateBits (JobState::inputModified);
        }
        else if (action == 13)
        {
            if (auto* job = randomJob())
                job->clearStateBits (JobState::normalized);
        }
        else if (action == 14 && model->getNumRows() > 8)
        {
            core->removeJob (model->getJobIdOfRow ((int)(random() % (unsigned)model->getNumRows())));
        }
        else if (action == 15)
        {
            // Makes capacity + 1 changes, one more than the journal holds, so the sort after it
            // cannot rely on finding each change there.
            for (std::uint64_t i = 0; i <= StateChangeJournal::capacity; ++i)
                core->getJobById (model->getJobIdOfRow (0))->setState (states[i % 6]);
        }
        else if (action == 16)
        {
            // Leaves the rows in an order that has nothing to do with the status, so the status
            // sort below cannot build on its last result.
            model->sortRows (JobSorter::name, random() % 2 == 0, true, false);
        }
        else if (action == 17)
        {
            model->moveRow (0, model->getNumRows() - 1);
        }
        else if (action == 18)
        {
            model->coreChanged (Core::jobListChanged);
        }
        else
        {
            ascending = !ascending;
        }

        std::vector<int> ids;

        for (int row = 0; row < model->getNumRows(); ++row)
            ids.push_back (model->getJobIdOfRow (row));

        std::vector<int> expected;

        // sortedOrder returns positions within ids, not job ids, which is why each is looked up.
        // The full sort is worked out before the model's own sort changes the rows, so both start
        // from the same order.
        for (size_t index : JobSortComparator (*core, {JobSorter::processingStatus, ascending}).sortedOrder (ids))
            expected.push_back (ids[index]);

        model->sortRows (JobSorter::processingStatus, ascending, true, false);
        std::vector<int> sorted;

        for (int row = 0; row < model->getNumRows(); ++row)
            sorted.push_back (model->getJobIdOfRow (row));

        ASSERT_EQ (sorted, expected) << "step " << step << ", action " << action;
    }
}

//==============================================================================
TEST_F (TableModelTest, WatchFolderJobsCannotBeSelected)
{
    addJob ("/nonexistent-sonorell/user.wav");
    addJob ("/nonexistent-sonorell/watch.wav").setWatchFolderJob (true);
    model->coreChanged (Core::jobListChanged);

    // Tries to select both rows; the call on the watch folder job has no effect, so the count
    // stays at 1.
    for (int row = 0; row < 2; ++row)
        model->setRowSelected (row, true);

    EXPECT_TRUE (model->isRowSelected (0));
    EXPECT_FALSE (model->isRowSelected (1));
    EXPECT_EQ (model->getNumSelectedRows(), 1);
    EXPECT_FALSE (model->isRowSelectable (1));
    EXPECT_FALSE (model->isRowSelected (7)) << "outside the list";
}

TEST_F (TableModelTest, DetailsHeightFollowsTheChannelCount)
{
    struct Case
    {
        int channelMask;
        int height;
    };

    // The height depends on the number of bits set, not on the size of the mask: 4 is one channel,
    // 3 is two and 0x3f is six. From two to six channels the height grows by 60, or 15 a channel;
    // at that rate one channel would need 23, yet its row is 32 high.
    const Case cases[] = {{4, 32}, {3, 38}, {0x3f, 98}};

    for (const auto& c : cases)
        addJob ("/nonexistent-sonorell/" + juce::String (c.channelMask) + ".wav", c.channelMask);

    model->coreChanged (Core::jobListChanged);

    for (int row = 0; row < 3; ++row)
        EXPECT_EQ (model->getRowDetailsHeight (row), cases[row].height) << cases[row].channelMask;

    core->removeJob (model->getJobIdOfRow (0));
    EXPECT_EQ (model->getRowDetailsHeight (0), 0) << "without a job";
    EXPECT_EQ (model->getRowDetailsHeight (-1), 0);
}

TEST_F (TableModelTest, AllDetailsHeightsAtOnceMatchTheRowsInTheirOrder)
{
    // The masks also serve as file names in decimal, so 0x3f becomes 63.wav and the sort by name
    // can mix the rows.
    const int masks[] = {4, 3, 0x3f, 7};

    for (int mask : masks)
        addJob ("/nonexistent-sonorell/" + juce::String (mask) + ".wav", mask);

    model->coreChanged (Core::jobListChanged);
    // Rows in another order than the job list, then one row whose job has gone.
    model->sortRows (JobSorter::name, false, true, false);
    core->removeJob (model->getJobIdOfRow (2));

    // Descending by name, 7.wav and 63.wav take the first two rows and 4.wav row 2, whose job has
    // just been removed. The gone row must keep its place with a height of 0, or the heights after
    // it would belong to the wrong rows.
    const auto heights = model->getRowDetailsHeights();
    ASSERT_EQ ((int)heights.size(), model->getNumRows());

    for (int row = 0; row < model->getNumRows(); ++row)
        EXPECT_EQ (heights[(size_t)row], model->getRowDetailsHeight (row)) << row;

    EXPECT_EQ (heights[2], 0) << "without a job";
    EXPECT_NE (heights[0], heights[1]) << "the rows differ, so the order is checked";
}

TEST_F (TableModelBatchSort, FooterCountsFollowChangesAndAtMostEveryIntervalDuringABatch)
{
    const auto processedText = [this]
    { return model->getFooterMainText().upToFirstOccurrenceOf (" Item(s)", false, false); };

    const auto finishJobOfRow = [this] (int row)
    { core->getJobById (model->getJobIdOfRow (row))->setState (JobState::analyzed); };

    EXPECT_EQ (processedText(), "0 of 4");

    // Outside a batch, the next change code brings the counts up to date.
    finishJobOfRow (0);
    // This also sorts by status, which moves the finished job to the last row, so row 1 below is a
    // job that is not finished yet.
    model->coreChanged (Core::jobStatesChanged);
    EXPECT_EQ (processedText(), "1 of 4");

    // During a batch, a change within the interval waits for it.
    core->startProcessing (true);
    // Moving past the interval lets the counts be refreshed at the batch start, so the 10 ms that
    // follow fall within a new interval.
    now += TableModel::batchSummaryIntervalMs;
    model->coreChanged (Core::processingStarted);
    EXPECT_EQ (processedText(), "1 of 4");

    finishJobOfRow (1);
    now += 10.0;
    model->coreChanged (Core::jobStatesChanged);
    EXPECT_EQ (processedText(), "1 of 4");

    // No change code is sent after the clock moves: asking for the footer text is enough to bring
    // the counts up to date once the interval is over.
    now += TableModel::batchSummaryIntervalMs;
    EXPECT_EQ (processedText(), "2 of 4");

    // Selections count at once, and a rebuild counts only the rows it keeps.
    model->setRowSelected (0, true);
    // Selecting a selected row again must not count it twice: rows 0 and 2 make 2, not 3.
    model->setRowSelected (0, true);
    model->setRowSelected (2, true);
    EXPECT_EQ (model->getNumSelectedRows(), 2);
    // The filter is the full file name of row 0, so the rebuild keeps that selected row and drops
    // the other one, and the selection count falls from 2 to 1.
    model->setFilterText (RowTexts::fileNameOfPath (core->getJobById (model->getJobIdOfRow (0))->getInputFileName (true)));
    model->coreChanged (Core::jobListChanged);
    ASSERT_EQ (model->getNumRows(), 1);
    EXPECT_EQ (model->getNumSelectedRows(), 1);

    core->stopProcessing (true);
}

TEST_F (TableModelBatchSort, FooterCountsMatchACountOfEveryJob)
{
    // The footer reads only the jobs the journal names as changed. Against a count of every
    // job, through changes of state, mode and length, removals, new jobs and floods.
    std::mt19937 random (141); // fixed seed
    const int states[] = {0, JobState::scanning, JobState::analyzed, JobState::analyzed | JobState::normalized,
                          JobState::incomplete, JobState::normalized};
    int added = 0;

    const auto randomJob = [&]() -> ProcessingJob*
    { return core->getJobById (model->getJobIdOfRow ((int)(random() % (unsigned)model->getNumRows()))); };

    for (int step = 0; step < 600; ++step)
    {
        const auto action = random() % 20;
        // Null when the row's job has gone; the actions that need a job then do nothing in this
        // step. Actions 18 and 19 change nothing either, so the counts are also checked after a
        // notification without a change.
        auto* job = randomJob();

        if (action < 10 && job != nullptr)
            job->setState (states[random() % 6]);
        else if (action < 13 && job != nullptr)
            job->setNormalizeMode (random() % 2 == 0);
        else if (action < 15 && job != nullptr)
            job->setStreamInfo (JobFixtures::makeStreamInfo (3, 48000.0, (juce::int64) (random() % 1000) * 4800));
        else if (action == 15 && model->getNumRows() > 4)
            core->removeJob (model->getJobIdOfRow (0));
        else if (action == 16)
        {
            addJob ("/nonexistent-sonorell/new" + juce::String (++added) + ".wav", 3, (double)(random() % 100));
            model->coreChanged (Core::jobListChanged);
        }
        else if (action == 17)
        {
            for (std::uint64_t i = 0; i <= StateChangeJournal::capacity; ++i)
                core->getJobById (model->getJobIdOfRow (0))->setState (states[i % 6]);
        }

        // No batch is running, so this notification must bring the counts up to date at once.
        // After a removal the row is still there, but the footer already has to leave out its job,
        // as the full count of the core's list does.
        model->coreChanged (Core::jobStatesChanged);
        const auto& shown = model->getFooterSummary();
        const auto counted = core->getJobListSummary();
        ASSERT_EQ (shown.numJobs, counted.numJobs) << "step " << step << ", action " << action;
        ASSERT_EQ (shown.numProcessed, counted.numProcessed) << "step " << step << ", action " << action;
        ASSERT_EQ (shown.numAnalysed, counted.numAnalysed) << "step " << step << ", action " << action;
        ASSERT_EQ (shown.numNormalised, counted.numNormalised) << "step " << step << ", action " << action;
        // Lengths of whole tenths of a second: the two sums differ only by float rounding.
        ASSERT_NEAR (shown.totalAudioSeconds, counted.totalAudioSeconds, 0.01) << "step " << step << ", action " << action;
    }
}
