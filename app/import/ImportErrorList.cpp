#include "app/import/ImportErrorList.h"

#include "ui/InterfaceConstants.h"

#include <algorithm>

namespace sonorell
{
juce::Font ErrorListBoxModel::getEntryFont()
{
    return TextStyles::light13Bright.getFont();
}

int ErrorListBoxModel::getMaxTextWidth() const
{
    if (entries.isEmpty())
        return 0;

    const ErrorListEntry* longest = &entries.getReference (0);
    for (auto& entry : entries)
        if (entry.text.length() > longest->text.length())
            longest = &entry;

    return (int)std::ceil (getEntryFont().getStringWidthFloat (longest->text));
}

void ErrorListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (!juce::isPositiveAndBelow (row, entries.size()))
        return;

    const auto& entry = entries.getReference (row);
    auto font = getEntryFont();
    g.setColour (juce::Colours::white);

    if (entry.isHeading)
    {
        g.setFont (font.withStyle (font.getStyleFlags() | juce::Font::bold));
        g.drawText (entry.text.toUpperCase(), 0, 0, width, height, juce::Justification::centred, true);
    }
    else
    {
        g.setFont (font);
        g.drawText (entry.text, 0, 0, width, height, juce::Justification::centredLeft, true);
    }
}

void ErrorListBoxModel::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);
    delete this;
}

juce::Array<ErrorListEntry> makeImportErrorEntries (const juce::Array<ImportError>& errors)
{
    std::vector<ImportError> sorted (errors.begin(), errors.end());
    std::stable_sort (sorted.begin(), sorted.end(),
                      [] (const ImportError& a, const ImportError& b)
                      { return a.getCode() < b.getCode(); });

    juce::Array<ErrorListEntry> entries;
    int lastHeadingCode = -1;

    for (auto& error : sorted)
    {
        if (entries.isEmpty() || error.getCode() != lastHeadingCode)
        {
            entries.add ({error.getDescription(), true});
            lastHeadingCode = error.getCode();
        }

        if (error.getFileText().isNotEmpty())
            entries.add ({error.getFileText(), false});

        if (error.getDetailText().isNotEmpty())
            entries.add ({error.getDetailText(), false});
    }

    return entries;
}

juce::Rectangle<int> getImportErrorListBounds (const ErrorListBoxModel& model, int scrollBarWidth, int rowHeight,
                                               juce::Rectangle<int> displayArea)
{
    // Sized by its own rows only: the dialog fits itself around the list afterwards.
    const int width = juce::jmin (juce::roundToInt (0.4 * displayArea.getWidth()),
                                  model.getMaxTextWidth() + scrollBarWidth);
    const int height = juce::jmin (juce::roundToInt (0.5 * displayArea.getHeight()),
                                   rowHeight * model.getEntries().size());
    return {0, 0, width, height};
}

std::unique_ptr<Dialog> createImportErrorDialog (const juce::Array<ImportError>& errors,
                                                 juce::Rectangle<int> displayArea)
{
    DialogMessage message;
    message.kind = DialogMessage::error;
    message.title = "Import Error";
    auto dialog = createMessageDialog (message);

    auto listBox = std::make_unique<juce::ListBox>();
    auto* model = new ErrorListBoxModel(); // deletes itself with the list box

    for (auto& entry : makeImportErrorEntries (errors))
        model->addEntry (entry);

    const auto bounds = getImportErrorListBounds (*model, listBox->getVerticalScrollBar().getWidth(),
                                                  listBox->getRowHeight(), displayArea);
    listBox->addComponentListener (model);
    listBox->setModel (model);
    dialog->setCustomComponent (std::move (listBox), bounds);
    return dialog;
}

juce::Rectangle<int> getPrimaryDisplayArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;

    return {0, 0, 1920, 1080};
}
} // namespace sonorell
