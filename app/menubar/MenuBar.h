#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sonorell
{
/** The strip of controls at the top of the main window: fixed-size sections laid out from
    the left, vertically centred, with a thin spacer before every section but the first. A
    section whose right edge reaches the bar's right edge is hidden, and so is every one
    after it. Thread: message thread. */
class MenuBar : public juce::Component
{
public:
    /** The base of every section: a component with a fixed size it reports to the bar. */
    class MenuSection : public juce::Component
    {
    public:
        explicit MenuSection (const juce::String& name)
            : sectionName (name)
        {
        }

        virtual float getSectionHeight() const { return sectionHeight; }
        virtual float getSectionWidth() const { return sectionWidth; }
        const juce::String& getSectionName() const noexcept { return sectionName; }

    protected:
        juce::String sectionName;
        float sectionWidth = 0.0f;
        float sectionHeight = 0.0f;
    };

    MenuBar();

    /** Appends the section (after a spacer when the bar is not empty), shows it and lays
        the bar out again. */
    void addSection (std::unique_ptr<MenuSection> section);

    /** The sections in display order, spacers included. */
    const juce::OwnedArray<MenuSection>& getSections() const noexcept { return sections; }

    void resized() override;

    /** A section that changed its own size (its texts became wider or narrower) moves the
        sections after it. */
    void childBoundsChanged (juce::Component* child) override;

private:
    juce::OwnedArray<MenuSection> sections;
    bool layingOut = false;
};

/** The thin vertical line between two sections, 22 x 30. */
class SubSectionSpacer : public MenuBar::MenuSection
{
public:
    SubSectionSpacer();
    void paint (juce::Graphics& g) override;
};
} // namespace sonorell
