#pragma once

#include "core/DialogMessage.h"
#include "ui/dialogs/OverlayContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace sonorell
{
/** A message or question shown over the main content: an icon of the message's kind, a
    title, the message text, an optional custom component and a row of buttons. A message
    taller than the room the dialog is given (a list of files longer than the window) is
    shown left-aligned in a scrolling view between the title and the buttons, so that the
    buttons stay inside the dialog. Title and message are shown with their control
    characters escaped, their own line feeds kept (ControlCharacters::escapeControls). Each button
    carries its return value as its component ID (decimal text); a click reports that value
    to onResult and then closes the overlay. The product look-and-feel draws the panel, the
    icon and the title; under another look-and-feel only the shadow is drawn.

    Callers that need a further dialog from a result callback post it with
    juce::MessageManager::callAsync. Thread: message thread. */
class Dialog : public OverlayContainer::Content, public juce::Button::Listener
{
public:
    /** Called with the clicked button's return value and the dialog, before it closes. */
    using ResultCallback = std::function<void (int result, Dialog& dialog)>;

    /** A dialog named "Dialog" of the message's kind, whose title is the message's title in
        Roboto Light 18 (0xfff1f1f1), centred at the top, and whose message (when not empty)
        is centred in Roboto Light 15 (0xffcdcdcd). No size is set. */
    explicit Dialog (const DialogMessage& message, ResultCallback onResult = {});

    ~Dialog() override;

    /** Appends a button with text and returnValue to the row; the dialog keeps it. */
    juce::TextButton* addButton (const juce::String& text, int returnValue);

    /** Replaces the custom component (the old one is deleted) and shows component below the
        text at the size of bounds; the dialog takes its required bounds. */
    void setCustomComponent (std::unique_ptr<juce::Component> component, juce::Rectangle<int> bounds);

    /** The custom component, or null. */
    juce::Component* getCustomComponent() const noexcept { return customComponent.get(); }

    /** The size the title, the message, the icon, the custom component and the buttons
        need, at (-20, -10). */
    juce::Rectangle<int> getRequiredBounds();

    /** An estimate of the text area: title and message laid out in the title font at a
        width of 200, plus 4 each way; at least 80 high when there is a message. */
    juce::Rectangle<int> getTextBounds() const;

    /** The icon kind: 0 information, 1 warning, 2 error, 3 plain (no icon), 4 input. */
    int getKind() const noexcept { return kind; }

    /** A copy of the title text as it is drawn. */
    juce::AttributedString getTitleText() const { return titleText; }

    /** The message text as it is drawn (empty without a message). */
    const juce::AttributedString& getMessageText() const noexcept { return messageText; }

    /** The scrolling view that shows the message while it is taller than its room, else
        null (the message is then drawn by paint()). */
    juce::Viewport* getMessageScroller() const noexcept
    {
        return messageScroller != nullptr && messageScroller->isVisible() ? messageScroller.get() : nullptr;
    }

    /** The smallest return value of the buttons; -1 without buttons. */
    int getLowestReturnValue() const;

    /** The first button whose return value is 1, or null. */
    juce::TextButton* getConfirmButton() const;

    /** The buttons in the order they were added. */
    const juce::OwnedArray<juce::TextButton>& getButtons() const noexcept { return buttons; }

    /** The current size, at least 450 x 150. A dialog without a custom component grows
        further by the height its message needs beyond the room between the title and the
        button row. */
    juce::Rectangle<int> getPreferredBounds() override;

    /** Gives the keyboard focus to the button with the lowest return value. */
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Reports the button's return value to onResult, then closes the overlay unless the
        callback deleted the dialog. */
    void buttonClicked (juce::Button* button) override;

protected:
    /** The return value a button carries (0 for a text that is no number). */
    static int getReturnValue (const juce::Button& button);

    /** The look-and-feel's button height for the first button, or 21. */
    int getButtonHeight();

private:
    /** How much taller than height the message needs the dialog to be at width x height. */
    int getMessageOverflow (int width, int height);

    /** Shows the message in the scrolling view, between the title and the button row at
        rowTop, when it is taller than that room; hides the view otherwise. */
    void placeMessageScroller (int innerWidth, int rowTop);

    ResultCallback onResult;
    juce::AttributedString titleText;
    juce::AttributedString messageText;
    juce::TextLayout messageLayout;
    juce::OwnedArray<juce::TextButton> buttons;
    std::unique_ptr<juce::Viewport> messageScroller; // made when the message first overflows
    juce::Rectangle<int> customBounds;
    int kind = DialogMessage::information;
    std::unique_ptr<juce::Component> customComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dialog)
};

/** A dialog of message with one button, the translated "OK" (return value 1), and no
    result callback. No size is set: it is shown at 450 x 150 unless its text needs more. */
std::unique_ptr<Dialog> createMessageDialog (const DialogMessage& message);

/** A dialog of message with the buttons confirmText (1) and cancelText (0); a click on the
    first runs onConfirm, on the second onCancel, each when set. */
std::unique_ptr<Dialog> createConfirmationDialog (const DialogMessage& message, std::function<void()> onConfirm,
                                                  std::function<void()> onCancel, const juce::String& confirmText,
                                                  const juce::String& cancelText);
} // namespace sonorell
