#include "toolkit/layout/SectionDebugPainter.h"

#include <cmath>

namespace quorix::Layout
{
namespace
{
    juce::String sizeText (int size) { return size == unlimitedSize ? juce::String ("~") : juce::String (size); }

    juce::String rectangleText (const juce::Rectangle<int>& r)
    {
        return juce::String (r.getX()) + ", " + juce::String (r.getY()) + ", " + sizeText (r.getWidth()) + ", " + sizeText (r.getHeight());
    }

    void collect (Section& s, juce::Array<Section*>& out)
    {
        out.add (&s);
        for (auto* child : s.getChildren())
            collect (*child, out);
    }
} // namespace

SectionDebugPainter::SectionDebugPainter (Section& sectionToShow, bool on)
    : section (&sectionToShow)
{
    juce::Path dot;
    dot.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    onOffButton.setShape (dot, false, true, true);
    onOffButton.setClickingTogglesState (true);
    onOffButton.setToggleState (on, juce::dontSendNotification);
    onOffButton.setBounds (0, 0, 10, 10);
    addAndMakeVisible (onOffButton);

    if (auto* c = section->getComponent())
    {
        sectionComponent = c;
        setVisible (true);
        c->addChildComponent (this, -1);
        setAlwaysOnTop (true);
    }

    setInterceptsMouseClicks (false, true);
    startTimer (100);
}

SectionDebugPainter::~SectionDebugPainter()
{
    stopTimer();
}

void SectionDebugPainter::timerCallback()
{
    if (auto* c = sectionComponent.get())
    {
        setBounds (0, 0, c->getWidth(), c->getHeight());
        repaint();
    }
    else
    {
        stopTimer();
    }
}

void SectionDebugPainter::paint (juce::Graphics& g)
{
    if (!onOffButton.getToggleState())
        return; // switched off: only the dot (a child) shows

    paintForMouse (g, juce::Desktop::getMousePosition() - getScreenPosition());
}

juce::Array<Section*> SectionDebugPainter::collectSubtree() const
{
    juce::Array<Section*> all;
    collect (*section, all);
    return all;
}

juce::Rectangle<int> SectionDebugPainter::outlineOf (const Section& s) const
{
    return s.getBoundsWithRequiredSize() - section->getBoundsWithRequiredSize().getPosition();
}

Section* SectionDebugPainter::findHoveredSection (juce::Point<int> mousePosition) const
{
    Section* hovered = nullptr;
    for (auto* s : collectSubtree())
        if (s->isEffectivelyVisible() && outlineOf (*s).contains (mousePosition))
            hovered = s;
    return hovered;
}

juce::StringArray SectionDebugPainter::describeSection (const Section& s)
{
    const auto limits = s.getSizeConstraints();
    juce::StringArray lines;
    lines.add (s.getPath());
    lines.add (rectangleText (s.getBoundsWithRequiredSize()) + " | min " + rectangleText (limits.getMinimumSize()) + " | max " + rectangleText (limits.getMaximumSize()));
    return lines;
}

void SectionDebugPainter::paintForMouse (juce::Graphics& g, juce::Point<int> mousePosition)
{
    if (!onOffButton.getToggleState())
        return;

    const auto all = collectSubtree();
    juce::Random random (juce::Time::currentTimeMillis());

    for (auto* s : all)
    {
        if (colours.contains (s))
            continue;
        const auto saturation = 0.5f + 0.5f * random.nextFloat();
        const auto hue = random.nextFloat();
        colours.set (s, juce::Colour (hue, saturation, 1.0f, (juce::uint8)255));
    }

    Section* hovered = nullptr;
    for (auto* s : all)
    {
        if (!s->isEffectivelyVisible())
            continue;

        const auto outline = outlineOf (*s);
        const auto isHovered = outline.contains (mousePosition);
        if (isHovered)
            hovered = s;

        g.setColour (colours[s]);
        g.drawRect (outline, isHovered ? 3 : 1);
    }

    if (hovered == nullptr)
        return;

    const auto lines = describeSection (*hovered);
    const auto font = g.getCurrentFont();
    auto boxWidth = 0;
    for (auto& line : lines)
        boxWidth = juce::jmax (boxWidth, (int)std::ceil (font.getStringWidthFloat (line)));
    const auto boxHeight = (int)std::ceil ((float)lines.size() * font.getHeight());

    const auto box = juce::Rectangle<int> (mousePosition.x, mousePosition.y - boxHeight, boxWidth, boxHeight)
                         .constrainedWithin (getLocalBounds());

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x80));
    g.fillRect (box);
    g.setColour (juce::Colours::white);
    g.drawMultiLineText (lines.joinIntoString ("\n") + "\n", box.getX(), box.getY() + (int)font.getAscent(), getWidth(), juce::Justification::left);
}
} // namespace quorix::Layout
