#include "core/reports/ReportTextStream.h"

void ReportTextStream::writeLine (const juce::String& text)
{
    // The "\n" line ending makes writeText drop carriage returns.
    stream.writeText (text + "\n", false, false, "\n");
}

juce::String ReportTextStream::toString()
{
    stream.flush(); // trims the block to what was written

    if (block.isEmpty())
        return {};

    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int)block.getSize());
}
