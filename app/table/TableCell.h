#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class TableModel;

/** One cell of a table row, covering one or more header columns ("parts"). The model paints
    its content by column id; the cell fills its background first. Clicks fall through to
    the row except over the report icon of a processed job in the status columns 1 and 2,
    where a release opens the job's report (column 2: the normalise report).
    Thread: message thread. */
class TableCell : public juce::Component
{
public:
    /** The parts start with width initialWidth / numParts each, all visible; the background
        follows the parity of the row index (odd 0xff282828, even 0xff363636). */
    TableCell (int rowIndex, int columnId, int numParts, int initialWidth, TableModel* model);

    int getColumnId() const noexcept { return columnId; }
    int getRowIndex() const noexcept { return rowIndex; }
    int getNumParts() const noexcept { return (int)partWidths.size(); }
    int getInitialWidth() const noexcept { return initialWidth; }

    /** Moves the cell to another row index; the background follows the new parity. */
    void setRowIndex (int newRowIndex);
    void setModel (TableModel* newModel) noexcept { model = newModel; }

    void setPartWidth (int part, int width);
    void setPartVisible (int part, bool visible);
    int getPartWidth (int part) const;
    bool isPartVisible (int part) const;

    /** The sum of the widths of the visible parts. */
    int getTotalWidth() const;

    static juce::Colour backgroundForRow (int rowIndex);

    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;
    void mouseUp (const juce::MouseEvent& event) override;

protected:
    TableModel* model;

private:
    int rowIndex;
    const int columnId;
    const int initialWidth;
    std::vector<int> partWidths;
    std::vector<bool> partVisible;
    juce::Colour background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableCell)
};

/** A cell of the table header: the column's title (with its unit) drawn by the product
    look's column drawing. Its width changes only through the header's width distribution;
    clicks do nothing. Thread: message thread. */
class TableHeaderCell : public TableCell,
                        public juce::SettableTooltipClient
{
public:
    TableHeaderCell (const juce::String& title, int columnId, int width, bool stretchable, TableModel* model);

    const juce::String& getTitle() const noexcept { return title; }
    bool isStretchable() const noexcept { return stretchable; }

    void paint (juce::Graphics& g) override;
    bool hitTest (int, int) override { return true; }
    void mouseUp (const juce::MouseEvent&) override {}

private:
    const juce::String title;
    const bool stretchable;
    juce::TableHeaderComponent lookHeader; // only the look's drawing argument

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableHeaderCell)
};
