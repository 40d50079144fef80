#include "app/table/TableCell.h"

#include "app/table/TableModel.h"
#include "ui/look/SonorellLookAndFeel.h"

TableCell::TableCell (int rowIndexToUse, int columnIdToUse, int numParts, int initialWidthToUse, TableModel* modelToUse)
    : model (modelToUse)
    , rowIndex (rowIndexToUse)
    , columnId (columnIdToUse)
    , initialWidth (initialWidthToUse)
    , partWidths ((size_t)juce::jmax (1, numParts), initialWidthToUse / juce::jmax (1, numParts))
    , partVisible ((size_t)juce::jmax (1, numParts), true)
    , background (backgroundForRow (rowIndexToUse))
{
    // Clipped: the background fill covers the clip region, which for an unclipped cell
    // is the whole row and would wipe out the cells painted before it.
    setOpaque (true);
}

juce::Colour TableCell::backgroundForRow (int row)
{
    return juce::Colour ((row % 2) != 0 ? 0xff282828 : 0xff363636);
}

void TableCell::setRowIndex (int newRowIndex)
{
    rowIndex = newRowIndex;
    background = backgroundForRow (newRowIndex);
}

void TableCell::setPartWidth (int part, int width)
{
    if (juce::isPositiveAndBelow (part, getNumParts()))
        partWidths[(size_t)part] = juce::jmax (0, width);
}

void TableCell::setPartVisible (int part, bool visible)
{
    if (juce::isPositiveAndBelow (part, getNumParts()))
        partVisible[(size_t)part] = visible;
}

int TableCell::getPartWidth (int part) const
{
    return juce::isPositiveAndBelow (part, getNumParts()) ? partWidths[(size_t)part] : 0;
}

bool TableCell::isPartVisible (int part) const
{
    return juce::isPositiveAndBelow (part, getNumParts()) && partVisible[(size_t)part];
}

int TableCell::getTotalWidth() const
{
    int total = 0;

    for (size_t i = 0; i < partWidths.size(); ++i)
        if (partVisible[i])
            total += partWidths[i];

    return total;
}

void TableCell::paint (juce::Graphics& g)
{
    g.fillAll (background);

    if (model != nullptr)
        model->paintCell (g, rowIndex, columnId, getWidth(), getHeight());
}

bool TableCell::hitTest (int x, int y)
{
    const bool over = model != nullptr && model->isOverReportIcon (rowIndex, columnId, getWidth(), getHeight(), x, y);

    if (over)
        setMouseCursor (juce::MouseCursor::PointingHandCursor);

    return over;
}

void TableCell::mouseUp (const juce::MouseEvent& event)
{
    // A release away from the icon (the press was over it) opens nothing.
    if (model != nullptr && event.mouseWasClicked() && model->isOverReportIcon (rowIndex, columnId, getWidth(), getHeight(), event.x, event.y))
        model->openFileReport (rowIndex, columnId == 2);
}

//==============================================================================
TableHeaderCell::TableHeaderCell (const juce::String& titleToUse, int columnIdToUse, int width, bool isStretchable,
                                  TableModel* modelToUse)
    : TableCell (0, columnIdToUse, 1, width, modelToUse)
    , title (titleToUse)
    , stretchable (isStretchable)
{
    setOpaque (false);
}

void TableHeaderCell::paint (juce::Graphics& g)
{
    // The titles' backspace marks only widen the measured column; drawn, they show as boxes.
    const auto text = (model != nullptr ? model->getColumnTitle (getColumnId(), true) : juce::String (" - ")).removeCharacters ("\b");

    if (auto* look = sonorell::findSonorellLookAndFeel (this))
        look->drawTableHeaderColumn (g, lookHeader, text, 0, getWidth(), getHeight(), false, false, 0);
    else
    {
        g.setColour (juce::Colours::white);
        g.drawFittedText (text.upToFirstOccurrenceOf (";", false, false), getLocalBounds(), juce::Justification::centred, 1);
    }
}
