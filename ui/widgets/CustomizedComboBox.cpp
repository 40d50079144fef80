#include "ui/widgets/CustomizedComboBox.h"

#include "ui/InterfaceConstants.h"
#include "ui/look/SonorellLookAndFeel.h"

namespace sonorell
{
namespace
{
    constexpr int standardItemHeight = 40;
    constexpr int itemTextIndent = 20;
    constexpr juce::uint32 hoverColour = 0xff808080;

    class SeparatorComp : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override
        {
            if (auto* look = findSonorellLookAndFeel (this))
                look->drawPopupMenuItem (g, getLocalBounds(), true, isEnabled(), false, false, false, {}, {}, nullptr,
                                         nullptr);
        }
    };

    class HeadlineComp : public juce::Component
    {
    public:
        explicit HeadlineComp (const juce::String& headline)
            : text (headline)
        {
        }

        void paint (juce::Graphics& g) override
        {
            if (auto* look = findSonorellLookAndFeel (this))
                look->drawPopupMenuSectionHeader (g, getLocalBounds(), text);
        }

        juce::String text;
    };
} // namespace

CustomComboBoxMenu::CustomComboBoxMenu (juce::ComboBox& ownerBox, juce::ModalComponentManager::Callback* callback)
    : resultCallback (callback)
    , owner (ownerBox)
{
    setInterceptsMouseClicks (true, true);
    setOpaque (false);
    addMouseListener (this, true);
}

CustomComboBoxMenu::~CustomComboBoxMenu()
{
    removeMouseListener (this);
}

void CustomComboBoxMenu::addItem (const juce::String& text, int itemId, bool isTicked, bool isEnabled)
{
    auto* label = new juce::Label ({}, text);
    items.add (label);
    label->setComponentID (juce::String (itemId));
    label->setJustificationType (juce::Justification::centredLeft);
    label->setColour (juce::Label::textColourId,
                      juce::Colour (isEnabled ? SharedColours::lightTextColour : SharedColours::dimmedTextColour));

    auto font = getLookAndFeel().getComboBoxFont (owner);
    label->setFont (isTicked ? font.boldened() : font);
    label->setEnabled (isEnabled);
    addAndMakeVisible (label);

    if (isTicked)
        result = itemId;
}

void CustomComboBoxMenu::addSeparator()
{
    addAndMakeVisible (items.add (new SeparatorComp()));
}

void CustomComboBoxMenu::addSectionHeading (const juce::String& text)
{
    addAndMakeVisible (items.add (new HeadlineComp (text)));
}

int CustomComboBoxMenu::getItemHeight (juce::Component& item) const
{
    int width = 0, height = 0;
    if (auto* label = dynamic_cast<juce::Label*> (&item))
        getLookAndFeel().getIdealPopupMenuItemSize (label->getText(), false, standardItemHeight, width, height);
    else
        getLookAndFeel().getIdealPopupMenuItemSize ({}, true, standardItemHeight, width, height);
    return height;
}

int CustomComboBoxMenu::getTotalItemHeight() const
{
    int total = 0;
    for (auto* item : items)
        total += getItemHeight (*item);
    return total;
}

int CustomComboBoxMenu::showMenu()
{
    const auto screenPosition = owner.getScreenPosition();
    if (getParentComponent() == nullptr)
        addToDesktop (0);

    setBounds (screenPosition.x, screenPosition.y, owner.getWidth(),
               juce::jmax (0, owner.getHeight() + extraHeight + getTotalItemHeight()));
    setVisible (true);
    toFront (true);
    setAlwaysOnTop (true);
    enterModalState (true, resultCallback.release(), false);
    return runModalLoop();
}

void CustomComboBoxMenu::resized()
{
    auto y = owner.getHeight();
    auto left = juce::jmax (0, getHeight() - owner.getHeight());
    for (auto* item : items)
    {
        const auto height = juce::jmin (getItemHeight (*item), left);
        item->setBounds (0, y, getWidth(), height);
        y += height;
        left -= height;

        if (auto* label = dynamic_cast<juce::Label*> (item))
        {
            auto border = label->getBorderSize();
            border.setLeft (itemTextIndent);
            label->setBorderSize (border);
        }
    }
}

void CustomComboBoxMenu::paint (juce::Graphics& g)
{
    if (auto* look = findSonorellLookAndFeel (this))
        look->drawComboBoxPopup (g, getWidth(), getHeight(), owner);

    if (hoverCentreY != 0)
    {
        g.setColour (juce::Colour (hoverColour));
        const auto half = (int)std::floor ((double)hoverHeight / 2.0);
        g.fillRect (1, hoverCentreY - half, getWidth() - 2, hoverHeight);
    }
}

void CustomComboBoxMenu::mouseEnter (const juce::MouseEvent& event)
{
    auto* label = dynamic_cast<juce::Label*> (event.eventComponent);
    if (label == nullptr || event.eventComponent == this || !items.contains (label))
        return;

    hoverHeight = label->getHeight();
    hoverCentreY = label->getY() + label->getHeight() / 2;
    repaint();
}

void CustomComboBoxMenu::mouseExit (const juce::MouseEvent& event)
{
    if (event.eventComponent == this)
        return;

    hoverCentreY = 0;
    repaint();
}

void CustomComboBoxMenu::mouseUp (const juce::MouseEvent& event)
{
    auto* label = dynamic_cast<juce::Label*> (event.eventComponent);
    const auto isItem = label != nullptr && items.contains (label);

    // The menu's own area, a separator or a heading: closed as by a click outside.
    if (!isItem)
    {
        close();
        return;
    }

    if (!label->isEnabled())
        return;

    result = label->getComponentID().getIntValue();
    setVisible (false);
    owner.setSelectedId (result, juce::sendNotificationAsync);
    exitModalState (result);
}

void CustomComboBoxMenu::inputAttemptWhenModal()
{
    close();
}

void CustomComboBoxMenu::close()
{
    setVisible (false);
    exitModalState (result);
}

//==============================================================================
CustomizedComboBox::CustomizedComboBox (const juce::String& name)
    : juce::ComboBox (name)
{
    setEditableText (false);
}

void CustomizedComboBox::showPopup()
{
    if (popupShowing)
        return;

    const juce::ScopedValueSetter<bool> showing (popupShowing, true);

    juce::Component::SafePointer<CustomizedComboBox> box (this);
    auto* callback = juce::ModalCallbackFunction::create ([box] (int chosen)
                                                          {
        if (box == nullptr)
            return;
        box->hidePopup();
        if (chosen != 0)
            box->setSelectedId (chosen, juce::sendNotificationAsync); });

    CustomComboBoxMenu menu (*this, callback);
    const auto selected = getSelectedId();
    for (juce::PopupMenu::MenuItemIterator it (*getRootMenu(), false); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            menu.addSeparator();
        else if (item.isSectionHeader)
            menu.addSectionHeading (item.text);
        else
            menu.addItem (item.text, item.itemID, item.itemID == selected, item.isEnabled);
    }

    menu.showMenu();
}
} // namespace sonorell
