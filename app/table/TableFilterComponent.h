#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TableModel;

/** A search box with a round clear button that hands its text to the model's row filter.
    Escape or the clear button hides it and empties the filter; showing it loads the
    model's filter text. Thread: message thread. */
class TableFilterComponent : public juce::Component,
                             public juce::TextEditor::Listener
{
public:
    explicit TableFilterComponent (TableModel& model);
    ~TableFilterComponent() override;

    juce::TextEditor& getEditor() noexcept { return editor; }
    juce::Component& getClearButton() noexcept { return clearButton; }

    void mouseDown (const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    /** The round clear button; its presses reach the filter component. */
    class CircualCancleButton : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
    };

private:
    void clearAndHide();

    juce::WeakReference<TableModel> model;
    juce::TextEditor editor;
    CircualCancleButton clearButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableFilterComponent)
};
