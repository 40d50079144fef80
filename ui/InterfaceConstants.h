#pragma once

#include "core/CommonHeaderConstants.h"
#include "toolkit/look/TextStyle.h"

/** The product's shared text styles, colours and level texts: every window, table, dialog and
    report of the program draws and writes with these, so wording, fonts and palette stay the
    same everywhere. All constants are fixed at compile time (the texts come from core) and may
    be read from any thread. */
namespace sonorell
{
/** Text styles, named by their style word, height and colour. The typeface is "Roboto" in
    every one; a style's font (TextStyle::getFont) does not carry its colour. */
namespace TextStyles
{
    constexpr quorix::TextStyle light10Black{"Roboto", "Light", 10.0f, 0xff000000};
    constexpr quorix::TextStyle light11Bright{"Roboto", "Light", 11.0f, 0xfff1f1f1};
    constexpr quorix::TextStyle light13Black{"Roboto", "Light", 13.0f, 0xff000000};
    constexpr quorix::TextStyle light13Dimmed{"Roboto", "Light", 13.0f, 0xff9c9c9c};
    constexpr quorix::TextStyle light13Pale{"Roboto", "Light", 13.0f, 0xffdddddd};
    constexpr quorix::TextStyle light13Bright{"Roboto", "Light", 13.0f, 0xfff1f1f1};
    constexpr quorix::TextStyle medium13Pale{"Roboto", "Medium", 13.0f, 0xffdddddd};
    constexpr quorix::TextStyle medium13Bright{"Roboto", "Medium", 13.0f, 0xfff1f1f1};
    constexpr quorix::TextStyle light14Green{"Roboto", "Light", 14.0f, 0xffc9ff89};
    /** The look-and-feel's control text: buttons, combo boxes, fields, progress bars. */
    constexpr quorix::TextStyle light14Light{"Roboto", "Light", 14.0f, 0xffcdcdcd};
    constexpr quorix::TextStyle light14Pale{"Roboto", "Light", 14.0f, 0xffdddddd};
    constexpr quorix::TextStyle light14Bright{"Roboto", "Light", 14.0f, 0xfff1f1f1};
    constexpr quorix::TextStyle light14Red{"Roboto", "Light", 14.0f, 0xfffc8181};
    constexpr quorix::TextStyle light14Yellow{"Roboto", "Light", 14.0f, 0xfffff4a2};
    constexpr quorix::TextStyle medium14Dimmed{"Roboto", "Medium", 14.0f, 0xff9c9c9c};
    constexpr quorix::TextStyle medium14Bright{"Roboto", "Medium", 14.0f, 0xfff1f1f1};
    constexpr quorix::TextStyle light15Dimmed{"Roboto", "Light", 15.0f, 0xff9c9c9c};
    constexpr quorix::TextStyle light15Pale{"Roboto", "Light", 15.0f, 0xffdddddd};
    /** Message text of the dialogs. */
    constexpr quorix::TextStyle light15Bright{"Roboto", "Light", 15.0f, 0xfff1f1f1};
    constexpr quorix::TextStyle light16Bright{"Roboto", "Light", 16.0f, 0xfff1f1f1};
    constexpr quorix::TextStyle light18Green{"Roboto", "Light", 18.0f, 0xffc9ff89};
    /** Titles of the dialogs. */
    constexpr quorix::TextStyle light18Bright{"Roboto", "Light", 18.0f, 0xfff1f1f1};
    constexpr quorix::TextStyle light18Red{"Roboto", "Light", 18.0f, 0xfffc8181};
    constexpr quorix::TextStyle medium19Dimmed{"Roboto", "Medium", 19.0f, 0xff9c9c9c};
    constexpr quorix::TextStyle medium19Bright{"Roboto", "Medium", 19.0f, 0xfff1f1f1};
    constexpr quorix::TextStyle thin19Dimmed{"Roboto", "Thin", 19.0f, 0xff9c9c9c};
} // namespace TextStyles

/** Shared colours, 0xAARRGGBB. */
namespace SharedColours
{
    /** Background of the main window and of text editors. */
    constexpr juce::uint32 windowBackground = 0xff454445;
    /** Background of the main content and of alert windows. */
    constexpr juce::uint32 contentBackground = 0xff2d2d2d;
    /** Odd table rows and the track beside the rows. */
    constexpr juce::uint32 darkTrack = 0xff282828;
    /** Background of the preferences panel. */
    constexpr juce::uint32 preferencesBackground = 0xff2b2b2b;
    /** Fill of panels, dialogs and the increment editor. */
    constexpr juce::uint32 panel = 0xff333333;
    /** Even and selected table rows. */
    constexpr juce::uint32 rowBackground = 0xff363636;
    /** Frames and separators of the preferences pages. */
    constexpr juce::uint32 pageFrame = 0xff525252;
    /** Secondary texts, disabled items and the table's lines. */
    constexpr juce::uint32 dimmedTextColour = 0xff9c9c9c;
    /** Ordinary texts of controls and dialogs. */
    constexpr juce::uint32 lightTextColour = 0xffcdcdcd;
    /** Emphasised texts: titles, table texts, highlighted items. */
    constexpr juce::uint32 brightTextColour = 0xfff1f1f1;
    /** The white veil over a control under the mouse or a disabled combo box. */
    constexpr juce::uint32 highlightVeil = 0x33ffffff;
    /** The spacers between the menu bar's sections. */
    constexpr juce::uint32 sectionSpacer = 0x999c9c9c;
} // namespace SharedColours

/** "-" (an ASCII hyphen-minus) followed by "∞" (U+221E): the text of a level too low to
    print. Any thread. */
inline juce::String minusInfinityText()
{
    return CommonHeaderConstants::getMinusInfinityText();
}
} // namespace sonorell
