#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** A component that fills itself with one colour, looked up by a colour id.

    The colour comes from the box itself, else from its look-and-feel (never from a
    parent). An id that neither defines paints opaque black. Message thread only. */
class ColoredBox : public juce::Component
{
public:
    /** The toolkit's colour id for the box's fill. */
    static constexpr int backgroundColourId = 0x9000100;

    /** A box filled with the colour of backgroundColourId. */
    ColoredBox();

    /** A box filled with colour, set on the box for backgroundColourId. */
    explicit ColoredBox (juce::Colour colour);

    /** A box filled with the colour of the given id. */
    explicit ColoredBox (int colourIdToUse);

    /** A new unnamed box with the same colour id; bounds, colours and name are not copied. */
    ColoredBox (const ColoredBox& other);

    ColoredBox& operator= (const ColoredBox&) = delete;

    ~ColoredBox() override;

    /** The colour id whose colour fills the box. */
    int getColourId() const noexcept { return colourId; }

    /** Fills the whole clip region with the box's colour. */
    void paint (juce::Graphics& g) override;

private:
    int colourId;
};
} // namespace quorix
