#include "toolkit/look/RobotoTypefaceLookAndFeel.h"

#include <ToolkitBinaryData.h>

namespace quorix
{
namespace
{
    juce::Typeface::Ptr loadTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t)size);
    }
} // namespace

RobotoTypefaceLookAndFeel::RobotoTypefaceLookAndFeel (bool makeDefault)
    : thin (loadTypeface (ToolkitBinaryData::RobotoThin_ttf, ToolkitBinaryData::RobotoThin_ttfSize))
    , light (loadTypeface (ToolkitBinaryData::RobotoLight_ttf, ToolkitBinaryData::RobotoLight_ttfSize))
    , regular (loadTypeface (ToolkitBinaryData::RobotoRegular_ttf, ToolkitBinaryData::RobotoRegular_ttfSize))
    , medium (loadTypeface (ToolkitBinaryData::RobotoMedium_ttf, ToolkitBinaryData::RobotoMedium_ttfSize))
    , bold (loadTypeface (ToolkitBinaryData::RobotoBold_ttf, ToolkitBinaryData::RobotoBold_ttfSize))
{
    setDefaultSansSerifTypefaceName ("Roboto");

    if (makeDefault)
        juce::LookAndFeel::setDefaultLookAndFeel (this);
}

RobotoTypefaceLookAndFeel::~RobotoTypefaceLookAndFeel() = default;

juce::Typeface::Ptr RobotoTypefaceLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto& name = font.getTypefaceName();
    if (name != "Roboto" && name != juce::Font::getDefaultSansSerifFontName())
        return juce::Font::getDefaultTypefaceForFont (font);

    const auto style = font.getTypefaceStyle();
    for (const auto& [word, face] : {std::pair<const char*, const juce::Typeface::Ptr*> ("thin", &thin),
                                     std::pair<const char*, const juce::Typeface::Ptr*> ("light", &light),
                                     std::pair<const char*, const juce::Typeface::Ptr*> ("bold", &bold),
                                     std::pair<const char*, const juce::Typeface::Ptr*> ("medium", &medium)})
        if (style.equalsIgnoreCase (word))
            return *face;
    return regular;
}
} // namespace quorix
