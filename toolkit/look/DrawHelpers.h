#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>

namespace quorix
{
/** Draws the toolkit's flat, shaded boxes (buttons, text fields, combo boxes, slider bars)
    from a stack of style configurations.

    A box is a rounded rectangle filled with a background colour, shaded by linear gradients
    along its inner top, left and right edges, and outlined in a colour that tells its state.
    Edge flags are those of juce::Button::ConnectedEdgeFlags (1 left, 2 right, 4 top,
    8 bottom): a connected edge is straight and gets no gradient. The top entry of the stack
    is the current configuration; the stack is never empty. Message thread only. */
class DrawHelpers
{
public:
    /** Colours and dimensions of a box in one enablement state. */
    struct Style
    {
        juce::Colour background;         ///< fill of the box
        juce::Colour topShade;           ///< start of the top (and bottom) edge gradient
        juce::Colour sideShade;          ///< start of the left and right edge gradients
        juce::Colour outline;            ///< outline in the normal state
        juce::Colour outlineHighlighted; ///< outline while the mouse is over it
        juce::Colour outlineOn;          ///< outline while on (toggled, active)
        float cornerRadius = 0.0f;       ///< pixels, both axes
        float shadeDepth = 0.0f;         ///< pixels over which an edge gradient fades out
        float outlineThickness = 1.0f;   ///< stroke width in pixels
    };

    /** The styles for an enabled and a disabled box. */
    struct Configuration
    {
        Style enabled;
        Style disabled;
    };

    /** Pushes a copy of the current configuration for its lifetime and pops it again. */
    class ScopedConfiguration
    {
    public:
        explicit ScopedConfiguration (DrawHelpers& helpersToUse);
        virtual ~ScopedConfiguration();

        /** The current (pushed) configuration, to change for this scope. */
        Configuration& getConfiguration();

    private:
        DrawHelpers* helpers;

        JUCE_DECLARE_NON_COPYABLE (ScopedConfiguration)
    };

    /** The toolkit's standard look: a transparent box with dark shades, outlines 0xff666666,
        0xffa5a5a5 (highlighted) and 0xfff1f1f1 (on), corner radius 4, shade depth 5; the
        disabled style is a default-constructed one. */
    static Configuration getStandardConfiguration();

    /** A stack holding a copy of configuration as its only entry. */
    explicit DrawHelpers (const Configuration& configuration);

    /** Pushes a copy of the current configuration. */
    void pushConfiguration();

    /** Removes the current configuration unless it is the only one. */
    void popConfiguration();

    /** The current configuration; changes to it change the current one in place. */
    Configuration& getConfiguration();
    const Configuration& getConfiguration() const;

    /** A copy of the current configuration's enabled or disabled style. */
    Style getStyle (bool isEnabled) const;

    /** outlineOn when on, else outlineHighlighted when highlighted, else outline. */
    juce::Colour getOutlineColour (bool isOn, bool isHighlighted, bool isEnabled) const;

    /** A rounded rectangle over area with square corners on the connected edges. */
    juce::Path createBoxPath (const juce::Rectangle<float>& area, int edgeFlags, bool isEnabled) const;

    /** Fills path with the style's background. */
    void fillBackground (juce::Graphics& g, const juce::Path& path, bool isEnabled) const;

    /** The top, left and right edge gradients, each filling path. */
    void drawShading (juce::Graphics& g, const juce::Path& path, bool isEnabled) const;

    /** One edge gradient; edge is a juce::Justification flag: 1 left, 2 right, 8 top,
        16 bottom. Any other value gives a gradient of zero length at (0, 0). */
    void drawEdgeShade (juce::Graphics& g, const juce::Path& path, int edge, bool isEnabled) const;

    /** Strokes path, scaled half a pixel inside its bounds, in the outline colour of the state. */
    void drawOutline (juce::Graphics& g, bool isOn, bool isHighlighted, bool isEnabled, juce::Path path);

    /** The whole box over area: fill, the gradients of the unconnected edges, outline. */
    void drawBox (juce::Graphics& g, const juce::Rectangle<float>& area, bool isOn, bool isHighlighted,
                  bool isEnabled, int edgeFlags);

    /** drawBox of an enabled box. */
    void drawBox (juce::Graphics& g, const juce::Rectangle<float>& area, bool isOn, bool isHighlighted,
                  int edgeFlags);

    /** Number of entries on the stack (at least 1). */
    size_t getStackSize() const noexcept { return stack.size(); }

private:
    const Style& selectStyle (bool isEnabled) const;

    std::deque<Configuration> stack;
};
} // namespace quorix
