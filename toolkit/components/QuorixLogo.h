#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quorix
{
/** The maker's logo, built from the embedded SVG document, with the picture mark
    ("bubbles") and the word mark ("quorix") recoloured in the solid colours of the two
    fills. Returns null when the document does not parse. Message thread only. */
std::unique_ptr<juce::Drawable> createLogoDrawable (juce::FillType bubblesFill, juce::FillType wordMarkFill);

/** A component that shows the logo scaled to its size, proportions kept and centred.
    Message thread only. */
class QuorixLogo : public juce::Component
{
public:
    /** Builds the logo drawable with createLogoDrawable and shows it as a child. */
    QuorixLogo (juce::FillType bubblesFill, juce::FillType wordMarkFill);

    ~QuorixLogo() override;

    /** The height that keeps the logo's proportions at width (0 without a drawable). */
    float getHeightForWidth (float width) const;

    /** The logo drawable, or null when it could not be built. */
    juce::Drawable* getDrawable() const noexcept { return drawable.get(); }

    /** Fits the drawable into the whole component; a component of width or height 0 leaves it alone. */
    void resized() override;

private:
    std::unique_ptr<juce::Drawable> drawable;
};
} // namespace quorix
