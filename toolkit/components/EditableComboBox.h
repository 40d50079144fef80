#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quorix
{
class EditablePopupMenu;

/** A combo box whose drop-down list lets the user add and delete items as well as pick one.

    The list is an EditablePopupMenu, built from a posted message (never inside the click
    that asked for it) and shown as a modal desktop window directly below the box, as wide
    as the box. Its modal result selects an item by index, or leaves the selection alone
    when negative. The box holds at most one popup request at a time: showPopup does
    nothing while a request is queued or a popup is open.

    Colours of the family are looked up on the box (a colour set on the box wins over its
    look-and-feel's). Thread: message thread only. Not copyable. */
class EditableComboBox : public juce::ComboBox
{
public:
    /** Colour ids of the editable combo box family. */
    enum ColourIds
    {
        deleteItemTextColourId = 0x0fedcba0, ///< text of a deletable item under the mouse in delete mode
        addButtonColourId = 0x0fedcba1,      ///< fill of the active "add" button
        deleteButtonColourId = 0x0fedcba2    ///< fill of the active "delete" and item delete buttons
    };

    /** Told about the popup and about items the user added or deleted. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A popup is about to be built. */
        virtual void popupWillShow (EditableComboBox& box) = 0;

        /** The user added an item with this text; it is already in the box (as its last item). */
        virtual void itemAdded (EditableComboBox& box, const juce::String& text) = 0;

        /** The user deleted the item that was at index; the box has already been refilled
            without it, with ids 1..n. A caller that keeps positions of its own (such as the
            undeletable items) shifts them here. */
        virtual void itemDeleted (EditableComboBox& box, int index) = 0;
    };

    /** How the popup's buttons are drawn. The popup calls these on its look-and-feel when the
        look-and-feel implements this interface, else these default bodies. Each draws over the
        button's local bounds. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** Fills the button with 0xff0000ff while its toggle state is on, else 0xff808080. */
        virtual void drawAddButton (juce::Graphics& g, juce::Button& button);

        /** Fills the button with 0xffff0000 while its toggle state is on, else 0xff808080. */
        virtual void drawDeleteButton (juce::Graphics& g, juce::Button& button);

        /** Fills the button with 0xffff0000. */
        virtual void drawItemDeleteButton (juce::Graphics& g, juce::Button& button);
    };

    /** An empty box: popup height 100, no undeletable items, no listeners, no popup. */
    EditableComboBox();

    /** Deletes an open popup first (its result is then ignored). */
    ~EditableComboBox() override;

    /** Total height in pixels of box plus popup; negative: tall enough for every item.
        Applies to the next popup. */
    void setPopupHeight (int newHeight) noexcept { popupHeight = newHeight; }
    int getPopupHeight() const noexcept { return popupHeight; }

    /** Item positions (0-based) whose rows offer no delete button; applies to the next popup.
        A deletion does not shift them. */
    juce::Array<int>& getUndeletableItems() noexcept { return undeletableItems; }
    void setUndeletableItems (const juce::Array<int>& items) { undeletableItems = items; }

    /** A null listener or one already registered is ignored. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Posts a request that builds and shows the popup when it arrives. Does nothing while a
        request is queued or a popup is open. JUCE calls this when the box is clicked. */
    void showPopup() override;

    /** The open popup, or null. */
    EditablePopupMenu* getPopup() const noexcept { return popup.get(); }

private:
    class ShowPopupMessage;

    void buildPopup();
    static void popupMenuFinished (int result, EditableComboBox* box, int popupSerial);

    int popupHeight = 100;
    juce::Array<int> undeletableItems;
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<EditablePopupMenu> popup;
    bool popupRequested = false;
    int popupSerial = 0; // tells the modal callback of an old popup from the current one

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableComboBox)
};
} // namespace quorix
