#pragma once

#include "toolkit/values/SaveAndCancelableValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace sonorell
{
/** A numeric field with two triangle buttons at its right that step the number up and
    down. The signed kind shows numbers such as -23.00; the non-negative kind shows a
    leading "±" (±1.00) and never steps below 0. Typing is filtered to what can become a
    number of the kind. Thread: message thread. */
class IncrementValueEditor : public juce::Component, private juce::Label::Listener, private juce::Button::Listener
{
public:
    /** Hears about every number the editor shows or the user finishes typing. */
    class IncrementValueEditorListener
    {
    public:
        virtual ~IncrementValueEditorListener() = default;
        virtual void editorValueChanged (IncrementValueEditor& editor) = 0;
    };

    /** A small triangle button: direction 0 up, 1 right, 2 down, 3 left (any other draws
        nothing). */
    class TriangleButton : public juce::Button
    {
    public:
        explicit TriangleButton (int direction);
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        juce::Path triangle;
        int border = 3;
        int direction;
    };

    /** The look of the field while it is typed in: light text on the panel fill, no outline. */
    class LookAndFeel : public juce::LookAndFeel_V2
    {
    public:
        LookAndFeel();
        void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
        void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    };

    /** @param nonNegative  the kind: true shows "±" and stops at 0
        @param step         what one click of a button adds or subtracts */
    IncrementValueEditor (bool nonNegative, float step);
    ~IncrementValueEditor() override;

    /** The number shown (a leading "±" of the non-negative kind skipped); text that is no
        number reads as 0. */
    float getValue() const;

    /** Shows value with two decimals ("±" first for the non-negative kind), sets the text
        with notification, then tells every listener, whatever notification says. */
    void setValue (float value, juce::NotificationType notification);

    /** Adds listener once; null is ignored. */
    void addListener (IncrementValueEditorListener* listener);
    void removeListener (IncrementValueEditorListener* listener);

    juce::Label& getLabel() noexcept { return valueLabel; }
    TriangleButton& getUpButton() noexcept { return upButton; }
    TriangleButton& getDownButton() noexcept { return downButton; }

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    void labelTextChanged (juce::Label* label) override;
    void editorShown (juce::Label* label, juce::TextEditor& editor) override;
    void editorHidden (juce::Label* label, juce::TextEditor& editor) override;
    void buttonClicked (juce::Button* button) override;

    int maxCharacters = 7;
    float step;
    bool nonNegative;
    juce::Rectangle<int> buttonColumn;
    juce::Label valueLabel;
    std::unique_ptr<LookAndFeel> editorLookAndFeel;
    TriangleButton upButton{0};
    TriangleButton downButton{2};
    juce::ListenerList<IncrementValueEditorListener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IncrementValueEditor)
};

/** Turns a number the user produced into the number to use. */
class ValueConstrainer
{
public:
    virtual ~ValueConstrainer() = default;
    virtual float constrain (float value) = 0;
};

/** Clamps to [minimum, maximum]; a value that compares false both ways (NaN) passes. */
class LimitConstrainer : public ValueConstrainer
{
public:
    LimitConstrainer (float minimum, float maximum);
    float constrain (float value) override;

private:
    float minimum, maximum;
};

/** Binds an editor to a float edit value both ways, passing every number the user
    produces through its constrainer. It owns itself: create it with new; it deletes itself
    when the editor or the value is deleted. Thread: message thread. */
class IncrementValueEditorValueSyncronizer : public IncrementValueEditor::IncrementValueEditorListener,
                                             public quorix::SaveAndCancelableValue<float>::Listener,
                                             public juce::ComponentListener
{
public:
    /** Listens to both and shows the value in the editor at once. */
    IncrementValueEditorValueSyncronizer (IncrementValueEditor* editor, quorix::SaveAndCancelableValue<float>* value,
                                          std::unique_ptr<ValueConstrainer> constrainer);
    ~IncrementValueEditorValueSyncronizer() override;

    void editorValueChanged (IncrementValueEditor& editor) override;
    void valueChanged (quorix::SaveAndCancelableValue<float>& value) override;
    void valueBeingDeleted (quorix::SaveAndCancelableValue<float>& value) override;
    void componentBeingDeleted (juce::Component& component) override;

private:
    IncrementValueEditor* editor;
    quorix::SaveAndCancelableValue<float>* value;
    std::unique_ptr<ValueConstrainer> constrainer;

    JUCE_DECLARE_NON_COPYABLE (IncrementValueEditorValueSyncronizer)
};
} // namespace sonorell
