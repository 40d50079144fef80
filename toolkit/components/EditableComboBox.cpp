#include "toolkit/components/EditableComboBox.h"

#include "toolkit/components/EditablePopupMenu.h"

namespace quorix
{
void EditableComboBox::LookAndFeelMethods::drawAddButton (juce::Graphics& g, juce::Button& button)
{
    g.setColour (juce::Colour (button.getToggleState() ? 0xff0000ffu : 0xff808080u));
    g.fillRect (button.getLocalBounds());
}

void EditableComboBox::LookAndFeelMethods::drawDeleteButton (juce::Graphics& g, juce::Button& button)
{
    g.setColour (juce::Colour (button.getToggleState() ? 0xffff0000u : 0xff808080u));
    g.fillRect (button.getLocalBounds());
}

void EditableComboBox::LookAndFeelMethods::drawItemDeleteButton (juce::Graphics& g, juce::Button& button)
{
    g.setColour (juce::Colour (0xffff0000u));
    g.fillRect (button.getLocalBounds());
}

/** The request to build the popup. It holds the box weakly: a box deleted while the
    message waits is left alone. */
class EditableComboBox::ShowPopupMessage : public juce::CallbackMessage
{
public:
    explicit ShowPopupMessage (EditableComboBox& boxToShow)
        : box (&boxToShow)
    {
    }

    void messageCallback() override
    {
        if (auto* b = box.getComponent())
        {
            b->popupRequested = false;
            b->buildPopup();
        }
    }

private:
    juce::Component::SafePointer<EditableComboBox> box;
};

EditableComboBox::EditableComboBox()
    : juce::ComboBox (juce::String())
{
}

EditableComboBox::~EditableComboBox()
{
    popup.reset(); // its modal callback runs later and finds the box gone
}

void EditableComboBox::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener); // ignores one already registered
}

void EditableComboBox::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void EditableComboBox::showPopup()
{
    if (popup != nullptr || popupRequested)
        return;

    popupRequested = true;
    (new ShowPopupMessage (*this))->post();
}

void EditableComboBox::buildPopup()
{
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this] (Listener& l)
                           { l.popupWillShow (*this); });
    if (checker.shouldBailOut())
        return;

    popup = std::make_unique<EditablePopupMenu> (*this, listeners);
    const auto serial = ++popupSerial;

    popup->setWantsKeyboardFocus (false);
    popup->setMouseClickGrabsKeyboardFocus (false);
    popup->setAlwaysOnTop (true);

    auto& boxLook = getLookAndFeel();
    if (&popup->getLookAndFeel() != &boxLook)
        popup->setLookAndFeel (&boxLook);

    popup->setOpaque (boxLook.findColour (juce::PopupMenu::backgroundColourId).isOpaque());

    const auto height = popupHeight < 0 ? popup->getIdealHeight (getNumItems()) : popupHeight - getHeight();
    const auto screen = getScreenBounds();
    popup->setBounds (screen.getX(), screen.getBottom(), getWidth(), juce::jmax (0, height));

    popup->addToDesktop (boxLook.getMenuWindowFlags() | juce::ComponentPeer::windowIsTemporary);
    popup->setVisible (true);
    popup->enterModalState (false, juce::ModalCallbackFunction::forComponent (popupMenuFinished, this, serial), false);

    popup->toFront (false);
    popup->toFront (true);
    repaint(); // the box's look joins it to the open popup
}

void EditableComboBox::popupMenuFinished (int result, EditableComboBox* box, int serial)
{
    // Only the callback of the popup that is open now acts: an older popup's callback
    // (deleted while modal, which JUCE reports with 0) must not close or select anything.
    if (box == nullptr || box->popup == nullptr || serial != box->popupSerial)
        return;

    box->popup.reset();
    box->hidePopup();
    box->repaint();

    if (result < 0)
        return;

    box->setSelectedId (box->getItemId (result), juce::sendNotificationAsync);
}
} // namespace quorix
