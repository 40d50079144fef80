#pragma once

#include "app/table/Table.h"
#include "ui/buttons/CustomizedImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The frame around the job table: an empty margin of a button's width on the left and, on
    the right, the remove and summary buttons beside the selected rows with a red badge that
    counts them. It owns the table and follows its change messages; it asks before the
    selected jobs are removed. Thread: message thread. */
class TableToolFrame : public juce::Component,
                       public juce::ChangeListener
{
public:
    /** The highest the buttons stand in the frame. */
    static constexpr int minimumButtonY = 36;

    /** The buttons trigger the commands "remove selected" and "creates summary report"
        through the manager, which must outlive the frame. */
    explicit TableToolFrame (juce::ApplicationCommandManager& commandManager);
    ~TableToolFrame() override;

    /** Takes the table (the previous one is deleted), listens to it and shows it. */
    void setTable (std::unique_ptr<Table> newTable);
    Table* getTable() const noexcept { return table.get(); }

    /** Asks "Remove entry"/"Remove entries"; "OK" removes the jobs of the rows selected at
        that moment, last first. Shown in the overlay host; nothing without a table. */
    void confirmRemoveSelected();

    juce::Button& getRemoveButton() noexcept { return removeButton; }
    juce::Button& getSummaryButton() noexcept { return summaryButton; }
    int getSelectedCount() const noexcept { return selectedCount; }

    /** The badge's rectangle (empty without a selection). */
    juce::Rectangle<float> getBadgeBounds() const;

    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    juce::Font getBadgeFont() const;

    std::unique_ptr<Table> table;
    sonorell::CustomizedImageButton removeButton{{}};
    sonorell::CustomizedImageButton summaryButton{{}};
    juce::ApplicationCommandManager& commandManager;
    int buttonY = 0;
    int selectedCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableToolFrame)
};
