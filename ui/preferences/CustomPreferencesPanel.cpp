#include "ui/preferences/CustomPreferencesPanel.h"

#include "ui/InterfaceConstants.h"
#include "ui/dialogs/Dialog.h"
#include "ui/dialogs/OverlayHost.h"
#include "ui/look/SonorellLookAndFeel.h"
#include "ui/preferences/FileReportPage.h"
#include "ui/preferences/GeneralPage.h"
#include "ui/preferences/ProcessingPage.h"

namespace sonorell
{
namespace
{
    constexpr int panelWidth = 600;
    constexpr int panelHeight = 450;
    constexpr int stripHeight = 40;
    constexpr int buttonBoxWidth = 315;
    constexpr int buttonWidth = 100;
    constexpr int tabHeaderHeight = 60;
    constexpr int fadeMs = 30;

    /** The product's name split before its first capital after the first character. */
    std::pair<juce::String, juce::String> splitProductName (const juce::String& name)
    {
        for (int i = 1; i < name.length(); ++i)
            if (juce::CharacterFunctions::isUpperCase (name[i]))
                return {name.substring (0, i), name.substring (i)};
        return {name, {}};
    }
} // namespace

//==============================================================================
CustomPreferencesPanel::SaveAndCancelableComponent::SaveAndCancelableComponent (const juce::String& name)
    : juce::Component (name)
{
}

CustomPreferencesPanel::SaveAndCancelableComponent::~SaveAndCancelableComponent() = default;

void CustomPreferencesPanel::SaveAndCancelableComponent::addSaveAndCancelable (quorix::SaveAndCancelable* child)
{
    const juce::ScopedLock lock (childrenLock);
    children.add (child);
}

void CustomPreferencesPanel::SaveAndCancelableComponent::removeSaveAndCancelable (quorix::SaveAndCancelable* child)
{
    const juce::ScopedLock lock (childrenLock);
    for (int i = children.size(); --i >= 0;)
        if (children.getUnchecked (i) == child)
            children.remove (i);
}

void CustomPreferencesPanel::SaveAndCancelableComponent::save()
{
    for (auto* child : children)
        child->save();
}

void CustomPreferencesPanel::SaveAndCancelableComponent::revertSave()
{
    for (auto* child : children)
        child->revertSave();
}

void CustomPreferencesPanel::SaveAndCancelableComponent::cancel()
{
    for (auto* child : children)
        child->cancel();
}

bool CustomPreferencesPanel::SaveAndCancelableComponent::hasChanged() const
{
    auto changed = false;
    for (auto* child : children)
        changed = child->hasChanged() || changed;
    return changed;
}

std::optional<juce::String> CustomPreferencesPanel::SaveAndCancelableComponent::validate()
{
    return std::nullopt;
}

//==============================================================================
CustomPreferencesPanel::TabbedComponent::TabbedComponent()
    : SaveAndCancelableComponent ("TabbedComponent")
{
}

CustomPreferencesPanel::TabbedComponent::~TabbedComponent()
{
    animator.cancelAllAnimations (false);
    tabButtons.clear();
    pages.clear (true);
}

CustomPreferencesPanel::SaveAndCancelableComponent*
CustomPreferencesPanel::TabbedComponent::addPage (const juce::String& tabName, std::unique_ptr<SaveAndCancelableComponent> page)
{
    if (page == nullptr)
        return nullptr;

    auto* added = pages.add (page.release());
    added->setName (tabName);
    addChildComponent (added);

    auto* button = tabButtons.add (new juce::TextButton (tabName));
    button->addListener (this);
    addAndMakeVisible (button);

    addSaveAndCancelable (added);

    if (tabButtons.size() == 1)
        showPage (tabName);

    return added;
}

void CustomPreferencesPanel::TabbedComponent::showPage (const juce::String& name)
{
    for (int i = 0; i < pages.size(); ++i)
    {
        auto* page = pages.getUnchecked (i);
        const auto matches = page->getName().equalsIgnoreCase (name);

        if (matches)
        {
            if (currentPage != nullptr)
            {
                if (currentPage->isShowing())
                    animator.animateComponent (currentPage, currentPage->getBounds(), 0.0f, fadeMs, true, 1.0, 1.0);
                currentPage->setVisible (false);
            }

            currentPage = page;
            page->setBounds (0, tabHeaderHeight, getWidth(), juce::jmax (0, getHeight() - tabHeaderHeight));

            if (getWidth() > 0 && getHeight() > 0 && !(page->isVisible() && page->getAlpha() == 1.0f))
            {
                page->setAlpha (0.0f);
                page->setVisible (true);
                animator.animateComponent (page, page->getBounds(), 1.0f, fadeMs, false, 1.0, 1.0);
            }
        }

        page->setVisible (matches);
        if (auto* button = tabButtons[i])
            button->setToggleState (matches, juce::dontSendNotification);
    }
}

std::optional<juce::String> CustomPreferencesPanel::TabbedComponent::validate()
{
    juce::StringArray messages;
    for (auto* page : pages)
        if (auto message = page->validate())
            messages.add (*message);

    if (messages.isEmpty())
        return std::nullopt;
    return messages.joinIntoString ("\n");
}

void CustomPreferencesPanel::TabbedComponent::paint (juce::Graphics& g)
{
    const auto header = juce::jmin (getHeight(), tabHeaderHeight);
    g.setColour (juce::Colour (SharedColours::pageFrame));
    g.fillRect (0, 0, getWidth(), header);
    g.setColour (juce::Colour (SharedColours::panel));
    g.fillRect (0, header, getWidth(), getHeight() - header);
}

void CustomPreferencesPanel::TabbedComponent::resized()
{
    if (pages.isEmpty())
        return;

    const auto width = getWidth(), height = getHeight();
    const auto header = juce::jmin (height, tabHeaderHeight);
    const auto slot = width / pages.size();

    auto x = 0, remaining = width;
    for (auto* button : tabButtons)
    {
        const auto look = findSonorellLookAndFeel (button);
        const auto buttonHeight = look != nullptr ? look->getButtonHeight (*button) : 21;
        const auto buttonWidthInSlot = slot - 25;
        const auto room = juce::jmin (remaining, slot);
        button->setBounds (x + (room - buttonWidthInSlot) / 2, (header - buttonHeight) / 2, buttonWidthInSlot, buttonHeight);
        x += room;
        remaining -= room;
    }

    if (currentPage != nullptr)
        currentPage->setBounds (0, header, width, height - header);
}

void CustomPreferencesPanel::TabbedComponent::buttonClicked (juce::Button* button)
{
    showPage (button->getName());
}

//==============================================================================
CustomPreferencesPanel::CustomPreferencesPanel (OverlayHost& hostToUse)
    : host (hostToUse)
{
    cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    for (auto* button : {&cancelButton, &applyButton, &okButton})
        button->addListener (this);

    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    const auto [firstPart, rest] = splitProductName (productName);
    titleText.setLineSpacing (0.0f);
    titleText.setJustification (juce::Justification::centred);
    titleText.setWordWrap (juce::AttributedString::byWord);
    titleText.append (firstPart, TextStyles::thin19Dimmed.getFont(), juce::Colour (TextStyles::thin19Dimmed.colour));
    titleText.append (rest, TextStyles::medium19Dimmed.getFont(), juce::Colour (TextStyles::medium19Dimmed.colour));
    titleText.append (" Preferences", TextStyles::medium19Bright.getFont(), juce::Colour (TextStyles::medium19Bright.colour));
    const auto titleWidth = std::ceil (TextStyles::medium19Bright.getFont().getStringWidthFloat (titleText.getText()));
    titleLayout.createLayout (titleText, titleWidth, 10000000.0f);

    for (auto* child : std::initializer_list<juce::Component*>{&cancelButton, &applyButton, &okButton, &tabs})
        addAndMakeVisible (child);

    auto* core = host.getCore();
    tabs.addPage ("General", std::make_unique<GeneralPage> (core));
    tabs.addPage ("Scan & Normalize", std::make_unique<ProcessingPage> (core));
    tabs.addPage ("Files & Reports", std::make_unique<FileReportPage> (core));

    applyButton.setEnabled (tabs.hasChanged());

    setSize (panelWidth, panelHeight);
    resized();
    startTimer (100);
}

CustomPreferencesPanel::~CustomPreferencesPanel()
{
    stopTimer();
}

juce::Rectangle<int> CustomPreferencesPanel::getBoundsInHost (juce::Rectangle<int> hostArea)
{
    return {hostArea.getWidth() / 2 - panelWidth / 2, hostArea.getHeight() / 2 - panelHeight / 2, panelWidth, panelHeight};
}

void CustomPreferencesPanel::paint (juce::Graphics& g)
{
    const juce::Rectangle<int> box (getWidth() / 2 - panelWidth / 2, getHeight() / 2 - panelHeight / 2, panelWidth, panelHeight);

    if (auto* look = findSonorellLookAndFeel (this))
    {
        g.setColour (juce::Colour (SharedColours::preferencesBackground));
        g.fillPath (look->getPanelPath (box.toFloat()));
        look->drawPanelEdge (g, box);
    }

    titleLayout.draw (g, box.withHeight (stripHeight).toFloat());
}

void CustomPreferencesPanel::resized()
{
    const auto width = getWidth(), height = getHeight();
    const auto title = juce::jmin (height, stripHeight);
    const auto strip = juce::jmin (height - title, stripHeight);

    auto* look = findSonorellLookAndFeel (this);
    if (look == nullptr)
        return;

    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.flexWrap = juce::FlexBox::Wrap::noWrap;
    row.alignContent = juce::FlexBox::AlignContent::stretch;
    row.alignItems = juce::FlexBox::AlignItems::stretch;
    row.justifyContent = juce::FlexBox::JustifyContent::spaceBetween;
    for (auto* button : {&okButton, &applyButton, &cancelButton})
        row.items.add (juce::FlexItem (*button).withWidth ((float)buttonWidth).withHeight ((float)look->getButtonHeight (*button)));
    row.performLayout (juce::Rectangle<int> ((width - buttonBoxWidth) / 2, height - strip + (strip - stripHeight) / 2, buttonBoxWidth, stripHeight));

    tabs.setBounds (0, title, width, height - title - strip);
}

void CustomPreferencesPanel::buttonClicked (juce::Button* button)
{
    if (button == &cancelButton)
    {
        tabs.cancel();
        close();
        return;
    }

    if (button != &applyButton && button != &okButton)
        return;

    if (!validatePages())
        return;

    tabs.save();

    if (button == &okButton)
        close();
}

void CustomPreferencesPanel::timerCallback()
{
    applyButton.setEnabled (tabs.hasChanged());
    resized();
}

bool CustomPreferencesPanel::validatePages()
{
    juce::StringArray messages;
    for (auto* page : tabs.getPages())
        if (auto message = page->validate())
            messages.add (*message);

    if (messages.isEmpty())
        return true;

    host.showOverlay (createMessageDialog ({DialogMessage::warning, "Edit setting", messages.joinIntoString ("\n")}));
    return false;
}

void CustomPreferencesPanel::close()
{
    // Emptying the slot deletes this panel: nothing may touch it afterwards.
    host.setPreferencesPanel (nullptr);
}
} // namespace sonorell
