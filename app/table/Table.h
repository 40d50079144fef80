#pragma once

#include "app/table/TableRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class TableModel;
class Table;

/** The scrolled part of the table: one entry per model row in display order, with row
    components only for the entries in view and a margin of one viewport height above and
    below (rows of a long list cost memory only while they are near the view). Selection
    and details flags live in the model's row records; the body keeps each entry's height
    and its own details state. Receives the mouse events of its rows: selection by click,
    Ctrl and Shift, and reordering by dragging. Thread: message thread. */
class TableBody : public juce::Component,
                  public juce::DragAndDropTarget
{
public:
    /** Pixels the mouse must move vertically, beyond this, before a drag starts. */
    static constexpr int dragThreshold = 5;

    explicit TableBody (Table& table);
    ~TableBody() override;

    void setModel (TableModel* newModel) noexcept { model = newModel; }

    /** Rebuilds every entry from the model (selection and details from its records). */
    void rebuild();

    int getNumRows() const noexcept { return (int)entries.size(); }

    /** The row component of the row, or null when it is out of view. */
    TableRow* getRowComponent (int row) const;

    /** The top and height of the row in the body; empty outside the list. */
    juce::Rectangle<int> getRowBounds (int row) const;

    /** Selected rows in display order. */
    std::vector<int> getSelectedRows() const;

    /** Selects or deselects the selectable rows from min(a, b) to max(a, b), clamped. */
    void setRowsSelected (int a, int b, bool selected);

    /** Shows (false) or hides (true) every row's details; the model's flags stay. */
    void setAllDetailsHidden (bool hide);

    /** Applies a column's visibility or width to every row (and to rows built later). */
    void applyColumnVisibility (int column, bool visible);
    void applyColumnWidth (int column, int width);

    /** Places the entries (a gap under the mouse while dragging) and fits the height. */
    void layoutRows();

    /** refresh on every row component in view. */
    void refreshVisibleRows (bool force);

    /** The part of the body inside the viewport, in body coordinates. */
    juce::Rectangle<int> getVisibleArea() const noexcept { return visibleArea; }
    void setVisibleArea (juce::Rectangle<int> area);

    bool isDragEnabled() const noexcept { return dragEnabled; }
    void setDragEnabled (bool enabled) noexcept { dragEnabled = enabled; }
    bool isDragging() const noexcept { return dragging; }

    /** The last drag image (for the tests); null before the first drag. */
    const juce::Image& getLastDragImage() const noexcept { return lastDragImage; }

    /** Moves the dragged rows to the drop position (the gap under the mouse). */
    void dropDraggedRows();

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void resized() override;
    void moved() override;
    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDropped (const SourceDetails&) override;

private:
    struct Entry
    {
        int height = TableRow::baseHeight;
        int detailsHeight = 0;
        bool expanded = false;
        bool dragged = false;
        int y = 0;
        std::unique_ptr<TableRow> row;
    };

    class DragContainer;
    friend class DragContainer;

    int indexOfRowComponent (const juce::Component* component) const;
    std::unique_ptr<TableRow> createRow (int row);
    void updateRowComponents();
    void clearRowComponents();
    void deleteRowComponent (std::unique_ptr<TableRow>& row);
    void startDragging (const juce::MouseEvent& event, TableRow& source);
    juce::Image createDragImage (const std::vector<int>& rows);
    void finishDrag();
    void renumberRows();
    void notifySelectionChanged();

    Table& table;
    TableModel* model = nullptr;
    std::vector<Entry> entries;
    std::vector<int> columnWidths;
    std::vector<bool> columnVisible;
    std::vector<int> draggedRows;
    std::unique_ptr<DragContainer> dragContainer;
    juce::Image lastDragImage;
    juce::Rectangle<int> visibleArea;
    int contentWidth = 0, contentHeight = 0;
    int dragMouseY = 0;
    int dragSourceRow = -1;
    bool dragEnabled = true;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableBody)
};

/** The job table: a fixed header of columns, the scrolled rows and a one-line footer. It
    follows the model's change messages (rows rebuilt on a changed row list, repaints on
    value changes, a 50 ms refresh while a batch runs) and tells its listeners (the tool
    frame) when the selection or the layout changed. Takes no keyboard focus.
    Thread: message thread. */
class Table : public juce::Component,
              public juce::ChangeListener,
              public juce::ChangeBroadcaster,
              public TableHeaderListener,
              private juce::Timer
{
public:
    /** Interval of the refresh while a batch runs. */
    static constexpr int refreshIntervalMs = 50;

    Table();
    ~Table() override;

    /** Attaches the model (null detaches), listens to it and builds the rows. */
    void setModel (TableModel* newModel);
    TableModel* getModel() const noexcept { return model; }

    /** Rebuilds every row from the model. */
    void updateContent();

    /** Selects every selectable row; notifies when there is a row. */
    void selectAll();

    /** Repaints the footer, then tells the listeners. */
    void notifySelectionChanged();

    TableHeader& getHeader() noexcept { return header; }
    TableBody& getBody() noexcept { return body; }
    TableFooter& getFooter() noexcept { return footer; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    /** Whether the 50 ms refresh runs. */
    bool isRefreshing() const { return isTimerRunning(); }

    /** One tick of the refresh (what the timer does). */
    void refreshTick();

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void columnsChanged() override;

private:
    class Viewport : public juce::Viewport
    {
    public:
        explicit Viewport (TableBody& body);
        void resized() override;
        void visibleAreaChanged (const juce::Rectangle<int>& area) override;

    private:
        TableBody& body;
    };

    void timerCallback() override { refreshTick(); }

    TableHeader header{*this};
    TableBody body{*this};
    Viewport viewport{body};
    TableFooter footer;
    TableModel* model = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Table)
};
