#pragma once

#include "core/jobs/ImportError.h"
#include "toolkit/look/FallbackTextCache.h"
#include "ui/dialogs/Dialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace sonorell
{
/** One line of the import-error list: a heading (the kind of error) or a refused file. */
struct ErrorListEntry
{
    juce::String text;
    bool isHeading = false;
};

/** The rows of the import-error list. Headings are drawn upper case, bold and centred;
    other entries as they are, left-aligned; both white in Roboto Light 13, shortened with
    an ellipsis when too wide. A character Roboto lacks (a Japanese file name) is drawn in a
    system font that has it. It listens to the list box that shows it and deletes itself
    when that list box is deleted. Thread: message thread. */
class ErrorListBoxModel : public juce::ListBoxModel, public juce::ComponentListener
{
public:
    void addEntry (const ErrorListEntry& entry) { entries.add (entry); }
    const juce::Array<ErrorListEntry>& getEntries() const noexcept { return entries; }

    /** The width of the widest entry as it is drawn (a heading upper case in the bold
        font, a file as stored in the regular font), rounded up; 0 without entries. */
    int getMaxTextWidth() const;

    int getNumRows() override { return entries.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void componentBeingDeleted (juce::Component& component) override;

    /** The font of the entries. */
    static juce::Font getEntryFont();

    /** The font an entry is drawn in: the entry font, made bold for a heading. */
    static juce::Font getFontOf (const ErrorListEntry& entry);

    /** The text an entry shows: a heading in upper case, a file as it is. */
    static juce::String getDrawnText (const ErrorListEntry& entry);

private:
    juce::Array<ErrorListEntry> entries;
    quorix::FallbackTextCache drawnTexts; ///< each entry laid out once for its row's width
};

/** The entries for the refusals: sorted by code (files of one code keep the order they were
    met in), one heading per code with the code's description, then one entry per file with
    its file text, followed by its detail text when it has one; both with their control
    characters escaped (ControlCharacters::escapeControls), so that no name adds a row or
    reaches the screen as a control. */
juce::Array<ErrorListEntry> makeImportErrorEntries (const juce::Array<ImportError>& errors);

/** The size of the list: min (round (0.4 x display width), widest entry as drawn + scroll
    bar width) by min (round (0.5 x display height), row height x entries), at (0, 0). Within
    the limit the headings, short texts, always fit; only a long file entry is shortened. */
juce::Rectangle<int> getImportErrorListBounds (const ErrorListBoxModel& model, int scrollBarWidth, int rowHeight,
                                               juce::Rectangle<int> displayArea);

/** The "Import Error" message dialog (kind error, one "OK" button) holding the list of the
    refusals, sized by getImportErrorListBounds with the list box's 22-pixel rows.
    @param displayArea  the user area of the primary display
    Thread: message thread. */
std::unique_ptr<Dialog> createImportErrorDialog (const juce::Array<ImportError>& errors,
                                                 juce::Rectangle<int> displayArea);

/** The user area of the primary display; 1920 x 1080 when no display is known. */
juce::Rectangle<int> getPrimaryDisplayArea();
} // namespace sonorell
