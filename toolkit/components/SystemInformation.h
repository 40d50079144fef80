#pragma once

#include <juce_core/juce_core.h>

namespace quorix
{
/** The system information a user sends with a support request: one "SystemInfo" XML
    element with the attributes, in this order, "JuceVersion", "OSType", "OSBuild" ("x64" or
    "x86"), "CPUVendor", "NumCPUs" (logical processors), "CPUSpeed" (MHz; 0 when unknown),
    "ProductBuild" (the architecture this program was built for), "ProductName",
    "ProductVersion" and, only in a standalone JUCE application, "ProductWrapper"
    ("Standalone"). Written with the XML header, "\r\n" line ends and attributes wrapped at
    60 characters. Thread: any. */
juce::String createSystemInformationText (const juce::String& productName, const juce::String& productVersion);

/** Puts createSystemInformationText on the system clipboard and reads it back.
    @returns true when the clipboard then holds the same text (ignoring case); false when
             it could not be written (no display) or another program changed it at once.
    Thread: message thread. */
bool copySystemInformationToClipboard (const juce::String& productName, const juce::String& productVersion);

/** The name of a plug-in wrapper type: 0 "Undefined", 1 "VST", 2 "VST3", 3 "AudioUnit",
    4 "RTAS", 5 "AAX", 6 "Standalone"; any other index "Undefined". Thread: any. */
juce::String getWrapperTypeName (int index);
} // namespace quorix
