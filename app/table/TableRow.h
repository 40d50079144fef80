#pragma once

#include "app/table/TableCell.h"
#include "ui/buttons/LabeledImageButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TableModel;

/** One line of the job table with its cells laid out on a grid of lines: a body row has
    eleven cells, the eight of the first line (one per header column, ids 0 to 7) and the
    three of the details line (id 8 over columns 0 to 2, id -1 over 3 to 6, id 9 over 7).
    A toggle at its left opens and closes the details line. The row paints its background,
    frame lines and selection frame; the model paints the cells.

    A row takes its state from the body that shows it; it repaints through refresh when the
    stamp of its job differs from the one it last painted. Thread: message thread. */
class TableRow : public juce::Component,
                 public juce::Button::Listener,
                 public juce::DragAndDropTarget,
                 public juce::TooltipClient
{
public:
    /** Height of the first line of a body row and of a row without details. */
    static constexpr int baseHeight = 32;

    /** A body row of the model's row rowIndex with its eleven cells and the details toggle.
        @param numColumns  cells per line (the number of header columns) */
    TableRow (TableModel* model, int rowIndex, int numColumns);
    ~TableRow() override;

    int getRowIndex() const noexcept { return rowIndex; }

    /** Moves the row to another model row (cells follow, backgrounds take the parity). */
    void setRowIndex (int newRowIndex);

    bool isSelected() const noexcept { return selected; }
    void setSelected (bool shouldBeSelected);

    bool isExpanded() const noexcept { return expanded; }

    /** Stores the flag and takes the matching height; the toggle follows silently. */
    void setExpanded (bool shouldBeExpanded);

    void setDetailLineHeight (int height) noexcept { detailLineHeight = height; }
    int getDetailLineHeight() const noexcept { return detailLineHeight; }

    /** The row's height when collapsed or expanded. */
    int getHeightFor (bool isExpanded) const;

    /** Called after the user toggled the details (the row has its new height). */
    std::function<void (TableRow&)> onDetailsToggled;

    /** Called when something is dropped on the row, with the drop in the row's coordinates. */
    std::function<void (const SourceDetails&)> onItemDropped;

    /** Sets column i's part, in every line, to the width or to visible, then lays out. */
    void setColumnWidth (int column, int width);
    void setColumnVisible (int column, bool visible);

    /** Repaints when forced or when the job's stamp differs from the one last painted.
        @returns whether it repainted. */
    virtual bool refresh (bool force);

    /** Places the cells line by line and sizes the row (width: the wider of the widest line
        and its current width). */
    virtual void layoutCells();

    int getNumCells() const noexcept { return cells.size(); }
    TableCell* getCell (int index) const noexcept { return cells[index]; }
    juce::Button& getDetailsToggle() noexcept { return detailsToggle; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDropped (const SourceDetails& details) override;
    juce::String getTooltip() override;

protected:
    /** Header and footer: no cells yet, no toggle. */
    TableRow (TableModel* model, int baseLineHeight);

    /** Draws the frame lines over the children (left edge, column edges, line bottoms). */
    void paintGridLines (juce::Graphics& g, bool withLineBottoms);

    int getNumLines() const;

    TableModel* model;
    int rowIndex = 0;
    int numColumns = 1;
    int detailLineHeight = 0;
    bool expanded = false;
    bool selected = false;
    juce::int64 paintedStamp = 0;
    int baseLineHeight = baseHeight;
    juce::OwnedArray<TableCell> cells;
    sonorell::LabeledImageToogleButton detailsToggle;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableRow)
};

/** Tells the table that the header's column widths or visibility changed. */
class TableHeaderListener
{
public:
    virtual ~TableHeaderListener() = default;
    virtual void columnsChanged() = 0;
};

/** The table's header: one line of header cells, 36 pixels high. Column 0 is the stretchable
    one: it takes what the other visible columns leave, less the 13-pixel track beside the
    rows, never less than its initial width. Thread: message thread. */
class TableHeader : public TableRow
{
public:
    static constexpr int headerHeight = 36;

    explicit TableHeader (TableHeaderListener& listener);

    /** Appends a column, distributes the widths and tells the listener. */
    void addColumn (const juce::String& title, int columnId, int width, bool stretchable);

    int getNumColumns() const noexcept { return cells.size(); }
    TableHeaderCell* getHeaderCell (int column) const;

    /** Shows or hides a column's cell (no redistribution). */
    void setColumnShown (int column, bool shown);
    bool isColumnShown (int column) const;

    /** Gives the stretchable visible columns the free width, then tells the listener. */
    void distributeWidths();

    void setModel (TableModel* newModel);
    bool refresh (bool force) override;
    void layoutCells() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    TableHeaderListener& listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableHeader)
};

/** The one-line strip under the rows on which the model paints its summary texts. refresh
    may be called from any thread. Thread: message thread, except refresh. */
class TableFooter : public TableRow
{
public:
    TableFooter();

    void setModel (TableModel* newModel) noexcept { model = newModel; }

    /** Repaints at once on the message thread; from another thread only when the message
        manager's lock is gained (it gives up when the thread is asked to exit). */
    bool refresh (bool force) override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics&) override {}
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableFooter)
};
