#include "toolkit/values/ValueSyncronizers.h"

namespace quorix
{
ComboboxValueSyncronizer<int>::ComboboxValueSyncronizer (juce::ComboBox& box, SaveAndCancelableValue<int>& valueToUse)
    : ControlValueSyncronizer (box, valueToUse)
{
    value.notifyListeners();
}

void ComboboxValueSyncronizer<int>::comboBoxChanged (juce::ComboBox*)
{
    value.setValue (control.getSelectedItemIndex() + 1, false);
}

void ComboboxValueSyncronizer<int>::valueChanged (SaveAndCancelableValue<int>&)
{
    control.setSelectedItemIndex (value.getValue() - 1, juce::dontSendNotification);
}

ComboboxValueSyncronizer<juce::String>::ComboboxValueSyncronizer (juce::ComboBox& box,
                                                                  SaveAndCancelableValue<juce::String>& valueToUse)
    : ControlValueSyncronizer (box, valueToUse)
{
    value.notifyListeners();
}

void ComboboxValueSyncronizer<juce::String>::comboBoxChanged (juce::ComboBox*)
{
    const auto index = control.getSelectedItemIndex();
    value.setValue (index >= 0 ? control.getItemText (index) : juce::String(), false);
}

void ComboboxValueSyncronizer<juce::String>::valueChanged (SaveAndCancelableValue<juce::String>&)
{
    const auto text = value.getValue();
    int index = 0;
    for (int i = 0; i < control.getNumItems(); ++i)
    {
        if (control.getItemText (i) == text)
        {
            index = i;
            break;
        }
    }
    control.setSelectedId (control.getItemId (index), juce::dontSendNotification);
}

ToogleButtonValueSyncronizer<bool>::ToogleButtonValueSyncronizer (juce::Button& button, SaveAndCancelableValue<bool>& valueToUse)
    : ControlValueSyncronizer (button, valueToUse)
{
    control.setClickingTogglesState (true);
    value.notifyListeners();
}

void ToogleButtonValueSyncronizer<bool>::buttonClicked (juce::Button*)
{
    value.setValue (control.getToggleState(), true);
}

void ToogleButtonValueSyncronizer<bool>::valueChanged (SaveAndCancelableValue<bool>&)
{
    control.setToggleState (value.getValue(), juce::dontSendNotification);
}

ToogleButtonValueSyncronizer<float>::ToogleButtonValueSyncronizer (juce::Button& button, SaveAndCancelableValue<float>& valueToUse)
    : ControlValueSyncronizer (button, valueToUse)
{
    control.setClickingTogglesState (true);
    value.notifyListeners();
}

void ToogleButtonValueSyncronizer<float>::buttonClicked (juce::Button*)
{
    value.setValue (control.getToggleState() ? 1.0f : 0.0f, true);
}

void ToogleButtonValueSyncronizer<float>::valueChanged (SaveAndCancelableValue<float>&)
{
    // Written as "not equal to 0" on purpose: a NaN shows as on.
    const auto on = value.getValue() != 0.0f;
    control.setToggleState (on, juce::dontSendNotification);
}

ComponentEnableSyncronizer::ComponentEnableSyncronizer (juce::Component& componentToUse, SaveAndCancelableValue<bool>& valueToUse)
    : component (componentToUse)
    , value (valueToUse)
{
    component.addComponentListener (this);
    value.addListener (this);
    value.notifyListeners();
}

ComponentEnableSyncronizer::~ComponentEnableSyncronizer()
{
    component.removeComponentListener (this);
    value.removeListener (this);
}

void ComponentEnableSyncronizer::valueChanged (SaveAndCancelableValue<bool>&)
{
    const auto enabled = value.getValue();
    component.setEnabled (enabled);

    if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
    {
        editor->setMouseCursor (enabled ? juce::MouseCursor::IBeamCursor : juce::MouseCursor::NormalCursor);
        editor->setWantsKeyboardFocus (enabled);
        editor->setInterceptsMouseClicks (enabled, enabled);
    }
}

void ComponentEnableSyncronizer::valueBeingDeleted (SaveAndCancelableValue<bool>&)
{
    delete this;
}

void ComponentEnableSyncronizer::componentBeingDeleted (juce::Component&)
{
    delete this;
}

TextEditorValueSyncronizer::TextEditorValueSyncronizer (juce::TextEditor& editor, SaveAndCancelableValue<juce::String>& valueToUse)
    : ControlValueSyncronizer (editor, valueToUse)
{
    value.notifyListeners();
}

void TextEditorValueSyncronizer::textEditorTextChanged (juce::TextEditor&)
{
    value.setValue (control.getText(), true);
}

void TextEditorValueSyncronizer::valueChanged (SaveAndCancelableValue<juce::String>&)
{
    // The text-change message comes back here and finds the value equal.
    control.setText (value.getValue(), true);
}
} // namespace quorix
