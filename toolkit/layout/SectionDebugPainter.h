#pragma once

#include "toolkit/layout/Section.h"

namespace quorix::Layout
{
/** Development aid laid over a section's component: outlines every visible section of the
    subtree in its own colour, draws the section under the mouse 3 pixels thick and shows its
    path, bounds and size limits in a text box at the mouse. The green dot at the top left
    switches the overlay on and off. Repaints every 100 ms while the component exists.
    Thread: message thread. */
class SectionDebugPainter : public juce::Component, public juce::Timer, public juce::DeletedAtShutdown
{
public:
    /** Becomes a child of the section's component (when it has one), on top of its siblings. */
    SectionDebugPainter (Section& section, bool on);
    ~SectionDebugPainter() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** Paints as paint does, with the mouse at mousePosition (painter coordinates). */
    void paintForMouse (juce::Graphics& g, juce::Point<int> mousePosition);

    /** The last section in pre-order that is effectively visible and whose outline contains
        mousePosition (painter coordinates); null when there is none. */
    Section* findHoveredSection (juce::Point<int> mousePosition) const;

    /** The two lines of the text box for a section: its path, then its bounds and size
        limits ("x, y, width, height | min ... | max ...", 999999 written "~"). */
    static juce::StringArray describeSection (const Section& section);

    juce::Button& getOnOffButton() noexcept { return onOffButton; }

private:
    juce::Array<Section*> collectSubtree() const;
    juce::Rectangle<int> outlineOf (const Section& s) const;

    Section* section;
    juce::WeakReference<juce::Component> sectionComponent;
    juce::ShapeButton onOffButton{"onOff", juce::Colour (0xff008000), juce::Colour (0xff008000), juce::Colour (0xff008000)};
    juce::HashMap<Section*, juce::Colour> colours;

    JUCE_DECLARE_NON_COPYABLE (SectionDebugPainter)
};
} // namespace quorix::Layout
