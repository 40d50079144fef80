#include "toolkit/components/CyclingSelectorButton.h"

#include "toolkit/values/ListenerCalls.h"

namespace quorix
{
CyclingSelectorButton::CyclingSelectorButton()
    : juce::TextButton (juce::String(), juce::String())
{
    juce::Button::addListener (&clickListener);
}

CyclingSelectorButton::~CyclingSelectorButton()
{
    listeners.clear();
    juce::Button::removeListener (&clickListener);
}

void CyclingSelectorButton::addOption (const juce::String& optionText)
{
    options.add (optionText);
    if (options.size() == 1)
    {
        selectedIndex = -1;
        setSelectedIndex (0);
    }
}

void CyclingSelectorButton::setSelectedIndex (int index)
{
    if (index < 0 || index >= options.size() || index == selectedIndex)
        return;

    selectedIndex = index;
    setButtonText (options[index]);
    callListenersNewestFirst (listeners, [this] (Listener& l)
                              { l.selectedOptionChanged (this); });
}

void CyclingSelectorButton::setSelectedText (const juce::String& optionText) { setSelectedIndex (options.indexOf (optionText)); }

juce::String CyclingSelectorButton::getSelectedText() const
{
    return options.isEmpty() ? juce::String() : options[selectedIndex];
}

int CyclingSelectorButton::getIdealWidth()
{
    const auto font = getLookAndFeel().getTextButtonFont (*this, getHeight());
    float widest = 0.0f;
    for (const auto& option : options)
        widest = juce::jmax (widest, font.getStringWidthFloat (option));
    return 16 + (int)widest;
}

void CyclingSelectorButton::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void CyclingSelectorButton::removeListener (Listener* listener) { listeners.remove (listener); }

void CyclingSelectorButton::ButtonClickedListener::buttonClicked (juce::Button*)
{
    auto next = owner->selectedIndex + 1;
    if (next >= owner->options.size())
        next = 0;
    owner->setSelectedIndex (next);
}
} // namespace quorix
