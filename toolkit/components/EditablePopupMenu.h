#pragma once

#include "toolkit/components/EditableComboBox.h"
#include "toolkit/layout/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** A drawable that paints a button through one drawer of EditableComboBox::LookAndFeelMethods:
    the look-and-feel's when it implements the interface, else the default bodies.

    Set as a DrawableButton's image (the button keeps a copy as its child); it takes the
    target button's size and follows it when the button is resized. Message thread only. */
class ButtonDrawableAdapter : public juce::Drawable
{
public:
    using DrawFunction = void (EditableComboBox::LookAndFeelMethods::*) (juce::Graphics&, juce::Button&);

    /** target (not owned) is the button handed to the drawer; it must outlive the adapter. */
    ButtonDrawableAdapter (juce::Button& target, DrawFunction drawFunction);

    void paint (juce::Graphics& g) override;
    std::unique_ptr<juce::Drawable> createCopy() const override;
    /** An empty path. */
    juce::Path getOutlineAsPath() const override;
    /** (0, 0, target width, target height), or (0, 0, 1, 1) while the target has no area. */
    juce::Rectangle<float> getDrawableBounds() const override;
    void parentSizeChanged() override;

private:
    juce::Button* target;
    EditableComboBox::LookAndFeelMethods defaultMethods;
    DrawFunction drawFunction;
};

/** The drop-down list of an EditableComboBox: one row per item in a scrolling list and,
    below it, an "add" and a "delete" button.

    Modes: 0 normal (a row click picks the item), 1 adding (a text editor is the last row;
    Return adds its text), 2 deleting (deletable rows show a delete button). The menu is a
    modal desktop window named "menu"; its modal result is the index the box selects
    afterwards, or -1 to leave the selection alone. A click outside, Escape or a focus
    change to a component outside the menu close it with -1. The box deletes it.
    Thread: message thread only. */
class EditablePopupMenu : public juce::Component,
                          public juce::Button::Listener,
                          public juce::TextEditor::Listener,
                          public juce::FocusChangeListener
{
public:
    /** Posted to the menu itself to close it after the current event. */
    static constexpr int dismissCommandId = 0x0f7a8c6b;

    /** One row of the list: the item's label and its delete button. */
    class ItemComponent : public juce::Component, public juce::Button::Listener
    {
    public:
        /** Shows the item's text; a click in normal mode picks it. */
        class ItemLabel : public juce::Component
        {
        public:
            ItemLabel (EditablePopupMenu& menu, int index, bool deletable);
            void paint (juce::Graphics& g) override;
            void mouseUp (const juce::MouseEvent& e) override;

        private:
            EditablePopupMenu& menu;
            int index;
            bool deletable;
        };

        ItemComponent (EditablePopupMenu& menu, int index, bool deletable);
        ~ItemComponent() override;

        /** Shows the delete button exactly when the row is deletable and the menu deletes. */
        void updateDeleteButton();

        int getIndex() const noexcept { return index; }
        juce::Button& getDeleteButton() noexcept { return deleteButton; }
        ItemLabel& getLabel() noexcept { return label; }

        void resized() override;
        void buttonClicked (juce::Button* button) override;

    private:
        EditablePopupMenu& menu;
        int index;
        bool deletable;
        ItemLabel label;
        juce::DrawableButton deleteButton{"delete", juce::DrawableButton::ImageRaw};
        Layout::Section root{"root"};
        juce::Component layoutComponent;
    };

    /** A menu over the box's items in normal mode, listeners (not owned) told of additions
        and deletions. Both must outlive the menu. */
    EditablePopupMenu (EditableComboBox& comboBox, juce::ListenerList<EditableComboBox::Listener>& listeners);
    ~EditablePopupMenu() override;

    /** The box's height minus 2. */
    int getStandardItemHeight() const;
    /** The look-and-feel's ideal popup item height for the standard item height. */
    int getItemHeight();
    /** numItems rows, the action row and the list's margins, in pixels. */
    int getIdealHeight (int numItems);

    /** Makes one row per item of the box again. */
    void rebuildItems();
    /** Mode 1: adds the editor row and gives it the keyboard focus (nothing in mode 1). */
    void startAdding();
    /** Leaves mode 1. Accepting a non-empty text adds it as the box's last item (id one
        above the largest), tells the listeners and closes with its index; accepting an
        empty text keeps the editor. Not accepting removes the editor row. */
    void finishAdding (bool accept);
    /** Mode 2: deletable rows show their delete buttons (nothing in mode 2). */
    void enterDeleteMode();
    /** In mode 2: -1 (or any negative index) leaves delete mode; an index deletes that item,
        refills the box with ids 1..n, tells the listeners and closes with the selection
        moved to follow the items (-1 when the selected item went). */
    void deleteItem (int index);

    /** 0 normal, 1 adding, 2 deleting. */
    int getMode() const noexcept { return mode; }
    EditableComboBox& getComboBox() noexcept { return comboBox; }
    juce::Button& getAddButton() noexcept { return addButton; }
    juce::Button& getDeleteButton() noexcept { return deleteButton; }
    juce::TextEditor& getNewItemEditor() noexcept { return newItemEditor; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    /** The row of an item, or null. */
    ItemComponent* getItemComponent (int index);

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;
    void inputAttemptWhenModal() override;

    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;

private:
    static void setButtonImages (juce::DrawableButton& button, ButtonDrawableAdapter::DrawFunction drawFunction);
    void scrollSelectedRowIntoView();
    void updateAllDeleteButtons();

    EditableComboBox& comboBox;
    juce::ListenerList<EditableComboBox::Listener>& listeners;
    Layout::Section root{"root"};
    juce::Component layoutComponent;
    Layout::Section itemsRoot{"itemsRoot"};
    juce::Viewport viewport;
    juce::Component itemsComponent;
    juce::DrawableButton addButton{"add", juce::DrawableButton::ImageRaw};
    juce::DrawableButton deleteButton{"delete", juce::DrawableButton::ImageRaw};
    juce::TextEditor newItemEditor;
    int mode = 0;
    int buttonHeight = 21;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditablePopupMenu)
};
} // namespace quorix
