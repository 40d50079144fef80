#pragma once

#include "app/table/ChangeAwareVar.h"
#include "app/table/FolderOpener.h"
#include "app/table/JobSortComparator.h"
#include "app/table/RowTexts.h"
#include "app/table/TableArtwork.h"
#include "core/Core.h"
#include "engine/state/InternalStateModul.h"
#include "toolkit/look/FallbackTextCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

/** What the job table shows, decided without a window: one row record per job in display
    order, and the view properties (input or output values, absolute or relative units, sort
    key and direction, filter text, visible columns and three refresh flags).

    It follows the Core's change codes: 0 writes each row's position into its job's
    processing order (so a batch runs in the order the table shows), 2 takes the units of
    the current profile and shows the normalisation column in normalise mode, 3 rebuilds
    the rows from the job list (filtered, then sorted with the chosen key), 4 re-sorts when
    the key is the processing status. While a batch runs, code 4 re-sorts at most once per
    batchSortIntervalMs: a notification sooner than that after the last sort leaves a sort
    pending, which the model's own 50 ms tick carries out once the interval has passed, so
    the last state is always sorted in the end. The view learns of changes through change messages
    (asynchronous, so several changes in one turn reach it as one message).

    It paints every cell, the footer and the row tooltips, and sorts its rows. Its view
    properties are stored in the settings file as the state module "TableModel".

    Thread: message thread, every call. The model never keeps a job pointer across calls:
    a job may be purged between two turns of the message loop. */
class TableModel : public juce::ChangeBroadcaster,
                   public Core::ChangeListener,
                   public InternalStateModul,
                   private juce::Timer
{
public:
    /** The view properties by number; getPropertyKey gives the key each is stored under. */
    enum Property
    {
        showInputValues = 0,       ///< bool: values and status of the input (scan) side
        showFullScaleValues = 1,   ///< bool: loudness in the absolute unit, else relative to the target
        absoluteScaleUnit = 2,     ///< text: unit of the profile's "Integrated Loudness"
        relativeScaleUnit = 3,     ///< text: unit of its tolerance
        tableSortState = 4,        ///< int: sort key 0 (manual) to 5
        tableSortOrder = 5,        ///< bool: ascending
        numRowsHasChanged = 6,     ///< transient: the row list changed
        tableSortHasChanged = 7,   ///< transient: set only at construction
        tableShouldUpdateOnce = 8, ///< transient: repaint every visible row once
        visibleColumnsMask = 9,    ///< int: bit i set = column id i visible (key "numSelectedRows")
        filterText = 10,           ///< text: the row filter (key "columnsVisibility")
        filterRule = 11,           ///< reserved; nothing reads or writes it
        numProperties = 12
    };

    /** The key a property is stored under in the settings file; empty for an unknown number. */
    static juce::Identifier getPropertyKey (int property);

    /** One row: the id of its job and the row's own view state. */
    struct RowInfo
    {
        /** Looks the job up and copies its change stamp (0 when the job is missing). */
        RowInfo (int jobIdToUse, Core& coreToUse);

        /** For a job at hand (no lookup): its id and change stamp. */
        RowInfo (const ProcessingJob& job, Core& coreToUse);

        /** The job exists and its change stamp equals seenChangeStamp. */
        bool isUpToDate() const;

        int jobId;
        Core* core;
        bool selected = false;
        bool detailsShown = false;
        juce::int64 seenChangeStamp = 0; ///< ms since 1970
        int nameWidth = 0;               ///< cached pixel width of the file name, 0 = not measured
        int extensionWidth = 0;          ///< likewise of the extension
    };

    /** Registers with the Core, decodes the artwork and sets the properties of a fresh table:
        sort key 1 ascending, absolute units, output values, all columns, no filter. */
    explicit TableModel (Core& core);

    /** Leaves the Core's listeners. */
    ~TableModel() override;

    //==============================================================================
    /** Reacts to the Core's change codes 0, 2, 3 and 4 (see the class comment); other codes
        do nothing. */
    void coreChanged (int code) override;

    /** How old the footer's counts may grow while a batch runs (milliseconds): they come
        from a pass over every job, and jobs change many times a second then. */
    static constexpr double batchSummaryIntervalMs = 250.0;

    /** Shortest time between two re-sorts by status while a batch runs (milliseconds); a
        sort that took longer than a twentieth of it is followed by a longer wait, twenty
        times its own time. */
    static constexpr double batchSortIntervalMs = 200.0;
    static constexpr double sortTimeToWaitRatio = 20.0;

    /** Interval of the tick that carries out a pending re-sort (milliseconds). */
    static constexpr int pendingSortTickMs = 50;

    /** A monotonic clock in milliseconds. */
    using Clock = std::function<double()>;

    /** The clock that spaces the re-sorts during a batch; null restores the system's
        (juce::Time::getMillisecondCounterHiRes). A seam for tests. */
    void setClock (Clock clockToUse);

    /** Whether a re-sort by status waits for the next tick. */
    bool isSortPending() const noexcept { return sortPending; }

    /** Replaces every property by the element's attributes (texts as stored), then sends a
        change message. An attribute that is missing leaves its property absent. */
    void restoreState (const juce::XmlElement& element) override;

    /** Writes every property but the three transient ones as attributes (bools as "1"/"0"). */
    void storeState (juce::XmlElement& element) override;

    //==============================================================================
    /** A property as bool, int or text; false, 0 or "" when absent. */
    bool getBoolProperty (int property) const;
    int getIntProperty (int property) const;
    juce::String getStringProperty (int property) const;

    /** Stores the value; for properties 0 and 1 also raises tableShouldUpdateOnce (without a
        message of its own). Sends a change message when notify is true. */
    void setBoolProperty (int property, bool value, bool notify);
    void setStringProperty (int property, const juce::String& value, bool notify);

    int getTableSortState() const { return getIntProperty (tableSortState); }
    void setTableSortState (int key, bool notify);

    /** {sort key, ascending}. */
    std::pair<int, bool> getSortSettings() const;

    /** Stores the mask of visible columns and always sends a change message. */
    void setVisibleColumnsMask (int mask);
    bool isColumnVisible (int columnId) const;

    /** Shows or hides a column, with a change message; nothing when it already is so. */
    void setColumnVisible (int columnId, bool visible);

    juce::String getFilterText() const { return getStringProperty (filterText); }

    /** Stores the filter (applied to the rows at the next job-list change), re-sorts (forced
        with key 4) and, while no batch runs, asks the view to repaint once. */
    void setFilterText (const juce::String& text);

    /** Returns numRowsHasChanged and clears it without a message. */
    bool consumeRowsChanged();

    /** When tableShouldUpdateOnce is set: clears it with a change message and returns true. */
    bool consumeUpdateOnce();

    //==============================================================================
    // Rows. Indices outside the row list are ignored: getters answer false, 0 or nothing.

    int getNumRows() const { return (int)rows.size(); }

    /** The row's job id; -1 outside the list. */
    int getJobIdOfRow (int row) const;

    bool isRowSelected (int row) const;
    int getNumSelectedRows() const;

    /** Selects the row only when its job exists and is not a watch-folder job. */
    void setRowSelected (int row, bool selected);
    bool isRowSelectable (int row) const;

    bool isRowDetailsShown (int row) const;
    void setRowDetailsShown (int row, bool shown);

    /** Pixels of the row's details: 0 without a job, 32 for one channel, else one badge
        line per channel plus 8. */
    int getRowDetailsHeight (int row) const;

    /** getRowDetailsHeight of every row, in row order, from one pass over the job list
        (a rebuild of a long list would otherwise search the list once per row). */
    std::vector<int> getRowDetailsHeights() const;

    /** The job exists and its change stamp is at least ms (ms since 1970). */
    bool isJobChangedSince (int row, juce::int64 ms) const;

    /** The change stamp of the row's job (ms since 1970); 0 outside the list or without a
        job. The view repaints a row whenever this differs from the stamp it last painted,
        so a clock set back never freezes a row. */
    virtual juce::int64 getRowChangeStamp (int row) const;

    /** Moves the row at from to position to (to beyond the list: the end) and switches to
        the manual order (key 0) without a message. */
    void moveRow (int from, int to);

    /** Sorts the rows by key and direction. A request that is not forced and carries the
        stored key and direction does nothing. Key and direction are stored (no message);
        key 0 stops there. Otherwise the rows are sorted (rows without a job last) and
        tableShouldUpdateOnce is raised, with a change message when notify is true. */
    void sortRows (int key, bool ascending, bool force, bool notify);

    //==============================================================================
    // Painting and texts. The view fills each cell's background first.

    /** The id of the details line's cell between its files (8) and its peaks (9), below the
        loudness columns: it names the job's per-file reports that could not be written. */
    static constexpr int reportErrorColumn = 10;

    /** Paints a cell of the row: columns 0 to 7 of the first line, 8, reportErrorColumn and
        9 the details cells; any other id paints nothing. Nothing for a row without a job. */
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height);

    /** What the row's status cell (column 1, or column 2 with normalizeColumn) shows: its
        texts, colour and pie. A neutral "empty" cell outside the list or without a job. */
    RowTexts::StatusCell getStatusCell (int row, bool normalizeColumn) const;

    /** Paints the footer line: profile, counts, times and the remaining time. */
    void paintFooter (juce::Graphics& g, int x, int y, int width, int height);

    /** The footer's main text (counts and times, ending with "Done in: ") and the text of
        its time slot ("-" without an estimate). */
    juce::String getFooterMainText() const;

    /** The job list's counts as the footer shows them (see batchSummaryIntervalMs). */
    const JobListSummary& getFooterSummary() const;
    juce::String getFooterTimeText();

    /** The footer's left text: the profile's name and target. */
    juce::String getFooterProfileText() const;

    /** The row's tooltip, ending with the job's report error when it has one; empty
        outside the list or without a job. */
    juce::String getRowTooltip (int row) const;

    /** A column's header title; with its unit after a ";" when asked. */
    juce::String getColumnTitle (int columnId, bool withUnit) const;

    //==============================================================================
    // Row actions: the popup menu, the per-file report and the summary report.

    /** Shows the row's popup menu ("Reveal input path", "Reveal output path") at the mouse;
        the chosen item opens the folder of the job's input or output file, as stored now,
        through the folder opener. Nothing for a row without a job. */
    void rightMouseButtonUpOnRow (const juce::MouseEvent& event, int row);

    /** The report icon's area in a status cell of the size (12 x 16 at the cell's left, with
        a 4-pixel margin, centred vertically). */
    juce::Rectangle<int> getReportIconArea (int cellWidth, int cellHeight) const;

    /** Whether (x, y) of a cell of the row lies over its report icon: only columns 1 and 2
        of a row whose job exists and is processed. */
    bool isOverReportIcon (int row, int columnId, int cellWidth, int cellHeight, int x, int y) const;

    /** Queues writing and opening the per-file report of the row's job (normalise: the
        output side); returns at once. Failures reach the Core's message sink. */
    void openFileReport (int row, bool normalise);

    /** Writes the summary report over the selected rows (all rows without a selection) whose
        jobs are analysed (normalise false) or normalised (true), in display order, and opens
        it. A failure is shown as "Create summary report" with the writer's text. Written on
        the message thread. */
    void createSummaryReport (bool normalise);

    /** Seams of the row actions; tests replace them. The openers must outlive their use
        (null restores the system's). */
    void setFolderOpener (FolderOpener* opener) noexcept { folderOpener = opener != nullptr ? opener : &systemFolderOpener; }
    void setSummaryOpener (DocumentOpener* opener) noexcept { summaryOpener = opener != nullptr ? opener : &systemSummaryOpener; }

    /** Shows a menu and calls back with the chosen item id (0: dismissed). */
    using MenuPresenter = std::function<void (const juce::PopupMenu&, std::function<void (int)>)>;
    void setMenuPresenter (MenuPresenter presenter);

    /** Shows an error (title, text). */
    using ErrorPresenter = std::function<void (const juce::String&, const juce::String&)>;
    void setErrorPresenter (ErrorPresenter presenter);

    /** The Core the model follows. */
    Core& getCore() const noexcept { return *core; }

    /** The image strips the cells are drawn from. */
    const TableArtwork& getArtwork() const noexcept { return artwork; }

private:
    void timerCallback() override;
    void resortAfterStateChange();
    bool isWithinBatchSortInterval() const;
    void rebuildRows();
    bool passesFilter (const ProcessingJob* job, const juce::String& filter) const;
    void writeProcessingOrder();
    std::vector<size_t> statusOrder (bool ascending);
    void readEveryStatusKey (const JobSortComparator& comparator);
    void refreshStatusKeys (const JobSortComparator& comparator, std::vector<int> changedIds);
    void takeProfileUnits();
    void takeEveryFooterCount() const;
    void refreshFooterCounts (std::vector<int> changedIds) const;
    void setFooterCount (int jobId, const JobListSummary& counts) const;
    RowInfo* getRow (int row) const;
    ProcessingJob* getJobOfRow (int row) const;
    int getDetailsHeightOfJob (const ProcessingJob* job) const;
    void setProperty (int property, const juce::var& value, bool notify);

    /** background: the cell's own colour, in which the format name is cut out of its badge. */
    void paintFileCell (juce::Graphics& g, RowInfo& row, const ProcessingJob& job, juce::Rectangle<int> r,
                        juce::Colour background);
    RowTexts::StatusCell getStatusCell (const ProcessingJob& job, bool normalizeColumn) const;
    void paintStatusCell (juce::Graphics& g, const ProcessingJob& job, juce::Rectangle<int> r, bool normalizeColumn);
    void paintValueCell (juce::Graphics& g, const ProcessingJob& job, juce::Rectangle<int> r, int columnId, bool in,
                         bool absolute, float target);
    void paintFileDetails (juce::Graphics& g, const ProcessingJob& job, juce::Rectangle<int> r, bool in);
    void paintPeakDetails (juce::Graphics& g, ProcessingJob& job, juce::Rectangle<int> r, bool in);
    void paintReportError (juce::Graphics& g, const ProcessingJob& job, juce::Rectangle<int> r);
    juce::Rectangle<int> getValueArea (juce::Rectangle<int> r, int columnId) const;

    Core* core;
    std::vector<std::unique_ptr<RowInfo>> rows;
    juce::NamedValueSet properties;
    TableArtwork artwork;
    ChangeAwareVar<float, float> timeEstimate;

    // File names and folders laid out once each, characters Roboto lacks in a font that
    // has them (one cache per font drawn in).
    quorix::FallbackTextCache nameTexts, extensionTexts, folderTexts, detailNameTexts;

    Clock clock;
    int numSelectedRows = 0; ///< kept with every selection change and rebuild

    // The footer's counts over the job list: taken again only after a change code, and
    // during a batch at most every batchSummaryIntervalMs, not at every paint.
    mutable JobListSummary footerSummary;
    mutable double footerSummaryMs = 0.0; ///< clock time it was taken
    mutable bool footerSummaryStale = true;

    // Each job's part of those counts by job id, brought up to date from the Core's journal
    // as the status keys are; every job is read again only after the list changed.
    mutable std::vector<JobListSummary> footerCountsById; ///< numJobs 0 where no job
    mutable double footerSecondsSum = 0.0;
    mutable std::uint64_t footerJournalCursor = 0;
    mutable bool footerCountsValid = false;

    double lastSortMs = 0.0;                      ///< clock time of the last sort
    double batchSortWaitMs = batchSortIntervalMs; ///< from the last sort to the next one in a batch
    bool hasSorted = false;
    bool sortPending = false;

    // Each row's processing-status key, in row order, while statusKeysValid. A re-sort by
    // status during a batch then reads only the jobs the Core's journal names as changed
    // since the last one, not every job: thousands of scattered jobs cost the message
    // thread far more than a few contiguous arrays.
    std::vector<int> statusKeyIds;
    std::vector<JobSortComparator::Key> statusKeys;
    std::uint64_t stateJournalCursor = 0;
    bool statusKeysValid = false;

    // The row order last written into the jobs' processing orders, and the list's count
    // of order writes right after it (see writeProcessingOrder).
    std::vector<int> writtenOrderIds;
    std::uint32_t orderWriteCountAfterWrite = 0;

    SystemFolderOpener systemFolderOpener;
    SystemDocumentOpener systemSummaryOpener;
    FolderOpener* folderOpener = &systemFolderOpener;
    DocumentOpener* summaryOpener = &systemSummaryOpener;
    MenuPresenter menuPresenter;
    ErrorPresenter errorPresenter;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TableModel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableModel)
};
