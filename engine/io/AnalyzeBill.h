#pragma once

#include "engine/io/FileInfo.h"

/** The record of a job's input files as they were when the job ended, so that a later
    change or loss of an input can be noticed. The XML form is FileInfo::toXml/fromXml.
    A value type; thread: any (each job owns its own). */
struct AnalyzeBill
{
    juce::int64 creationDate = 0; ///< milliseconds since 1970
    juce::Array<FileInfo> files;  ///< one entry per input file, in input order

    /** A record made now of the given input paths (absolute paths; others are recorded
        as an empty file). */
    static AnalyzeBill makeFor (const juce::StringArray& inputPaths);

    juce::Array<FileInfo> getFiles() const { return files; }
};
