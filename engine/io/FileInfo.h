#pragma once

#include <juce_core/juce_core.h>

#include <optional>

struct AnalyzeBill;

/** One input file of a job as it was when the job ended: the file and its last
    modification time (milliseconds since 1970). Also reads and writes the XML form of a
    whole AnalyzeBill. A value type; thread: any. */
struct FileInfo
{
    juce::File file;
    juce::int64 modTime = 0;

    /** Records the file with its current modification time (0 when it does not exist). */
    static FileInfo of (const juce::File& fileToRecord);

    /** Writes the record into element (its owner names it "AnalyzeBill"): attribute
        "creationDate", then one child "FileInfo" per file with "file" (full path) and
        "modTime"; times are written as doubles. */
    static void toXml (const AnalyzeBill& bill, juce::XmlElement& element);

    /** Reads a record written by toXml. Every child element, whatever its tag, is one
        file; missing attributes read as an empty file and 0, a "file" text that is not
        an absolute path as an empty file.
        @returns no record when the element has no child elements. Never fails otherwise. */
    static std::optional<AnalyzeBill> fromXml (const juce::XmlElement& element);
};
