#pragma once

#include "engine/naming/FailedStep.h"

#include <juce_core/juce_core.h>

/** The file operations that put a job's files in place, each failing with the system's
    words for its cause ("No space left on device", "Read-only file system", "Permission
    denied"): juce::File's copy and delete give only true or false.
    Thread: any. Each blocks on the file system. */
namespace FileTransfer
{
/** The system's text for an error number (strerror's, safe on any thread). */
juce::String describeError (int errorNumber);

/** Copies source's bytes into target, a new file (an existing target fails with EEXIST and
    stays as it was). On failure no part of target is left.
    @param failure  when given, receives on failure the step and error number: read (the
                    source) or copy (the target could not be made or written)
    @returns ok, or the cause: source cannot be read, or target cannot be made or written. */
juce::Result copy (const juce::File& source, const juce::File& target, FailedStep* failure = nullptr);

/** Has the system put the file's data and size on the disk (fsync), so that a rename onto
    its final name never outlives its content in a power cut.
    @param failure  when given, receives a failed sync of the file and its error number */
juce::Result syncFile (const juce::File& file, FailedStep* failure = nullptr);

/** Has the system put the folder's entries on the disk (fsync of the folder), so that the
    names renamed into it are there after a power cut. A file system that cannot sync a
    folder (EINVAL) counts as synced: it has nothing more to give.
    @param failure  when given, receives a failed sync of the folder and its error number */
juce::Result syncFolder (const juce::File& folder, FailedStep* failure = nullptr);

/** Whether both name files or folders on one mounted file system (the same device), where
    a rename can move one onto the other; false when either cannot be looked at. */
bool isOnSameDevice (const juce::File& a, const juce::File& b);
} // namespace FileTransfer
