#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** JUCE's V4 look with the embedded Roboto family (Thin, Light, Regular, Medium, Bold) as
    its sans-serif typeface. Unlike the toolkit's other looks it does not derive the toolkit
    base look, so everything but the typeface stays V4. Message thread. */
class RobotoTypefaceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Loads the five faces, names "Roboto" the default sans-serif typeface, and installs
        this object as JUCE's default look-and-feel when makeDefault is true (the caller must
        then clear the default before deleting it). */
    explicit RobotoTypefaceLookAndFeel (bool makeDefault);
    ~RobotoTypefaceLookAndFeel() override;

    /** Fonts named "Roboto" or JUCE's default sans-serif placeholder: by the whole style
        name, ignoring case: "thin", "light", "bold", "medium", anything else Regular (so
        "Bold Italic" is Regular). Other families: JUCE's default typeface for the font. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    juce::Typeface::Ptr thin, light, regular, medium, bold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RobotoTypefaceLookAndFeel)
};
} // namespace quorix
