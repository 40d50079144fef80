#include "toolkit/components/EditablePopupMenu.h"

#include <string>

namespace quorix
{
namespace
{
    constexpr auto menuMarkup = "Items margin=[3 1 2 1], Actions height=buttonHeight arrange=horizontal { Add, Delete }";
    constexpr auto rowMarkup =
        "Main arrange=horizontal { Label, DeleteButton size=[16 16] justification=centred visibility=collapsed }";

    /** The box's colour for id, else fallback when neither the box nor its look-and-feel sets one. */
    juce::Colour boxColour (juce::ComboBox& box, int colourId, juce::Colour fallback)
    {
        if (box.isColourSpecified (colourId) || box.getLookAndFeel().isColourSpecified (colourId))
            return box.findColour (colourId);
        return fallback;
    }

    juce::String rowName (int index)
    {
        return "Item" + juce::String (index);
    }
} // namespace

//==============================================================================
ButtonDrawableAdapter::ButtonDrawableAdapter (juce::Button& targetButton, DrawFunction function)
    : target (&targetButton)
    , drawFunction (function)
{
}

void ButtonDrawableAdapter::paint (juce::Graphics& g)
{
    auto* methods = dynamic_cast<EditableComboBox::LookAndFeelMethods*> (&getLookAndFeel());
    if (methods == nullptr)
        methods = &defaultMethods;
    (methods->*drawFunction) (g, *target);
}

std::unique_ptr<juce::Drawable> ButtonDrawableAdapter::createCopy() const
{
    return std::make_unique<ButtonDrawableAdapter> (*target, drawFunction);
}

juce::Path ButtonDrawableAdapter::getOutlineAsPath() const
{
    return {};
}

juce::Rectangle<float> ButtonDrawableAdapter::getDrawableBounds() const
{
    if (target->getWidth() > 0 && target->getHeight() > 0)
        return target->getLocalBounds().toFloat();
    return {0.0f, 0.0f, 1.0f, 1.0f};
}

void ButtonDrawableAdapter::parentSizeChanged()
{
    // A raw-image drawable button never sizes its image; the adapter follows the button.
    setBoundsToEnclose (getDrawableBounds());
}

//==============================================================================
EditablePopupMenu::ItemComponent::ItemLabel::ItemLabel (EditablePopupMenu& owner, int itemIndex, bool isDeletable)
    : menu (owner)
    , index (itemIndex)
    , deletable (isDeletable)
{
}

void EditablePopupMenu::ItemComponent::ItemLabel::paint (juce::Graphics& g)
{
    auto& box = menu.getComboBox();
    const auto text = box.getItemText (index);
    const auto selected = box.getSelectedItemIndex() == index;
    auto* row = getParentComponent();
    const auto hovered = row != nullptr && row->isMouseOver (true);

    auto font = getLookAndFeel().getComboBoxFont (box).withHeight (14.0f);
    if (selected)
        font = font.boldened();
    g.setFont (font);

    if (deletable && menu.getMode() == 2)
    {
        const auto normal = box.findColour (juce::PopupMenu::textColourId);
        g.setColour (hovered ? boxColour (box, EditableComboBox::deleteItemTextColourId, juce::Colours::red) : normal);
        if (hovered)
        {
            // Struck through: the item goes when its button is clicked.
            const auto textWidth = font.getStringWidthFloat (text);
            const auto centreX = (float)(getWidth() / 2);
            const auto y = (float)(getHeight() / 2) + (font.getHeight() - font.getAscent()) / 2.0f;
            g.drawLine (centreX - textWidth / 2.0f, y, centreX + textWidth / 2.0f, y, 1.0f);
        }
    }
    else
    {
        g.fillAll (menu.getMode() == 0 && hovered ? box.findColour (juce::PopupMenu::highlightedBackgroundColourId)
                                                  : juce::Colours::transparentBlack);
        g.setColour (box.findColour (selected ? juce::PopupMenu::highlightedTextColourId
                                              : juce::PopupMenu::textColourId));
    }

    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

void EditablePopupMenu::ItemComponent::ItemLabel::mouseUp (const juce::MouseEvent&)
{
    if (menu.getMode() == 0)
        menu.exitModalState (index);
}

//==============================================================================
EditablePopupMenu::ItemComponent::ItemComponent (EditablePopupMenu& owner, int itemIndex, bool isDeletable)
    : menu (owner)
    , index (itemIndex)
    , deletable (isDeletable)
    , label (owner, itemIndex, isDeletable)
{
    setRepaintsOnMouseActivity (true);
    label.setRepaintsOnMouseActivity (true);

    root.setComponent (&layoutComponent);
    root.applyMarkup (rowMarkup, {});
    root.findSection ("*/Label")->setComponent (&label);
    root.findSection ("*/DeleteButton")->setComponent (&deleteButton);
    addAndMakeVisible (layoutComponent);

    deleteButton.addListener (this);
    setButtonImages (deleteButton, &EditableComboBox::LookAndFeelMethods::drawItemDeleteButton);
}

EditablePopupMenu::ItemComponent::~ItemComponent()
{
    deleteButton.removeListener (this);
}

void EditablePopupMenu::ItemComponent::updateDeleteButton()
{
    if (auto* section = root.findSection ("*/DeleteButton"))
        section->setVisibility (deletable && menu.getMode() == 2 ? Layout::Visibility::visible
                                                                 : Layout::Visibility::collapsed);
    root.relayout();
}

void EditablePopupMenu::ItemComponent::resized()
{
    layoutComponent.setBounds (getLocalBounds());
}

void EditablePopupMenu::ItemComponent::buttonClicked (juce::Button*)
{
    if (menu.getMode() == 2)
        menu.deleteItem (index);
}

//==============================================================================
EditablePopupMenu::EditablePopupMenu (EditableComboBox& box, juce::ListenerList<EditableComboBox::Listener>& boxListeners)
    : juce::Component ("menu")
    , comboBox (box)
    , listeners (boxListeners)
{
    root.setComponent (&layoutComponent);
    root.applyMarkup (menuMarkup, {{"buttonHeight", std::to_string (buttonHeight)}});

    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (8);
    root.findSection ("*/Items")->setComponent (&viewport);
    viewport.setViewedComponent (&itemsComponent, false);
    itemsRoot.setComponent (&itemsComponent);

    addButton.setClickingTogglesState (true);
    deleteButton.setClickingTogglesState (true);
    root.findSection ("*/Add")->setComponent (&addButton);
    root.findSection ("*/Delete")->setComponent (&deleteButton);

    newItemEditor.addListener (this);
    newItemEditor.setPopupMenuEnabled (false);
    addButton.addListener (this);
    deleteButton.addListener (this);

    addAndMakeVisible (layoutComponent);
    rebuildItems();

    setButtonImages (addButton, &EditableComboBox::LookAndFeelMethods::drawAddButton);
    setButtonImages (deleteButton, &EditableComboBox::LookAndFeelMethods::drawDeleteButton);

    juce::Desktop::getInstance().addFocusChangeListener (this);
}

EditablePopupMenu::~EditablePopupMenu()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    addButton.removeListener (this);
    deleteButton.removeListener (this);
    newItemEditor.removeListener (this);
    itemsRoot.removeAllChildren(); // the rows go before the components they sit in
}

void EditablePopupMenu::setButtonImages (juce::DrawableButton& button, ButtonDrawableAdapter::DrawFunction drawFunction)
{
    const ButtonDrawableAdapter adapter (button, drawFunction);
    button.setImages (&adapter, nullptr, nullptr, &adapter, nullptr, nullptr, nullptr, &adapter);
    button.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
}

int EditablePopupMenu::getStandardItemHeight() const
{
    return comboBox.getHeight() - 2;
}

int EditablePopupMenu::getItemHeight()
{
    const auto standard = getStandardItemHeight();
    int width = 0, height = standard;
    getLookAndFeel().getIdealPopupMenuItemSize ({}, false, standard, width, height);
    return height;
}

int EditablePopupMenu::getIdealHeight (int numItems)
{
    return numItems * getItemHeight() + buttonHeight + 5;
}

EditablePopupMenu::ItemComponent* EditablePopupMenu::getItemComponent (int index)
{
    if (auto* section = itemsRoot.findSectionOrNull ("*/" + rowName (index)))
        return dynamic_cast<ItemComponent*> (section->getComponent());
    return nullptr;
}

void EditablePopupMenu::rebuildItems()
{
    const auto numItems = comboBox.getNumItems();
    itemsComponent.setBounds (0, 0, viewport.getMaximumVisibleWidth(), numItems * getStandardItemHeight());
    itemsRoot.removeAllChildren();

    const auto itemHeight = getItemHeight();
    for (int i = 0; i < numItems; ++i)
    {
        auto* row = itemsRoot.addChild (rowName (i));
        row->setHeight (itemHeight);
        row->setComponent (std::make_unique<ItemComponent> (*this, i, !comboBox.getUndeletableItems().contains (i)));
    }
}

void EditablePopupMenu::paint (juce::Graphics& g)
{
    getLookAndFeel().drawPopupMenuBackground (g, getWidth(), getHeight());
}

bool EditablePopupMenu::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::upKey || key == juce::KeyPress::downKey || key == juce::KeyPress::returnKey)
        return true;

    if (key == juce::KeyPress::escapeKey)
    {
        exitModalState (-1);
        return true;
    }
    return false;
}

void EditablePopupMenu::resized()
{
    // Applying the bounds to the root section lays the tree out even when they did not change.
    root.setBounds (getLocalBounds());

    const auto editorRow = itemsRoot.findSectionOrNull ("*/NewItem") != nullptr ? getStandardItemHeight() : 0;
    itemsComponent.setBounds (0, 0, viewport.getMaximumVisibleWidth(),
                              getItemHeight() * comboBox.getNumItems() + editorRow);
    scrollSelectedRowIntoView();
}

void EditablePopupMenu::scrollSelectedRowIntoView()
{
    const auto selected = comboBox.getSelectedItemIndex();
    if (selected < 0)
        return;

    auto* row = getItemComponent (selected);
    if (row == nullptr)
        return;

    // Scroll just far enough that the whole row shows.
    const auto rowBounds = row->getBounds();
    auto viewY = viewport.getViewPositionY();
    const auto visibleHeight = viewport.getMaximumVisibleHeight();
    if (rowBounds.getBottom() > viewY + visibleHeight)
        viewY = rowBounds.getBottom() - visibleHeight;
    if (rowBounds.getY() < viewY)
        viewY = rowBounds.getY();
    viewport.setViewPosition (0, viewY);
}

void EditablePopupMenu::handleCommandMessage (int commandId)
{
    if (commandId == dismissCommandId)
        exitModalState (-1);
}

void EditablePopupMenu::inputAttemptWhenModal()
{
    const auto screenPosition = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    const auto local = comboBox.getLocalPoint (nullptr, screenPosition);

    // A click on the box closes the menu only after the box has handled it, so that the same
    // click does not open the menu again.
    if (comboBox.reallyContains (local, true))
        postCommandMessage (dismissCommandId);
    else
        exitModalState (-1);
}

void EditablePopupMenu::buttonClicked (juce::Button* button)
{
    if (button == &addButton)
    {
        if (mode == 1)
            finishAdding (newItemEditor.getText().isNotEmpty());
        else if (mode == 2)
        {
            deleteItem (-1);
            startAdding();
        }
        else
            startAdding();
    }
    else if (button == &deleteButton)
    {
        if (mode == 2)
            deleteItem (-1);
        else if (mode == 1)
        {
            finishAdding (false);
            enterDeleteMode();
        }
        else
            enterDeleteMode();
    }
}

void EditablePopupMenu::startAdding()
{
    if (mode == 1)
        return;

    const auto standard = getStandardItemHeight();
    itemsRoot.addChild ("NewItem")->setHeight (standard);
    itemsRoot.findSection ("*/NewItem")->setComponent (&newItemEditor);
    itemsComponent.setSize (itemsComponent.getWidth(), itemsComponent.getHeight() + standard);

    newItemEditor.grabKeyboardFocus();
    viewport.setViewPosition (newItemEditor.getPosition());
    mode = 1;
}

void EditablePopupMenu::finishAdding (bool accept)
{
    if (mode != 1)
        return;

    addButton.setToggleState (false, juce::dontSendNotification);

    if (!accept)
    {
        newItemEditor.setText ({}, true);
        if (auto* section = itemsRoot.findSection ("*/NewItem"))
            section->getParent()->removeChild (section, true, true);
        itemsComponent.setSize (itemsComponent.getWidth(),
                                juce::jmax (0, itemsComponent.getHeight() - getStandardItemHeight()));
        mode = 0;
        return;
    }

    const auto text = newItemEditor.getText();
    if (text.isEmpty())
        return;

    // One above the largest id: the caller may have filled the box with ids of its own.
    int largestId = 0;
    for (int i = 0; i < comboBox.getNumItems(); ++i)
        largestId = juce::jmax (largestId, comboBox.getItemId (i));
    comboBox.addItem (text, largestId + 1);

    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this, &text] (EditableComboBox::Listener& l)
                           { l.itemAdded (comboBox, text); });
    if (checker.shouldBailOut())
        return;

    mode = 0;
    exitModalState (comboBox.getNumItems() - 1);
}

void EditablePopupMenu::updateAllDeleteButtons()
{
    for (auto* section : itemsRoot.getChildren())
        if (auto* row = dynamic_cast<ItemComponent*> (section->getComponent()))
            row->updateDeleteButton();
}

void EditablePopupMenu::enterDeleteMode()
{
    if (mode == 2)
        return;

    mode = 2;
    updateAllDeleteButtons();
}

void EditablePopupMenu::deleteItem (int index)
{
    if (mode != 2)
        return;

    deleteButton.setToggleState (false, juce::dontSendNotification);

    if (index < 0)
    {
        mode = 0;
        updateAllDeleteButtons();
        return;
    }

    const auto selected = comboBox.getSelectedItemIndex();
    juce::StringArray texts;
    for (int i = 0; i < comboBox.getNumItems(); ++i)
        texts.add (comboBox.getItemText (i));

    comboBox.clear (juce::sendNotificationAsync);
    if (index < texts.size())
        texts.remove (index);
    for (int i = 0; i < texts.size(); ++i)
        comboBox.addItem (texts[i], i + 1);

    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this, index] (EditableComboBox::Listener& l)
                           { l.itemDeleted (comboBox, index); });
    if (checker.shouldBailOut())
        return;

    exitModalState (selected == index ? -1 : (selected > index ? selected - 1 : selected));
}

void EditablePopupMenu::textEditorReturnKeyPressed (juce::TextEditor&)
{
    finishAdding (true);
}

void EditablePopupMenu::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    exitModalState (-1);
}

void EditablePopupMenu::globalFocusChanged (juce::Component* focusedComponent)
{
    if (focusedComponent == this || isParentOf (focusedComponent))
        return;

    if (isOnDesktop())
        postCommandMessage (dismissCommandId);
}
} // namespace quorix
