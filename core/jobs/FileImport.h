#pragma once

#include "core/jobs/ProcessingJob.h"

#include <juce_core/juce_core.h>

/** Helpers of the Core's file import: the extension test and the joining of a mono file
    to a split-mono job. */
namespace FileImport
{
/** Whether the path's extension (the text after the last "." of its name, without dots)
    equals one entry of the pattern list ("*.wav,*.bwf,..."), ignoring case. A folder, or a
    name without extension, is never supported. Thread: any. */
bool hasSupportedExtension (const juce::File& file, const juce::String& patternList);

/** Joins a mono file to the job with the job's grouping rule: gives the job's own input
    its channel suffix when it is still a single file (the stream becomes split-mono), adds
    the file's suffix, orders the suffixes by the rule's channel order, sets the channel
    mask to their channel bits and resets the job (it is measured again as a whole).
    The caller makes sure no worker holds the job. Thread: any. */
void joinMonoFile (ProcessingJob& job, const juce::File& monoFile);
} // namespace FileImport
