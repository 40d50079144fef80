#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
namespace Components
{
    /** The toolkit's toggle button: every click flips its toggle state, and a plain paint
        function chosen at construction paints it. Everything a paint function needs besides
        the state travels on the button: the captions, the font, the corner radius and the
        shadow width as component properties (ComponentPropertyIds), the colours as the
        colour ids below, with on and off variants (see findStateColour). Message thread. */
    class ToggleButton : public juce::Button
    {
    public:
        /** Paints the whole button; reads everything through the button. */
        using PaintFunction = void (*) (juce::Graphics&, juce::Button&);

        enum ColourIds
        {
            textColourId = 0x200000,
            backgroundColourId = 0x200001,
            outlineColourId = 0x200002,
            shadowColourId = 0x200003,
            textColourOnId = 0x200100,
            backgroundColourOnId = 0x200101,
            outlineColourOnId = 0x200102,
            outlineOverColourOnId = 0x200103,
            shadowColourOnId = 0x200104,
            textColourOffId = 0x200105,
            backgroundColourOffId = 0x200106,
            outlineColourOffId = 0x200107,
            outlineOverColourOffId = 0x200108,
            shadowColourOffId = 0x200109,
            verticalThumbColourId = 0x200201,
            verticalThumbColourOffId = 0x200202,
            horizontalThumbColourId = 0x200301,
            horizontalThumbColourOffId = 0x200302
        };

        /** The elements a paint function colours. */
        enum class Element
        {
            text,
            background,
            outline,
            outlineOver,
            shadow,
            verticalThumb,
            horizontalThumb
        };

        /** Named after onText, off, clicking toggles the state; stores both captions as the
            text properties. paintFunction must not be null. */
        ToggleButton (PaintFunction paintFunction, juce::String onText, juce::String offText);
        ~ToggleButton() override;

        /** Replaces the caption properties (no repaint, the name stays). */
        void setTexts (const juce::String& onText, const juce::String& offText);

        /** The colour ids looked up, in order, for an element in a state: on: the on id,
            then the base id; off: the off id, the on id, the base id. The hover outline
            chains its list with the outline's; thumbs have an on id and an off id only. */
        static juce::Array<int> getColourIds (Element element, bool isOn);

    protected:
        /** Calls the paint function; the hover and down flags are not passed on. */
        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;

    private:
        PaintFunction paintFunction;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleButton)
    };
} // namespace Components

/** The colour of the first id in ids that the component or its look-and-feel (its own, a
    parent's, else the default) specifies; a component colour wins over the look-and-feel's
    for the same id, an earlier id over a later one. fallback when none is specified or the
    component no longer exists. Message thread. */
juce::Colour findFirstSpecifiedColour (juce::WeakReference<juce::Component> component, const juce::Array<int>& ids,
                                       juce::Colour fallback);

/** The colour of element for button's current toggle state (ToggleButton::getColourIds,
    findFirstSpecifiedColour), at half brightness (hue, saturation and alpha kept) when the
    button or a parent is disabled. Message thread. */
juce::Colour findStateColour (juce::Button& button, Components::ToggleButton::Element element, juce::Colour fallback);
} // namespace quorix
