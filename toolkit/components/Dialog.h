#pragma once

#include "toolkit/components/Panel.h"

#include <memory>

namespace quorix
{
/** What a dialog tells: it chooses the icon (from the look-and-feel's getDialogIcon). */
using DialogKind = int;

/** The dialog kinds. */
namespace DialogKinds
{
    constexpr DialogKind information = 0;
    constexpr DialogKind warning = 1;
    constexpr DialogKind error = 2;
    constexpr DialogKind plain = 3; ///< no icon
    constexpr DialogKind key = 4;
} // namespace DialogKinds

/** The toolkit's message box: a modal panel with an icon by kind, a title, a message and a
    row of buttons, each of which ends the dialog with its own result (its component ID).

    Drawn through a qrxLookAndFeel (its owner's, else the default one); with any other
    look-and-feel it draws its frame, message and buttons but no icon and no title.
    The button with the lowest result takes the keyboard focus when the dialog is shown.
    Message thread only. */
class Dialog : public Panel, public juce::Button::Listener
{
public:
    /** A modal dialog (not closed by outside clicks) sized to its title and message.
        @param kind           a DialogKinds value
        @param modalCallback  called with the result when the dialog is dismissed (see Panel); may be null
        @param owner          the component the dialog is shown in, or null for a desktop window */
    Dialog (const juce::String& title, const juce::String& message, DialogKind kind,
            juce::ModalComponentManager::Callback* modalCallback, juce::Component* owner);

    ~Dialog() override;

    /** The size that fits the title and message (at least 200 wide), or the custom
        component, with the margins: x −20, y −10. */
    juce::Rectangle<int> getPreferredBounds();

    /** Appends a button that ends the dialog with returnValue; the dialog owns it.
        Call resized() (or show the dialog) to lay the row out again. */
    juce::TextButton* addButton (const juce::String& text, int returnValue);

    /** The first button that ends the dialog with returnValue, or null. */
    juce::TextButton* getButton (int returnValue);

    /** The buttons, in the order they were added. */
    const juce::OwnedArray<juce::TextButton>& getButtons() const noexcept { return buttons; }

    /** Replaces the extra component shown under the message (null removes it). A component
        without a width or height gets half the dialog's; the dialog takes its preferred
        bounds again. */
    void setCustomComponent (std::unique_ptr<juce::Component> component);

    /** The extra component, or null. */
    juce::Component* getCustomComponent() const noexcept { return customComponent.get(); }

    DialogKind getKind() const noexcept { return kind; }
    const juce::AttributedString& getTitleText() const noexcept { return titleText; }
    const juce::AttributedString& getMessageText() const noexcept { return messageText; }

    /** The area above the button row (set by resized). */
    juce::Rectangle<int> getContentArea() const noexcept { return contentArea; }

    /** The message laid out at the width of the content area (set by resized). */
    virtual juce::TextLayout& getMessageLayout();

    void paint (juce::Graphics& g) override;

    /** Lays the buttons out in equal slots along the bottom and, on a display, fits the
        height to title and message (never beyond the display's user area). */
    void resized() override;

    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    /** Ends the dialog with the button's result. */
    void buttonClicked (juce::Button* button) override;

private:
    void focusLowestButton();
    float measureTitleHeight (float contentWidth);

    juce::AttributedString titleText;
    juce::AttributedString messageText;
    juce::TextLayout messageLayout;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::Rectangle<int> contentArea;
    DialogKind kind;
    std::unique_ptr<juce::Component> customComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dialog)
};

/** A new dialog with the usual buttons of its kind: 0 and 2 "OK" (result 1); 1 "OK" (1)
    then "Cancel" (0); 3, 4 and any other kind none (only Escape closes those).
    Message thread. */
std::unique_ptr<Dialog> makeMessageDialog (const juce::String& title, const juce::String& message, DialogKind kind,
                                           juce::ModalComponentManager::Callback* modalCallback,
                                           juce::Component* owner);

/** Shows a message dialog (see makeMessageDialog) modally over owner, or on the desktop
    without one, and returns once it is shown: on the message thread at once, from another
    thread after the message thread has shown it. The dialog deletes itself when dismissed;
    its result reaches the caller only through modalCallback (owned by the dialog, may be
    null). Thread: any but one that the message thread is waiting for. */
void showMessageDialog (const juce::String& title, const juce::String& message, DialogKind kind,
                        juce::ModalComponentManager::Callback* modalCallback, juce::Component* owner);
} // namespace quorix
