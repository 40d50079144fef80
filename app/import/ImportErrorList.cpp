#include "app/import/ImportErrorList.h"

#include "engine/naming/ControlCharacters.h"
#include "ui/InterfaceConstants.h"

#include <algorithm>
#include <cmath>

namespace sonorell
{
juce::Font ErrorListBoxModel::getEntryFont()
{
    return TextStyles::light13Bright.getFont();
}

juce::Font ErrorListBoxModel::getFontOf (const ErrorListEntry& entry)
{
    const auto font = getEntryFont();
    return entry.isHeading ? font.withStyle (font.getStyleFlags() | juce::Font::bold) : font;
}

juce::String ErrorListBoxModel::getDrawnText (const ErrorListEntry& entry)
{
    return entry.isHeading ? entry.text.toUpperCase() : entry.text;
}

int ErrorListBoxModel::getMaxTextWidth() const
{
    // Measured as drawn: an upper-case bold heading is wider than its stored text, and
    // a list sized by the stored text would cut it.
    float widest = 0.0f;

    for (auto& entry : entries)
        widest = juce::jmax (widest, quorix::FallbackText (getDrawnText (entry), getFontOf (entry)).getWidth());

    return (int)std::ceil (widest);
}

void ErrorListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (!juce::isPositiveAndBelow (row, entries.size()))
        return;

    const auto& entry = entries.getReference (row);
    g.setColour (juce::Colours::white);
    drawnTexts.get (getDrawnText (entry), getFontOf (entry), (float)width)
        .draw (g, {0, 0, width, height}, entry.isHeading ? juce::Justification::centred : juce::Justification::centredLeft);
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

        // One row per entry: a name's line feeds and escape sequences are shown escaped. A
        // name that is not UTF-8 comes with its bytes escaped already.
        if (error.getFileText().isNotEmpty())
            entries.add ({ControlCharacters::escapeControls (error.getFileText(), false), false});

        if (error.getDetailText().isNotEmpty())
            entries.add ({ControlCharacters::escapeControls (error.getDetailText(), false), false});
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
