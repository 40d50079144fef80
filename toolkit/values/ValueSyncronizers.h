#pragma once

#include "toolkit/values/SaveAndCancelableValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
namespace detail
{
    /** What every control synchroniser shares: it listens to the control (through the
        control's own listener interface and as a component) and to the value, and deletes
        itself when either goes. Derived classes call value.notifyListeners() at the end of
        their constructor, so that every control bound to the value shows it. */
    template <typename Control, typename ControlListener, typename T>
    class ControlValueSyncronizer : public ControlListener,
                                    public SaveAndCancelableValue<T>::Listener,
                                    public juce::ComponentListener
    {
    public:
        /** Stops listening to whatever is still there. */
        ~ControlValueSyncronizer() override
        {
            if (!controlBeingDeleted)
                control.removeListener (this);
            control.removeComponentListener (this);
            value.removeListener (this);
        }

        /** The value goes: so does the synchroniser. */
        void valueBeingDeleted (SaveAndCancelableValue<T>&) override { delete this; }

        /** The control goes: so does the synchroniser. */
        void componentBeingDeleted (juce::Component&) override
        {
            // The control's own listener list went with its derived part already.
            controlBeingDeleted = true;
            delete this;
        }

    protected:
        ControlValueSyncronizer (Control& controlToUse, SaveAndCancelableValue<T>& valueToUse)
            : control (controlToUse)
            , value (valueToUse)
        {
            control.addListener (this);
            control.addComponentListener (this);
            value.addListener (this);
        }

        Control& control;
        SaveAndCancelableValue<T>& value;

    private:
        bool controlBeingDeleted = false;

        JUCE_DECLARE_NON_COPYABLE (ControlValueSyncronizer)
    };
} // namespace detail

/** Keeps a combo box and an edit copy in step. Create it with new; it deletes itself when
    the box or the value is deleted. Message thread only. */
template <typename T>
class ComboboxValueSyncronizer;

/** The value is the 1-based position of the selected item (0: nothing selected), not an
    item id. A pick stores the position without telling the value's listeners; a value
    change selects item value − 1 (nothing for 0 or a position past the end) silently. */
template <>
class ComboboxValueSyncronizer<int> : public detail::ControlValueSyncronizer<juce::ComboBox, juce::ComboBox::Listener, int>
{
public:
    /** Binds box to value and makes every control bound to value show it. */
    ComboboxValueSyncronizer (juce::ComboBox& box, SaveAndCancelableValue<int>& value);

    void comboBoxChanged (juce::ComboBox*) override;
    void valueChanged (SaveAndCancelableValue<int>&) override;
};

/** The value is the text of the selected item. A pick stores the text (empty for nothing
    selected) without telling the value's listeners; a value change silently selects the
    first item with exactly that text, or the first item when none has it (the value stays
    as it is). */
template <>
class ComboboxValueSyncronizer<juce::String> : public detail::ControlValueSyncronizer<juce::ComboBox, juce::ComboBox::Listener, juce::String>
{
public:
    /** Binds box to value and makes every control bound to value show it. */
    ComboboxValueSyncronizer (juce::ComboBox& box, SaveAndCancelableValue<juce::String>& value);

    void comboBoxChanged (juce::ComboBox*) override;
    void valueChanged (SaveAndCancelableValue<juce::String>&) override;
};

/** Keeps a button's toggle state and an edit copy in step. The button is made to toggle
    when clicked; a click stores its state and tells the value's listeners; a value change
    sets the state without any notification. Create it with new; it deletes itself when the
    button or the value is deleted. Message thread only. */
template <typename T>
class ToogleButtonValueSyncronizer;

/** The value is the toggle state. */
template <>
class ToogleButtonValueSyncronizer<bool> : public detail::ControlValueSyncronizer<juce::Button, juce::Button::Listener, bool>
{
public:
    ToogleButtonValueSyncronizer (juce::Button& button, SaveAndCancelableValue<bool>& value);

    void buttonClicked (juce::Button*) override;
    void valueChanged (SaveAndCancelableValue<bool>&) override;
};

/** The value is 1.0 for on and 0.0 for off; any value that is not 0.0 (NaN too) shows on. */
template <>
class ToogleButtonValueSyncronizer<float> : public detail::ControlValueSyncronizer<juce::Button, juce::Button::Listener, float>
{
public:
    ToogleButtonValueSyncronizer (juce::Button& button, SaveAndCancelableValue<float>& value);

    void buttonClicked (juce::Button*) override;
    void valueChanged (SaveAndCancelableValue<float>&) override;
};

/** Enables a component exactly while a bool edit copy is true. A juce::TextEditor also
    gets the text cursor, the keyboard focus and mouse clicks (its own and its children's)
    only while enabled. Create it with new; it deletes itself when the component or the
    value is deleted. Message thread only. */
class ComponentEnableSyncronizer : public SaveAndCancelableValue<bool>::Listener, public juce::ComponentListener
{
public:
    ComponentEnableSyncronizer (juce::Component& component, SaveAndCancelableValue<bool>& value);
    ~ComponentEnableSyncronizer() override;

    void valueChanged (SaveAndCancelableValue<bool>&) override;
    void valueBeingDeleted (SaveAndCancelableValue<bool>&) override;
    void componentBeingDeleted (juce::Component&) override;

private:
    juce::Component& component;
    SaveAndCancelableValue<bool>& value;

    JUCE_DECLARE_NON_COPYABLE (ComponentEnableSyncronizer)
};

/** Keeps a text editor and a text edit copy in step: every edit stores the whole text and
    tells the value's listeners; a value change sets the editor's text. Return, Escape and
    focus loss change nothing. Create it with new; it deletes itself when the editor or
    the value is deleted. Message thread only. */
class TextEditorValueSyncronizer : public detail::ControlValueSyncronizer<juce::TextEditor, juce::TextEditor::Listener, juce::String>
{
public:
    TextEditorValueSyncronizer (juce::TextEditor& editor, SaveAndCancelableValue<juce::String>& value);

    void textEditorTextChanged (juce::TextEditor&) override;
    void valueChanged (SaveAndCancelableValue<juce::String>&) override;
};
} // namespace quorix
