#include "app/menubar/MenuBar.h"

namespace sonorell
{
MenuBar::MenuBar()
{
    setWantsKeyboardFocus (false);
}

void MenuBar::addSection (std::unique_ptr<MenuSection> section)
{
    if (section == nullptr)
        return;

    if (!sections.isEmpty())
        addAndMakeVisible (sections.add (new SubSectionSpacer()));

    addAndMakeVisible (sections.add (section.release()));
    resized();
}

void MenuBar::resized()
{
    // Placing a section reports its bounds back through childBoundsChanged.
    const juce::ScopedValueSetter<bool> placing (layingOut, true);
    int x = 0;

    for (auto* section : sections)
    {
        const int w = (int)section->getSectionWidth();
        const int h = (int)section->getSectionHeight();
        section->setBounds (x, (int)std::floor ((getHeight() - h) / 2.0), w, h);
        x += w;
        section->setVisible (x < getWidth());
    }
}

void MenuBar::childBoundsChanged (juce::Component*)
{
    if (!layingOut)
        resized();
}

SubSectionSpacer::SubSectionSpacer()
    : MenuSection ("Spacer")
{
    sectionWidth = 22.0f;
    sectionHeight = 30.0f;
}

void SubSectionSpacer::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x999c9c9c));
    if (getHeight() > 0)
        g.fillRect (getWidth() / 2, 0, 1, getHeight());
}
} // namespace sonorell
