#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** How a text is drawn: typeface name and style, height and colour.

    getFont builds the font from the first three; the colour is not part of the font and is
    set separately by whoever draws the text. Constant data, readable from any thread. */
struct TextStyle
{
    const char* typefaceName;
    const char* typefaceStyle;
    float height;
    juce::uint32 colour; ///< 0xAARRGGBB

    /** A font of typefaceName, typefaceStyle and height. Thread: message thread (fonts
        resolve their typeface through the default look-and-feel). */
    juce::Font getFont() const { return juce::Font (typefaceName, typefaceStyle, height); }

    /** The style's colour. */
    juce::Colour getColour() const { return juce::Colour (colour); }
};

/** The toolkit's own text styles. A colour of 0 means the style brings none of its own. */
namespace TextStyles
{
    /** The look-and-feel's light font. */
    constexpr TextStyle lookAndFeelLight{"Roboto", "Light", 14.0f, 0xffcdcdcd};
    /** The look-and-feel's medium font. */
    constexpr TextStyle lookAndFeelMedium{"Roboto", "Medium", 14.0f, 0xffcdcdcd};
    /** Message text of a dialog. */
    constexpr TextStyle dialogMessage{"Roboto", "Light", 15.0f, 0xfff1f1f1};
    /** Title of a dialog. */
    constexpr TextStyle dialogTitle{"Roboto", "Light", 18.0f, 0xfff1f1f1};
    /** Product title: the light prefix of the product name. */
    constexpr TextStyle productTitleLight{"Roboto", "Light", 17.0f, 0};
    /** Product title: the heading and the rest of the product name. */
    constexpr TextStyle productTitleMedium{"Roboto", "Medium", 17.0f, 0};
    /** Text of the sample-rate warning page. */
    constexpr TextStyle sampleRateWarning{"Roboto", "Regular", 18.0f, 0};
} // namespace TextStyles

/** Component property identifiers the toolkit's buttons read (the look-and-feel reads none). */
namespace ComponentPropertyIds
{
    inline const juce::Identifier fontName ("qrx::FontNameId");
    inline const juce::Identifier fontTypefaceName ("qrx::FontTypefaceNameId");
    inline const juce::Identifier roundedOutlineCornerRadiusInPx ("qrx::roundedOutlineCornerRadiusInPx");
    inline const juce::Identifier shadowWidthInPx ("qrx::ShadowWidthInPxId");
    inline const juce::Identifier onText ("qrx::OnTextId");
    inline const juce::Identifier offText ("qrx::OffTextId");
} // namespace ComponentPropertyIds

/** The processor architecture this program was compiled for, from the compiler's target:
    "x64", "x86", "arm64", "arm" or "unknown". Any thread. */
constexpr const char* getBuildArchitecture() noexcept
{
#if defined(__x86_64__) || defined(_M_X64)
    return "x64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#elif defined(__arm__) || defined(_M_ARM)
    return "arm";
#else
    return "unknown";
#endif
}
} // namespace quorix
