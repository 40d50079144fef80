#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** The about pages' title as text runs: the heading in Roboto Medium 17 (0xfff1f1f1), then
    a space and the part of productName before its first capital letter in Roboto Light 17,
    then the rest from that letter on in Roboto Medium 17 (both 0xff9c9c9c). A name without
    a capital is all light (an empty medium run follows); one that starts with a capital is
    all medium after the lone space. Capitals are judged on the Unicode character.
    Top-left, wrapped by word. Thread: message thread (fonts). */
juce::AttributedString createProductTitleText (const juce::String& heading, const juce::String& productName);

/** createProductTitleText laid out at a width of at most 1000. Thread: message thread. */
juce::TextLayout createProductTitleLayout (const juce::String& heading, const juce::String& productName);
} // namespace quorix
