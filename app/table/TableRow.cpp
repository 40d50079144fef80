#include "app/table/TableRow.h"

#include "TableBinaryData.h"
#include "app/table/TableModel.h"
#include "ui/buttons/ImageButtonImages.h"
#include "ui/look/SonorellLookAndFeel.h"

namespace
{
const juce::Colour lineColour (0xff9c9c9c);
const juce::Colour selectionColour (0xff008000);

/** The track beside the rows that no frame line crosses. */
constexpr int scrollTrack = 13;

/** Cells of the details line: column id, parts. */
struct DetailsCell
{
    int columnId;
    int parts;
};
constexpr DetailsCell detailsCells[] = {{8, 3}, {TableModel::reportErrorColumn, 4}, {9, 1}};
constexpr int cellInitialWidth = 100;
} // namespace

TableRow::TableRow (TableModel* modelToUse, int baseLineHeightToUse)
    : model (modelToUse)
    , baseLineHeight (baseLineHeightToUse)
    , detailsToggle ({}, {}, {})
{
}

TableRow::TableRow (TableModel* modelToUse, int rowIndexToUse, int numColumnsToUse)
    : model (modelToUse)
    , rowIndex (rowIndexToUse)
    , numColumns (juce::jmax (1, numColumnsToUse))
    , detailsToggle ({}, {}, {})
{
    for (int column = 0; column < numColumns; ++column)
        addAndMakeVisible (cells.add (new TableCell (rowIndex, column, 1, cellInitialWidth, model)));

    for (const auto& details : detailsCells)
        addAndMakeVisible (cells.add (new TableCell (rowIndex, details.columnId, details.parts, cellInitialWidth, model)));

    sonorell::setImageButtonImagesFromPng (detailsToggle, TableBinaryData::detailsToggle_png,
                                           TableBinaryData::detailsToggle_pngSize);
    detailsToggle.setClickingTogglesState (true);
    detailsToggle.setAlwaysOnTop (true);
    detailsToggle.addListener (this);
    detailsToggle.setToggleState (expanded, juce::dontSendNotification);
    addAndMakeVisible (detailsToggle);

    if (model != nullptr)
        paintedStamp = model->getRowChangeStamp (rowIndex);

    setOpaque (true);
    setBufferedToImage (true);
    setPaintingIsUnclipped (true);
}

TableRow::~TableRow()
{
    detailsToggle.removeListener (this);
}

void TableRow::setRowIndex (int newRowIndex)
{
    if (newRowIndex == rowIndex)
        return;

    rowIndex = newRowIndex;

    for (auto* cell : cells)
        cell->setRowIndex (newRowIndex);

    if (model != nullptr)
        paintedStamp = model->getRowChangeStamp (rowIndex);

    repaint();
}

void TableRow::setSelected (bool shouldBeSelected)
{
    if (selected == shouldBeSelected)
        return;

    selected = shouldBeSelected;
    repaint();
}

int TableRow::getNumLines() const
{
    int parts = 0;

    for (auto* cell : cells)
        parts += cell->getNumParts();

    return juce::jmax (1, juce::roundToInt ((double)parts / (double)numColumns));
}

int TableRow::getHeightFor (bool isExpanded) const
{
    return isExpanded ? baseLineHeight + (getNumLines() - 1) * detailLineHeight : baseLineHeight;
}

void TableRow::setExpanded (bool shouldBeExpanded)
{
    expanded = shouldBeExpanded;
    detailsToggle.setToggleState (expanded, juce::dontSendNotification);

    // Collapsed rows keep their details cells off screen: nothing to paint or hit.
    for (int i = numColumns; i < cells.size(); ++i)
        cells.getUnchecked (i)->setVisible (expanded);

    setSize (getWidth(), getHeightFor (expanded));
}

void TableRow::setColumnWidth (int column, int width)
{
    for (int start = 0; start < cells.size(); start += numColumns)
    {
        int offset = 0;

        for (int i = start; i < juce::jmin (start + numColumns, cells.size()); ++i)
        {
            auto* cell = cells.getUnchecked (i);

            if (column >= offset && column < offset + cell->getNumParts())
            {
                cell->setPartWidth (column - offset, width);
                cell->setSize (cell->getTotalWidth(), cell->getHeight());
                break;
            }

            offset += cell->getNumParts();
        }
    }

    layoutCells();
}

void TableRow::setColumnVisible (int column, bool visible)
{
    for (int start = 0; start < cells.size(); start += numColumns)
    {
        int offset = 0;

        for (int i = start; i < juce::jmin (start + numColumns, cells.size()); ++i)
        {
            auto* cell = cells.getUnchecked (i);

            if (column >= offset && column < offset + cell->getNumParts())
            {
                cell->setPartVisible (column - offset, visible);
                cell->setSize (cell->getTotalWidth(), cell->getHeight());
                break;
            }

            offset += cell->getNumParts();
        }
    }

    layoutCells();
}

bool TableRow::refresh (bool force)
{
    const auto stamp = model != nullptr ? model->getRowChangeStamp (rowIndex) : 0;

    // Compared for difference, not for order: a clock set back must not freeze the row.
    if (!force && (stamp == 0 || stamp == paintedStamp))
        return false;

    paintedStamp = stamp;
    repaint();
    return true;
}

void TableRow::layoutCells()
{
    int x = 0, line = 0, widest = 0;

    for (int i = 0; i < cells.size(); ++i)
    {
        auto* cell = cells.getUnchecked (i);
        const int width = cell->getTotalWidth();
        const int y = line == 0 ? 0 : baseLineHeight + detailLineHeight * (line - 1);
        const int h = line == 0 ? baseLineHeight : detailLineHeight;
        cell->setBounds (x, y, width, h);
        x += width;
        widest = juce::jmax (widest, x);

        if ((i + 1) % numColumns == 0)
        {
            x = 0;
            ++line;
        }
    }

    setSize (juce::jmax (widest, getWidth()), getHeightFor (expanded));
}

void TableRow::paint (juce::Graphics& g)
{
    if (auto* look = sonorell::findSonorellLookAndFeel (this))
        look->drawTableRowBackground (g, getWidth(), getHeight(), rowIndex, selected);
    else
        g.fillAll (TableCell::backgroundForRow (selected ? 0 : rowIndex));
}

void TableRow::paintGridLines (juce::Graphics& g, bool withLineBottoms)
{
    g.setColour (lineColour);
    g.fillRect (0, 0, 1, getHeight());

    for (auto* cell : cells)
        if (cell->isVisible() && cell->getWidth() > 0 && cell->getRight() < getWidth() - scrollTrack)
            g.fillRect (cell->getRight() - 1, cell->getY(), 1, cell->getHeight());

    if (withLineBottoms)
    {
        const int lines = expanded ? getNumLines() : 1;

        for (int i = 0; i < lines; ++i)
            g.fillRect (0, baseLineHeight - 1 + i * detailLineHeight, getWidth(), 1);
    }
}

void TableRow::paintOverChildren (juce::Graphics& g)
{
    paintGridLines (g, true);

    if (selected)
    {
        g.setColour (selectionColour);
        g.drawRect (0, 0, getWidth(), juce::jmax (0, getHeight() - 1), 2);
    }
}

void TableRow::resized()
{
    if (detailsToggle.getParentComponent() == this)
    {
        detailsToggle.setTopLeftPosition (4, baseLineHeight / 2 - detailsToggle.getHeight() / 2);
        detailsToggle.setToggleState (expanded, juce::dontSendNotification);
    }
}

void TableRow::buttonClicked (juce::Button* button)
{
    if (button != &detailsToggle)
        return;

    setExpanded (detailsToggle.getToggleState());

    if (model != nullptr)
        model->setRowDetailsShown (rowIndex, expanded);

    if (onDetailsToggled)
        onDetailsToggled (*this);
}

void TableRow::itemDropped (const SourceDetails& details)
{
    if (onItemDropped)
        onItemDropped (details);
}

juce::String TableRow::getTooltip()
{
    return model != nullptr ? model->getRowTooltip (rowIndex) : juce::String();
}

//==============================================================================
TableHeader::TableHeader (TableHeaderListener& listenerToUse)
    : TableRow (nullptr, headerHeight)
    , listener (listenerToUse)
{
    numColumns = 0;
    setOpaque (false);
}

TableHeaderCell* TableHeader::getHeaderCell (int column) const
{
    return dynamic_cast<TableHeaderCell*> (cells[column]);
}

void TableHeader::addColumn (const juce::String& title, int columnId, int width, bool stretchable)
{
    auto* cell = new TableHeaderCell (title, columnId, width, stretchable, model);
    cells.add (cell);
    cell->setTooltip ({});
    cell->setSize (width, headerHeight);
    addAndMakeVisible (cell);
    numColumns = cells.size();
    layoutCells();
    distributeWidths();
}

void TableHeader::setColumnShown (int column, bool shown)
{
    if (auto* cell = cells[column])
        cell->setVisible (shown);
}

bool TableHeader::isColumnShown (int column) const
{
    auto* cell = cells[column];
    return cell != nullptr && cell->isVisible();
}

void TableHeader::distributeWidths()
{
    int stretchSum = 0, fixedSum = 0, numStretchable = 0;

    for (int i = 0; i < cells.size(); ++i)
    {
        auto* cell = getHeaderCell (i);

        if (cell == nullptr || !cell->isVisible())
            continue;

        if (cell->isStretchable())
        {
            stretchSum += cell->getWidth();
            ++numStretchable;
        }
        else
            fixedSum += cell->getWidth();
    }

    const int free = getWidth() - stretchSum - fixedSum - scrollTrack;

    if (numStretchable > 0 && free != 0)
    {
        // Halves round to even, as the share of each stretchable column is meant to.
        const int share = (int)std::nearbyint ((double)free / (double)numStretchable);

        for (int i = 0; i < cells.size(); ++i)
            if (auto* cell = getHeaderCell (i); cell != nullptr && cell->isVisible() && cell->isStretchable())
                cell->setSize (juce::jmax (cell->getInitialWidth(), cell->getWidth() + share), cell->getHeight());

        layoutCells();
    }

    listener.columnsChanged();
}

void TableHeader::setModel (TableModel* newModel)
{
    model = newModel;

    for (auto* cell : cells)
        cell->setModel (newModel);
}

bool TableHeader::refresh (bool)
{
    repaint();
    return true;
}

void TableHeader::layoutCells()
{
    int x = 0;

    for (auto* cell : cells)
    {
        if (!cell->isVisible())
            continue;

        cell->setBounds (x, 0, cell->getWidth(), baseLineHeight);
        x += cell->getWidth();
    }
}

void TableHeader::paint (juce::Graphics& g)
{
    if (auto* look = sonorell::findSonorellLookAndFeel (this))
        look->drawTableHeaderStrip (g, 0, 0, getWidth(), getHeight());
    else
        g.fillAll (juce::Colour (0xff2d2d2d));
}

void TableHeader::paintOverChildren (juce::Graphics& g)
{
    g.setColour (lineColour);

    for (auto* cell : cells)
        if (cell->isVisible() && cell->getRight() < getWidth() - scrollTrack)
            g.fillRect (cell->getRight() - 1, cell->getY(), 1, cell->getHeight() - 1);
}

void TableHeader::resized()
{
    distributeWidths();
}

//==============================================================================
TableFooter::TableFooter()
    : TableRow (nullptr, 18)
{
    setOpaque (false);
}

bool TableFooter::refresh (bool)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        repaint();
        return true;
    }

    // Gives up when the calling thread is asked to exit, so a stopping worker never hangs.
    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());

    if (!lock.lockWasGained())
        return false;

    repaint();
    return true;
}

void TableFooter::paint (juce::Graphics& g)
{
    if (auto* look = sonorell::findSonorellLookAndFeel (this))
        look->drawTableFooterStrip (g, 0, 0, getWidth(), getHeight());

    if (model != nullptr)
        model->paintFooter (g, 0, 0, getWidth(), getHeight());
}
