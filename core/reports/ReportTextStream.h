#pragma once

#include <juce_core/juce_core.h>

/** Collects the text of a report in memory, line by line: UTF-8 without byte-order mark,
    every line ended by a single line feed, no carriage return anywhere.

    One stream builds one text. Thread: none of its own; use one stream per thread. */
class ReportTextStream
{
public:
    ReportTextStream() = default;

    /** Appends the text and one line feed. Carriage returns inside the text are dropped;
        a text that ends with a line feed therefore leaves an empty line behind it. */
    void writeLine (const juce::String& text);

    /** The text collected so far (empty when nothing was written). */
    juce::String toString();

private:
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream{block, false};

    JUCE_DECLARE_NON_COPYABLE (ReportTextStream)
};
