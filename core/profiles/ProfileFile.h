#pragma once

#include "core/profiles/ProcessingProfile.h"

/** Profile files: one profile in its XML form ("ProcessingProfile" document, UTF-8,
    followed by one zero byte), compressed as a single zlib stream (RFC 1950, window bits
    15, default level), with the extension "sonoProfile".

    Thread: any; the functions share no state. They block while the file is read or
    written (profile files are a few kilobytes). */
namespace ProfileFile
{
/** The extension of profile files, without the dot. */
constexpr const char* fileExtension = "sonoProfile";

/** Larger inflated contents are refused: a profile is a few kilobytes, and this keeps a
    crafted file from exhausting memory. */
constexpr size_t maxInflatedBytes = 1 << 20;

/** The file that write() writes for a chosen file: its extension replaced by
    "sonoProfile" (x.txt gives x.sonoProfile). */
juce::File getTargetFile (const juce::File& chosenFile);

/** The name an import takes when none is given: the file name up to its last dot
    ("Loud.second.sonoProfile" gives "Loud.second"). */
juce::String getProfileNameFor (const juce::File& file);

/** Writes the profile, with all its fields, to getTargetFile (chosenFile), replacing an
    existing file only once the new one is complete.
    @returns ok only when the whole compressed document reached the disk; otherwise an
             error naming the failure, and an existing file is left as it was. */
juce::Result write (const ProcessingProfile& profile, const juce::File& chosenFile);

/** Reads a profile file written by write().
    @param nameOverride  the profile's name when not empty, else the name in the file.
    @param result        receives the profile on success, nullptr on failure.
    @returns an error when the file cannot be opened, is not one complete zlib stream,
             inflates to more than maxInflatedBytes, to text that is not UTF-8 or not XML,
             or to XML whose root is not "ProcessingProfile" or that
             ProcessingProfile::fromXml refuses. The profile keeps the flags of the file;
             callers decide how to add it. */
juce::Result read (const juce::File& file, const juce::String& nameOverride,
                   std::unique_ptr<ProcessingProfile>& result);
} // namespace ProfileFile
