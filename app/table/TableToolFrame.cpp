#include "app/table/TableToolFrame.h"

#include "TableBinaryData.h"
#include "app/shell/CommandIds.h"
#include "app/table/TableModel.h"
#include "ui/buttons/ImageButtonImages.h"
#include "ui/dialogs/Dialog.h"
#include "ui/dialogs/OverlayHost.h"

namespace
{
const juce::Colour badgeColour (0xffff0000);
const juce::Colour badgeTextColour (0xfff1f1f1);
} // namespace

TableToolFrame::TableToolFrame (juce::ApplicationCommandManager& manager)
    : commandManager (manager)
{
    setName ("TableToolFrame");
    setWantsKeyboardFocus (false);

    sonorell::setImageButtonImagesFromPng (removeButton, TableBinaryData::removeButton_png, TableBinaryData::removeButton_pngSize);
    sonorell::setImageButtonImagesFromPng (summaryButton, TableBinaryData::summaryButton_png, TableBinaryData::summaryButton_pngSize);
    removeButton.setCommandToTrigger (&commandManager, sonorell::CommandIds::removeSelected, true);
    summaryButton.setCommandToTrigger (&commandManager, sonorell::CommandIds::createSummaryReport, true);
    removeButton.setToggleStateTooltips ("Remove selected files from list", "Remove selected files from list");
    summaryButton.setToggleStateTooltips ("create summary report for selected files", "create summary report for selected files");
    addChildComponent (removeButton);
    addChildComponent (summaryButton);
}

TableToolFrame::~TableToolFrame()
{
    if (table != nullptr)
        table->removeChangeListener (this);
}

void TableToolFrame::setTable (std::unique_ptr<Table> newTable)
{
    if (table != nullptr)
        table->removeChangeListener (this);

    table = std::move (newTable);

    if (table != nullptr)
    {
        table->addChangeListener (this);
        addAndMakeVisible (*table);
        table->toBack();
    }

    resized();
}

void TableToolFrame::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (table == nullptr)
        return;

    auto& body = table->getBody();
    const auto selected = body.getSelectedRows();
    const int n = (int)selected.size();
    const bool countChanged = n != selectedCount;
    selectedCount = n;

    auto* model = table->getModel();
    removeButton.setEnabled (model == nullptr || !model->getCore().isUserBatchRunning());

    // The selected row whose top is nearest to the middle of the view.
    const int bodyTop = table->getViewport().getY() + body.getY();
    const int middle = table->getViewport().getHeight() / 2;
    int distance = body.getHeight();
    int top = 0;

    for (int row : selected)
    {
        const int rowTop = bodyTop + body.getRowBounds (row).getY();

        if (std::abs (rowTop - middle) < distance)
        {
            distance = std::abs (rowTop - middle);
            top = rowTop;
        }
    }

    if (n >= 1)
    {
        const int y = juce::jmin (getHeight() - summaryButton.getHeight() - removeButton.getHeight() - 18,
                                  juce::jmax (top, minimumButtonY));
        const bool moved = y != buttonY;
        buttonY = y;

        if (!removeButton.isVisible() || !summaryButton.isVisible())
        {
            removeButton.setVisible (true);
            summaryButton.setVisible (true);
            resized();
        }
        else if (moved)
            resized();
    }
    else if (removeButton.isVisible() || summaryButton.isVisible())
    {
        removeButton.setVisible (false);
        summaryButton.setVisible (false);
        resized();
    }

    if (countChanged)
        repaint();
}

void TableToolFrame::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const auto removeImage = removeButton.getLogicalImageBounds();
    const auto summaryImage = summaryButton.getLogicalImageBounds();
    const int b = juce::jmin (width, removeImage.getWidth());
    const int x = width - b;

    if (removeButton.isVisible() || summaryButton.isVisible())
    {
        const int d = juce::jmin (height, buttonY);
        const int f = juce::jmin (height - d, removeImage.getHeight());
        removeButton.setBounds (x, d, b, f);
        summaryButton.setBounds (x, d + f, b, juce::jmin (height - d - f, summaryImage.getHeight()));
    }

    if (table != nullptr)
    {
        const int c = juce::jmin (x, removeImage.getWidth());
        table->setBounds (c, 0, x - c, height);
    }
}

juce::Font TableToolFrame::getBadgeFont() const
{
    return juce::Font ("Roboto", "Light", 14.0f);
}

juce::Rectangle<float> TableToolFrame::getBadgeBounds() const
{
    if (selectedCount <= 0)
        return {};

    const auto font = getBadgeFont();
    const float h = font.getHeight() + 1.0f;
    const auto text = juce::String (selectedCount);
    const float w = juce::jmax (h, (float)(int)(h * 0.5f + std::ceil (font.getStringWidthFloat (text))));
    const auto button = removeButton.getBounds().toFloat();
    return {button.getRight() - 1.0f - w, button.getBottom() - (h - 3.0f), w, h};
}

void TableToolFrame::paintOverChildren (juce::Graphics& g)
{
    if (selectedCount <= 0)
        return;

    const auto r = getBadgeBounds();
    const float corner = r.getHeight() * 0.25f;
    g.setColour (badgeColour);
    g.fillRoundedRectangle (r, corner);
    g.setColour (badgeColour.interpolatedWith (juce::Colours::white, 0.5f).withAlpha (badgeColour.getAlpha()));
    g.drawRoundedRectangle (r, corner, 0.5f);
    g.setColour (badgeTextColour);
    g.setFont (getBadgeFont());
    g.drawText (juce::String (selectedCount), r, juce::Justification::centred, false);
}

void TableToolFrame::confirmRemoveSelected()
{
    if (table == nullptr)
        return;

    const int n = (int)table->getBody().getSelectedRows().size();
    const juce::String word = n < 2 ? "entry" : "entries";

    DialogMessage message;
    message.kind = DialogMessage::warning;
    message.title = "Remove " + word;
    message.message = "Are you sure you want to remove " + juce::String (n) + " " + word + " from the table?";

    juce::Component::SafePointer<TableToolFrame> self (this);
    auto removeSelected = [self]
    {
        if (self == nullptr || self->table == nullptr || self->table->getModel() == nullptr)
            return;

        auto* model = self->table->getModel();
        const auto rows = self->table->getBody().getSelectedRows();
        juce::Array<int> ids;

        for (int row : rows)
            ids.add (model->getJobIdOfRow (row));

        // Last first; the rows go when the Core reports the changed job list.
        for (int i = ids.size(); --i >= 0;)
            model->getCore().removeJob (ids[i]);
    };

    if (auto* host = sonorell::findOverlayHost())
        host->showOverlay (sonorell::createConfirmationDialog (message, std::move (removeSelected), nullptr,
                                                               juce::translate ("OK"), juce::translate ("Cancel")));
}
