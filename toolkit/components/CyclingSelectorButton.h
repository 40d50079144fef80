#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** A text button that shows one of a list of texts and moves to the next one, wrapping
    round, on every click (a unit selector, for instance). Looks like a juce::TextButton.
    Message thread. */
class CyclingSelectorButton : public juce::TextButton
{
public:
    /** Hears selection changes. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The selected option has changed (the button shows it already). */
        virtual void selectedOptionChanged (CyclingSelectorButton* button) = 0;
    };

    /** No options: empty text, clicks do nothing. */
    CyclingSelectorButton();
    ~CyclingSelectorButton() override;

    /** Appends an option; the first one added is selected and shown at once (listeners told). */
    void addOption (const juce::String& optionText);

    /** Selects and shows an option; nothing for an invalid index or the current one. */
    void setSelectedIndex (int index);

    /** Selects the first option equal to text (case-sensitive); other texts change nothing. */
    void setSelectedText (const juce::String& optionText);

    int getSelectedIndex() const noexcept { return selectedIndex; }

    /** The selected option, empty without options. */
    juce::String getSelectedText() const;

    /** 16 plus the widest option's width (whole pixels) in the look-and-feel's text-button
        font at the button's height; 16 without options. */
    int getIdealWidth();

    /** Adds a listener; null and duplicates are ignored. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    using juce::Button::addListener;
    using juce::Button::removeListener;

private:
    class ButtonClickedListener : public juce::Button::Listener
    {
    public:
        explicit ButtonClickedListener (CyclingSelectorButton* ownerToUse)
            : owner (ownerToUse)
        {
        }

        void buttonClicked (juce::Button*) override;

    private:
        CyclingSelectorButton* owner;
    };

    juce::StringArray options;
    int selectedIndex = 0;
    ButtonClickedListener clickListener{this};
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CyclingSelectorButton)
};
} // namespace quorix
