/*
 * Shows the model's rows in a scrolling body between a header and a footer. The body keeps an
 * entry with position and height for every row, but creates row components just around the view,
 * so a long list stays cheap. Changes to heights, order or drag state go through layoutRows first
 * and updateRowComponents second, because the second reads the positions the first computes. The
 * model holds the selection, and row components mirror it. The table listens to the model and
 * decides whether to rebuild, to refresh the visible rows or only to repaint the header and
 * footer.
 */
#include "app/table/Table.h"

#include "app/table/TableModel.h"
#include "ui/look/SonorellLookAndFeel.h"

#include <algorithm>
#include <numeric>

namespace
{
constexpr int tableScrollBarThickness = 14;
constexpr int dragRepeatMs = 20;
// Measured from the viewport's edges: a drag within this distance scrolls the table.
constexpr int autoScrollBorder = 30;
constexpr int autoScrollStep = 10;
} // namespace

/** The container of a drag of rows; exists only while one runs. */
class TableBody::DragContainer : public juce::DragAndDropContainer
{
};

TableBody::TableBody (Table& owner)
    : table (owner)
{
    setWantsKeyboardFocus (false);
}

TableBody::~TableBody()
{
    clearRowComponents();
}

// Leaves the entries in place with their heights and flags, so components can be created again
// from them.
void TableBody::clearRowComponents()
{
    for (auto& entry : entries)
        deleteRowComponent (entry.row);
}

void TableBody::deleteRowComponent (std::unique_ptr<TableRow>& row)
{
    if (row == nullptr)
        return;

    // Hidden and detached first: every child taken from a showing parent makes JUCE ask
    // the window whether it is minimised, a round trip to the X server, and a row would
    // otherwise pay one for each of its cells as they go.
    row->setVisible (false);
    removeChildComponent (row.get());
    row.reset();
}

// Reads everything from the model again. Drag state is dropped because its row numbers refer to
// the old list.
void TableBody::rebuild()
{
    clearRowComponents();
    entries.clear();
    dragging = false;
    draggedRows.clear();
    dragSourceRow = -1;

    if (model != nullptr)
    {
        const int numRows = model->getNumRows();
        // Must hold one height for each row, as the loop below indexes it by row number.
        const auto detailsHeights = model->getRowDetailsHeights();
        entries.resize ((size_t)numRows);

        for (int r = 0; r < numRows; ++r)
        {
            auto& entry = entries[(size_t)r];
            entry.detailsHeight = detailsHeights[(size_t)r];
            entry.expanded = model->isRowDetailsShown (r);
            // The details height is stored even for a collapsed row, so that expanding it later
            // needs no call to the model.
            entry.height = entry.expanded ? TableRow::baseHeight + entry.detailsHeight : TableRow::baseHeight;
        }
    }

    layoutRows();
    updateRowComponents();
}

TableRow* TableBody::getRowComponent (int row) const
{
    return juce::isPositiveAndBelow (row, getNumRows()) ? entries[(size_t)row].row.get() : nullptr;
}

// Answers from the entry, so it also works for rows that have no component at the moment.
juce::Rectangle<int> TableBody::getRowBounds (int row) const
{
    if (!juce::isPositiveAndBelow (row, getNumRows()))
        return {};

    const auto& entry = entries[(size_t)row];
    return {0, entry.y, getWidth(), entry.height};
}

// Gives -1 for the body itself and for anything that is not a row directly inside it; the mouse
// handlers take that as "no row hit".
int TableBody::indexOfRowComponent (const juce::Component* component) const
{
    auto* row = dynamic_cast<const TableRow*> (component);

    if (row == nullptr || row->getParentComponent() != this)
        return -1;

    return juce::isPositiveAndBelow (row->getRowIndex(), getNumRows()) ? row->getRowIndex() : -1;
}

// Builds a row from its entry, the column settings and the model's selection. It is not yet a
// child and has no callbacks, which lets createDragImage use it for painting alone. The index must
// be valid.
std::unique_ptr<TableRow> TableBody::createRow (int r)
{
    const auto& entry = entries[(size_t)r];
    auto row = std::make_unique<TableRow> (model, r, (int)columnWidths.size());
    row->setDetailLineHeight (entry.detailsHeight);

    for (size_t column = 0; column < columnWidths.size(); ++column)
    {
        row->setColumnWidth ((int)column, columnWidths[column]);
        row->setColumnVisible ((int)column, columnVisible[column]);
    }

    row->setSelected (model != nullptr && model->isRowSelected (r));
    row->setBounds (0, entry.y, getWidth(), entry.height);
    row->setExpanded (entry.expanded);
    row->layoutCells();
    return row;
}

void TableBody::updateRowComponents()
{
    // Rows exist for the view and one view height above and below it.
    const auto wanted = visibleArea.expanded (0, visibleArea.getHeight());

    for (int r = 0; r < getNumRows(); ++r)
    {
        auto& entry = entries[(size_t)r];
        // An empty view wants no rows, so all components go except the source of a drag.
        const bool inView = !visibleArea.isEmpty() && entry.y < wanted.getBottom() && entry.y + entry.height > wanted.getY();

        if (r == dragSourceRow)
            continue; // the source of a running drag receives its mouse events to the end

        // Dragged rows get no new component while they are hidden.
        if (inView && !entry.dragged && entry.row == nullptr)
        {
            entry.row = createRow (r);
            entry.row->onDetailsToggled = [this] (TableRow& row)
            {
                // The index is read when the toggle happens, not captured, because moved rows are
                // renumbered. A changed height shifts the rows below, so others may enter or leave
                // the view.
                auto& toggled = entries[(size_t)row.getRowIndex()];
                toggled.expanded = row.isExpanded();
                toggled.height = row.getHeight();
                layoutRows();
                updateRowComponents();
                table.notifySelectionChanged();
            };
            entry.row->onItemDropped = [this] (const SourceDetails& details)
            { itemDropped (details); };
            // Without nested children, events arrive with the row itself as their component, which
            // indexOfRowComponent relies on.
            entry.row->addMouseListener (this, false);
            addAndMakeVisible (*entry.row);
        }
        else if (!inView && entry.row != nullptr)
            deleteRowComponent (entry.row);
    }
}

// Stacks the rows that are not being dragged and opens a gap above the one under the mouse. If
// rows were 40 high, with two dragged and the mouse at 50, the second remaining row would move
// from 40 to 120 and the third would start at 160.
void TableBody::layoutRows()
{
    int y = 0;
    const int gapHeight = TableRow::baseHeight * (int)draggedRows.size();

    for (auto& entry : entries)
    {
        if (entry.dragged)
            continue;

        // At most one row gets the gap, since after it y is no longer below the mouse. With the
        // mouse past the last row none opens, which dropDraggedRows reads as a drop at the end.
        const int gap = dragging && y < dragMouseY && dragMouseY <= y + entry.height ? gapHeight : 0;
        entry.y = y + gap;

        if (entry.row != nullptr)
            entry.row->setBounds (0, entry.y, juce::jmax (getWidth(), entry.row->getWidth()), entry.height);

        y += gap + entry.height;
    }

    contentWidth = getWidth();
    contentHeight = y;

    // The resize calls resized(), which calls this method again; the comparison ends that
    // recursion.
    if (getHeight() != contentHeight)
        setSize (getWidth(), contentHeight);
}

// Skips the spare rows kept above and below the view, and the hidden rows of a drag.
void TableBody::refreshVisibleRows (bool force)
{
    if (visibleArea.isEmpty())
        return;

    for (auto& entry : entries)
        if (entry.row != nullptr && entry.row->isVisible() && entry.row->getBounds().intersects (visibleArea))
            entry.row->refresh (force);
}

void TableBody::setVisibleArea (juce::Rectangle<int> area)
{
    visibleArea = area;
    updateRowComponents();
}

// Returns the rows in ascending order; dragged rows keep their relative order because of this.
std::vector<int> TableBody::getSelectedRows() const
{
    std::vector<int> selected;

    if (model != nullptr)
        for (int r = 0; r < getNumRows(); ++r)
            if (model->isRowSelected (r))
                selected.push_back (r);

    return selected;
}

// Takes the ends in either order and clamps them: with five rows, 7 and 3 select rows 3 to 4. It
// sends no notification, so callers must do that after their last change.
void TableBody::setRowsSelected (int a, int b, bool selected)
{
    // With no rows the upper limit below would be -1, an invalid range for the clamp.
    if (entries.empty() || model == nullptr)
        return;

    const int first = juce::jlimit (0, getNumRows() - 1, juce::jmin (a, b));
    const int last = juce::jlimit (0, getNumRows() - 1, juce::jmax (a, b));

    for (int r = first; r <= last; ++r)
    {
        if (!model->isRowSelectable (r))
            continue;

        model->setRowSelected (r, selected);

        // Rows without a component need nothing here, as createRow asks the model for their
        // selection.
        if (auto* row = entries[(size_t)r].row.get())
            row->setSelected (selected);
    }
}

// Changes every entry, so rows out of view have the right state and height when they are created
// later.
void TableBody::setAllDetailsHidden (bool hide)
{
    for (auto& entry : entries)
    {
        entry.expanded = !hide;
        entry.height = entry.expanded ? TableRow::baseHeight + entry.detailsHeight : TableRow::baseHeight;

        if (entry.row != nullptr)
            entry.row->setExpanded (entry.expanded);
    }

    layoutRows();
    updateRowComponents();
}

void TableBody::applyColumnVisibility (int column, bool visible)
{
    if (column < 0)
        return;

    if ((size_t)column >= columnVisible.size())
    {
        // Both vectors grow together because createRow reads them with the same index. Columns not
        // set yet count as visible with width 0.
        columnVisible.resize ((size_t)column + 1, true);
        columnWidths.resize ((size_t)column + 1, 0);
    }

    columnVisible[(size_t)column] = visible;

    for (auto& entry : entries)
        if (entry.row != nullptr)
            entry.row->setColumnVisible (column, visible);
}

void TableBody::applyColumnWidth (int column, int width)
{
    if (column < 0)
        return;

    if ((size_t)column >= columnWidths.size())
    {
        columnVisible.resize ((size_t)column + 1, true);
        columnWidths.resize ((size_t)column + 1, 0);
    }

    columnWidths[(size_t)column] = width;

    for (auto& entry : entries)
        if (entry.row != nullptr)
            entry.row->setColumnWidth (column, width);
}

void TableBody::notifySelectionChanged()
{
    table.notifySelectionChanged();
}

//==============================================================================
void TableBody::mouseDown (const juce::MouseEvent& event)
{
    const int index = indexOfRowComponent (event.eventComponent);
    // Taken before anything changes: it tells whether all rows were selected and where a shift
    // range starts.
    const auto selected = getSelectedRows();

    // A press outside the rows clears the selection. So does a press anywhere while every row is
    // selected, instead of toggling the row hit.
    if (index < 0 || (!entries.empty() && selected.size() == entries.size()))
    {
        setRowsSelected (0, getNumRows() - 1, false);

        if (!entries.empty())
            notifySelectionChanged();
        return;
    }

    if (model == nullptr || !model->isRowSelectable (index) || !event.mods.isLeftButtonDown())
        return;

    // A selected row is only deselected, whatever modifier keys are held.
    if (model->isRowSelected (index))
        setRowsSelected (index, index, false);
    else
    {
        const bool shift = event.mods.isShiftDown();
        const bool ctrl = event.mods.isCtrlDown() || event.mods.isCommandDown();

        // A plain press replaces the selection, while shift and ctrl add to it.
        if (!shift && !ctrl)
        {
            setRowsSelected (0, getNumRows() - 1, false);
            notifySelectionChanged();
        }

        // The range starts at the topmost selected row: with rows 2 and 6 selected, a shift press
        // on 4 adds 2 to 4 and leaves 6 selected.
        if (shift)
            setRowsSelected (selected.empty() ? 0 : selected.front(), index, true);
        else
            setRowsSelected (index, index, true);
    }

    notifySelectionChanged();
}

void TableBody::mouseDrag (const juce::MouseEvent& event)
{
    // Once a drag runs its source row counts, whatever component the event names.
    const int index = dragging ? dragSourceRow : indexOfRowComponent (event.eventComponent);

    if (index < 0 || !dragEnabled || model == nullptr || !model->isRowSelectable (index))
        return;

    // A row the press deselected is dragged all the same: selected in the model too, so the
    // frame, the summary and the next rebuild all see it.
    if (!dragging && !model->isRowSelected (index))
    {
        setRowsSelected (index, index, true);
        notifySelectionChanged();
    }

    // Converted to the body's coordinates, the ones layoutRows compares with the row positions.
    dragMouseY = event.getEventRelativeTo (this).y;

    // Only vertical movement starts a drag; a sideways one leaves the rows in place.
    if (!dragging && std::abs (event.getDistanceFromDragStartY()) > dragThreshold)
        if (auto* source = entries[(size_t)index].row.get())
            startDragging (event, *source);

    if (!dragging)
        return;

    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        const auto position = event.getEventRelativeTo (viewport).getPosition();
        viewport->autoScroll (position.x, position.y, autoScrollBorder, autoScrollStep);
    }

    layoutRows();
    updateRowComponents();
}

// Collects the selected rows, paints their image, then takes them out of the layout. The source's
// component must survive until the drag ends, which updateRowComponents ensures through
// dragSourceRow.
void TableBody::startDragging (const juce::MouseEvent& event, TableRow& source)
{
    dragging = true;
    dragSourceRow = source.getRowIndex();
    draggedRows = getSelectedRows();
    lastDragImage = createDragImage (draggedRows);

    for (int r : draggedRows)
    {
        auto& entry = entries[(size_t)r];
        entry.dragged = true;

        if (entry.row != nullptr)
            entry.row->setVisible (false);
    }

    dragContainer = std::make_unique<DragContainer>();

    // Only a body in a window can drag through the desktop; off screen the drop is called
    // directly (tests).
    if (isShowing())
    {
        // Repeats drag events while the mouse rests, so scrolling continues when it is held near
        // an edge.
        beginDragAutoRepeat (dragRepeatMs);
        // Keeps the image's corner as far from the pointer as the row's was: a press at (30, 12)
        // gives (-30, -12).
        const auto offset = -event.getMouseDownPosition();
        dragContainer->startDragging ("TableRows", &source, juce::ScaledImage (lastDragImage), false, &offset);
    }

    layoutRows();
}

// Gives each row a strip of the base height, so the details of an expanded row are cut off. An
// empty list gives a null image.
juce::Image TableBody::createDragImage (const std::vector<int>& rows)
{
    // As many rows as the view shows, so a drag of thousands of rows stays small.
    const int fitting = juce::jmax (1, visibleArea.getHeight() / TableRow::baseHeight);
    const int count = juce::jmin ((int)rows.size(), fitting);
    const int width = juce::jmax (1, getWidth());

    if (count <= 0)
        return {};

    juce::Image image (juce::Image::ARGB, width, TableRow::baseHeight * count, true);
    juce::Graphics g (image);

    for (int i = 0; i < count; ++i)
    {
        // Painted from the model through a row of its own, in view or not.
        auto row = createRow (rows[(size_t)i]);
        row->setBufferedToImage (false);
        row->setBounds (0, 0, width, row->getHeight());

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, TableRow::baseHeight * i, width, TableRow::baseHeight);
        g.setOrigin (0, TableRow::baseHeight * i);
        row->paintEntireComponent (g, false);
    }

    image.multiplyAllAlphas (0.5f);
    return image;
}

// Ends a drag or, without one, passes a right click on a selectable row to the model. A release
// that ends a drag never counts as a click.
void TableBody::mouseUp (const juce::MouseEvent& event)
{
    if (dragging)
    {
        // A drag through the desktop delivers its drop from the same release; finish after it.
        if (dragContainer != nullptr && dragContainer->isDragAndDropActive())
        {
            // The body may be deleted before the message is delivered; the safe pointer then turns
            // null.
            juce::Component::SafePointer<TableBody> self (this);
            juce::MessageManager::callAsync ([self]
                                             {
                                                 if (self != nullptr)
                                                     self->finishDrag(); });
        }
        else
            finishDrag();
        return;
    }

    const int index = indexOfRowComponent (event.eventComponent);

    if (index < 0 || model == nullptr || !model->isRowSelectable (index))
        return;

    if (event.mods.isRightButtonDown() && !event.mouseWasDraggedSinceMouseDown())
        model->rightMouseButtonUpOnRow (event, index);
}

// Shows the dragged rows again at their entries' places: the new ones after a drop, otherwise the
// old ones. The flags are cleared before the layout so that the gap closes and those rows take up
// space again.
void TableBody::finishDrag()
{
    if (!dragging)
        return;

    dragging = false;
    draggedRows.clear();
    dragSourceRow = -1;

    for (auto& entry : entries)
    {
        entry.dragged = false;

        if (entry.row != nullptr)
            entry.row->setVisible (true);
    }

    dragContainer.reset();
    layoutRows();
    updateRowComponents();
}

// The details are not needed, as the body itself holds the dragged rows and the gap.
void TableBody::itemDropped (const SourceDetails&)
{
    dropDraggedRows();
}

// Finds the row below the gap, moves the dragged rows above it in the model one at a time, then
// puts the entries in the same order. The drag state stays on until finishDrag, so the gap remains
// open until then.
void TableBody::dropDraggedRows()
{
    if (!dragging || draggedRows.empty() || model == nullptr)
        return;

    // The target: the row under the gap, found as the first one with a gap above it.
    std::vector<int> rest;

    for (int r = 0; r < getNumRows(); ++r)
        if (!entries[(size_t)r].dragged)
            rest.push_back (r);

    // Stays -1 when no gap is found, which stands for the end of the list.
    int target = -1;

    if (!rest.empty())
    {
        // A first row that does not start at 0 has the gap above it and is itself the target.
        if (entries[(size_t)rest.front()].y == 0)
        {
            for (size_t k = 1; k < rest.size(); ++k)
            {
                const auto& previous = entries[(size_t)rest[k - 1]];

                // Neighbouring rows touch, so any real distance between them is the gap.
                if (entries[(size_t)rest[k]].y - (previous.y + previous.height) >= 2)
                {
                    target = rest[k];
                    break;
                }
            }
        }
        else
            target = rest.front();
    }

    // Moves the model's rows and mirrors each move on a permutation of the entries.
    const int numRows = getNumRows();
    // Holds the original row number at each current position, since every move shifts the rows
    // that follow.
    std::vector<int> order ((size_t)numRows);
    std::iota (order.begin(), order.end(), 0);
    auto positionOf = [&order] (int original)
    { return (int)(std::find (order.begin(), order.end(), original) - order.begin()); };

    for (int original : draggedRows)
    {
        const int from = positionOf (original);
        int to = target >= 0 ? positionOf (target) : -1;

        // Removing a row from above the target shifts the target up by one. With five rows, 1 and
        // 2 dragged and 4 the target, both moves go from 1 to 3 and the order ends as 0, 3, 1, 2,
        // 4.
        if (to >= 0 && from < to)
            to = to - 1;

        model->moveRow (from, to);

        // A target of -1 becomes the last place, so rows sent there one after another keep their
        // order.
        const int destination = juce::isPositiveAndBelow (to, numRows) ? to : numRows - 1;

        if (from != destination)
        {
            const int moved = order[(size_t)from];
            order.erase (order.begin() + from);
            order.insert (order.begin() + destination, moved);
        }
    }

    std::vector<Entry> reordered ((size_t)numRows);

    // Entries own their row components, so they are moved, not copied; the order names each entry
    // exactly once.
    for (int position = 0; position < numRows; ++position)
        reordered[(size_t)position] = std::move (entries[(size_t)order[(size_t)position]]);

    entries = std::move (reordered);

    const int source = dragSourceRow;
    // Still looked up by its original number, which the order maps to the new position.
    dragSourceRow = positionOf (source);
    draggedRows.clear();

    // The dragged flags moved along with the entries, so the new row numbers can be read from
    // them.
    for (int r = 0; r < numRows; ++r)
        if (entries[(size_t)r].dragged)
            draggedRows.push_back (r);

    renumberRows();
    layoutRows();
    updateRowComponents();
    table.notifySelectionChanged();
}

// Row components carry their own index, which the mouse handlers and the details callback use to
// find the entry.
void TableBody::renumberRows()
{
    for (int r = 0; r < getNumRows(); ++r)
        if (auto* row = entries[(size_t)r].row.get())
            row->setRowIndex (r);
}

void TableBody::resized()
{
    refreshVisibleRows (false);
    layoutRows();
    moved();
}

// The body's y is the negative scroll offset: at -300 the view starts at 300. Outside a viewport
// the area stays as it is.
void TableBody::moved()
{
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        setVisibleArea ({0, -getY(), viewport->getMaximumVisibleWidth(), viewport->getMaximumVisibleHeight()});
}

//==============================================================================
Table::Viewport::Viewport (TableBody& bodyToShow)
    : body (bodyToShow)
{
    setScrollBarThickness (tableScrollBarThickness);
    setWantsKeyboardFocus (false);
    setScrollBarsShown (true, false);
    // The viewport does not own the body, so it must not delete it.
    setViewedComponent (&body, false);
}

void Table::Viewport::resized()
{
    juce::Viewport::resized();
    // The scroll bar's width is set aside even when no bar shows, so the rows keep their width
    // when it appears.
    body.setBounds (body.getX(), body.getY(), juce::jmax (0, getWidth() - tableScrollBarThickness), body.getHeight());
    // Called directly because a change of the viewport's height alone leaves the body's bounds
    // equal, and no callback would update the visible area.
    body.moved();
}

void Table::Viewport::visibleAreaChanged (const juce::Rectangle<int>& area)
{
    body.setVisibleArea (area.withWidth (getWidth()));
}

//==============================================================================
Table::Table()
{
    setName ("Table");
    setWantsKeyboardFocus (false);
    addAndMakeVisible (header);
    addAndMakeVisible (viewport);
    addAndMakeVisible (footer);
}

// The model is not owned, but one that is still set must exist here, as the table unregisters from
// it.
Table::~Table()
{
    stopTimer();

    if (model != nullptr)
        model->removeChangeListener (this);
}

void Table::setModel (TableModel* newModel)
{
    if (model != nullptr)
        model->removeChangeListener (this);

    // All parts get the new model before updateContent runs, since that reads from each of them.
    model = newModel;
    header.setModel (model);
    body.setModel (model);
    footer.setModel (model);

    if (model != nullptr)
        model->addChangeListener (this);

    updateContent();
}

void Table::updateContent()
{
    if (model == nullptr)
        return;

    // The rows are created with the column settings known so far; columnsChanged at the end brings
    // them in line with the refreshed header.
    body.rebuild();
    footer.refresh (false);
    sendChangeMessage();
    header.refresh (false);
    columnsChanged();
}

void Table::selectAll()
{
    const int numRows = body.getNumRows();
    body.setRowsSelected (0, numRows - 1, true);

    if (numRows > 0)
        notifySelectionChanged();
}

void Table::notifySelectionChanged()
{
    footer.refresh (false);
    sendChangeMessage();
}

void Table::refreshTick()
{
    body.refreshVisibleRows (false);
    footer.refresh (false);
}

void Table::paint (juce::Graphics& g)
{
    if (auto* look = sonorell::findSonorellLookAndFeel (this))
    {
        // Starts 4 pixels above the header's bottom edge and, with the 7 added to the height, ends
        // 3 pixels below the footer's top, so no seam shows at either end.
        g.setOrigin (header.getX(), header.getBottom() - 4);
        look->drawTableBodyBackground (g, getWidth(), getHeight() - footer.getHeight() - header.getHeight() + 7);
    }
}

void Table::paintOverChildren (juce::Graphics& g)
{
    if (getWidth() - 13 > 0)
    {
        g.setColour (juce::Colour (0xff9c9c9c));
        // With a full-height footer this line lies on the viewport's bottom edge, 2 pixels below
        // the footer's top.
        g.fillRect (0, getHeight() - 16, getWidth() - 13, 1);
    }
}

void Table::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const int headerHeight = juce::jmin (height, TableHeader::headerHeight);
    // When space is short the header is served first and the footer takes what is left, down to 0.
    const int footerHeight = juce::jmin (height - headerHeight, 18);

    header.setBounds (0, 0, width, headerHeight);
    footer.setBounds (0, height - footerHeight, width, footerHeight);
    // Reaches 2 pixels under the footer, which was added later and therefore covers them.
    viewport.setBounds (0, headerHeight, width, juce::jmax (0, height + 2 - headerHeight - footerHeight));
    sendChangeMessage();
}

// Carries the header's widths and the model's visibility over to the body; without a model all
// columns count as visible.
void Table::columnsChanged()
{
    for (int i = 0; i < header.getNumColumns(); ++i)
    {
        body.applyColumnVisibility (i, model == nullptr || model->isColumnVisible (i));
        body.applyColumnWidth (i, header.getHeaderCell (i)->getWidth());
    }
}

void Table::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (model == nullptr)
        return;

    bool columnsDiffer = false;

    for (int i = 0; i < header.getNumColumns(); ++i)
    {
        const bool visible = model->isColumnVisible (i);

        if (header.isColumnShown (i) != visible)
        {
            header.setColumnShown (i, visible);
            columnsDiffer = true;
        }
    }

    // Widths are shared out again only when a column appeared or vanished, not at every message
    // from the model.
    if (columnsDiffer)
    {
        header.layoutCells();
        header.distributeWidths();
    }

    header.repaint();
    footer.repaint();

    // A rebuild creates all rows anew, so the forced refresh is considered only when the rows did
    // not change.
    if (model->consumeRowsChanged())
        updateContent();
    else if (model->consumeUpdateOnce())
        body.refreshVisibleRows (true);

    if (model->getCore().isProcessingActive())
    {
        // Starting a running timer resets its countdown, so frequent messages could keep putting
        // off the tick.
        if (!isTimerRunning())
            startTimer (refreshIntervalMs);
        // Rows cannot be dragged into another order while jobs are being processed.
        body.setDragEnabled (false);
    }
    else
    {
        stopTimer();
        body.setDragEnabled (true);
    }
}
