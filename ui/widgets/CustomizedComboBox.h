#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace sonorell
{
/** The list of a CustomizedComboBox: a borderless desktop window over the box that extends
    below it, drawn with the product look-and-feel. A mouse-up on an enabled item selects
    it; any other click closes the list and keeps the selection. Thread: message thread. */
class CustomComboBoxMenu : public juce::Component
{
public:
    /** A list for owner; callback (may be null) is owned until the list is shown, then by
        JUCE's modal-component manager. */
    CustomComboBoxMenu (juce::ComboBox& owner, juce::ModalComponentManager::Callback* callback);
    ~CustomComboBoxMenu() override;

    /** Appends an item label in the box's font (bold when ticked; the ticked item is the
        default result), 0xffcdcdcd when enabled, 0xff9c9c9c when not. */
    virtual void addItem (const juce::String& text, int itemId, bool isTicked, bool isEnabled);
    virtual void addSeparator();
    virtual void addSectionHeading (const juce::String& text);

    /** Puts the list over the box (as a desktop window when it has no parent), runs it
        modally and returns the chosen item id (the ticked one when nothing was chosen). */
    int showMenu();

    /** The height of the items: 22 per item, 12 per separator or heading with the product
        look-and-feel. */
    int getTotalItemHeight() const;

    /** The item components, top to bottom. */
    const juce::OwnedArray<juce::Component>& getItems() const noexcept { return items; }

    /** The highlighted band's centre (0: none) and height. */
    int getHoverCentreY() const noexcept { return hoverCentreY; }
    int getHoverHeight() const noexcept { return hoverHeight; }

    /** The id the list answers now. */
    int getResult() const noexcept { return result; }

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void inputAttemptWhenModal() override;

private:
    int getItemHeight (juce::Component& item) const;

    /** Hides the list and ends its modal state with result. */
    void close();

    std::unique_ptr<juce::ModalComponentManager::Callback> resultCallback;
    juce::ComboBox& owner;
    juce::OwnedArray<juce::Component> items;
    int hoverCentreY = 0;
    int hoverHeight = 0;
    int extraHeight = 6;
    int result = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomComboBoxMenu)
};

/** A juce::ComboBox whose list opens as a CustomComboBoxMenu. Thread: message thread. */
class CustomizedComboBox : public juce::ComboBox
{
public:
    explicit CustomizedComboBox (const juce::String& componentName);

    /** Builds the list from the box's items and runs it modally; returns when it closes.
        A call while the list is open does nothing. */
    void showPopup() override;

    /** True while the list is open. */
    bool isPopupShowing() const noexcept { return popupShowing; }

private:
    bool popupShowing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomizedComboBox)
};
} // namespace sonorell
