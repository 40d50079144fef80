/*
 * Decodes UTF-8 text fixed at build time into a new string on each call.
 */
#include "core/CommonHeaderConstants.h"

#ifndef SONORELL_VERSION_TEXT
#error "SONORELL_VERSION_TEXT must be defined by the build"
#endif

namespace CommonHeaderConstants
{
juce::String getMinusInfinityText()
{
    // The three escaped bytes decode to one character.
    return juce::String::fromUTF8 ("-\xe2\x88\x9e");
}

juce::String getApplicationVersion()
{
    return juce::String::fromUTF8 (SONORELL_VERSION_TEXT);
}
} // namespace CommonHeaderConstants
