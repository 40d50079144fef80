#pragma once

#include "toolkit/components/EditableComboBox.h"
#include "toolkit/look/DrawHelperLookAndFeel.h"

#include <memory>

namespace quorix
{
/** Draws one combo box and its open menu as a single shape.

    The closed box is the toolkit's box with an arrow and a separator line. While the menu
    is open, the box's edge facing the menu is straight and the menu's background is an open
    rounded shape continuing the box. Menu items are centred text, the ticked item bold. The
    text label lets every click through to the box. The look serves the one box it is given
    (menu colours are looked up on it); install it on that box. Message thread only. */
class ComboBoxLookAndFeel : public DrawHelperLookAndFeel
{
public:
    /** comboBox (not owned; may be null, then the look's own colours are used) must outlive
        the look or be cleared with it. edgeFlags are juce::Button::ConnectedEdgeFlags. Sets
        the look's juce::PopupMenu::backgroundColourId to transparent black. */
    ComboBoxLookAndFeel (const DrawHelpers& drawHelpersToCopy, juce::ComboBox* comboBox, int edgeFlags,
                         juce::BorderSize<int> labelBorder);
    ~ComboBoxLookAndFeel() override;

    /** The font getComboBoxFont returns from now on, whatever the box's height. */
    void setComboBoxFont (const juce::Font& font);

    /** Where the open menu lies: 0 no menu open (no modal component, or the topmost one is not
        named "menu"), 1 below the box (its centre lower than the box's), 2 above. */
    int getPopupMenuPosition() const;

    /** An open rounded shape whose side facing the box runs one pixel beyond the window,
        filled with the box's juce::PopupMenu::backgroundColourId and outlined highlighted. */
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    /** Centred text, bold when ticked, on the highlight colour when highlighted. Separators,
        shortcuts, icons and sub-menu arrows are not drawn. */
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    /** Height standardMenuItemHeight, width twice that (the box sets the menu's width). */
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    /** The box, straight on its connected edges and on the edge facing an open menu, with an
        arrow (up while the menu lies below) and a separator line left of the arrow. */
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    /** The font set with setComboBoxFont, else a plain font of 0.8 times the box's height. */
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    /** A new, empty label that lets every click through; the caller owns it. */
    juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
    /** Label at (0, 1, width - arrow width, height - 1) with the arrow width
        min (width, 0.8 (height - 1)), the box's font, the look's label text colour and the
        label border. */
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

protected:
    /** The colour of id on the served box, else the look's own. */
    juce::Colour findBoxColour (int colourId) const;

    juce::ComboBox* getComboBox() const noexcept { return comboBox; }

private:
    juce::ComboBox* comboBox;
    int edgeFlags;
    juce::BorderSize<int> labelBorder;
    std::unique_ptr<juce::Font> fontOverride;
};

/** The combo box look for an EditableComboBox: also draws the popup's "add" and "delete"
    buttons and each row's delete button, a flat thumb-only vertical scroll bar and a flat
    text editor background. Message thread only. */
class EditableComboBoxLookAndFeel : public ComboBoxLookAndFeel, public EditableComboBox::LookAndFeelMethods
{
public:
    /** As ComboBoxLookAndFeel. Also gives the look default colours for the editable combo box
        ids (add 0xff0000ff, delete and delete-item text 0xffff0000); colours set on the box win. */
    EditableComboBoxLookAndFeel (const DrawHelpers& drawHelpersToCopy, juce::ComboBox* comboBox, int edgeFlags,
                                 juce::BorderSize<int> labelBorder);
    ~EditableComboBoxLookAndFeel() override;

    /** A vertical bar draws only its thumb, 2 pixels in from each side, brighter under the
        mouse; a horizontal bar draws nothing. */
    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollBar, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    /** Fills the editor with the current style's background. */
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    /** Draws nothing. */
    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    void drawAddButton (juce::Graphics& g, juce::Button& button) override;
    void drawDeleteButton (juce::Graphics& g, juce::Button& button) override;
    void drawItemDeleteButton (juce::Graphics& g, juce::Button& button) override;

    /** One action button: kind 0 add (a plus), 1 delete, 2 a row's delete button (minus).
        Active (filled with the box's add or delete colour, white minus) while toggled on, for
        kind 2 while the row is under the mouse. Corners facing a menu below the box are
        rounded for kinds 0 and 1. */
    void drawPopupActionButton (juce::Graphics& g, juce::Button& button, int kind);
};
} // namespace quorix
