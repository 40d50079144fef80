#pragma once

#include "engine/fs/FailedStep.h"

#include <juce_core/juce_core.h>

/** The file operations that put a job's files in place, each failing with the system's
    words for its cause ("No space left on device", "Read-only file system", "Permission
    denied"): juce::File's copy and delete give only true or false.
    Thread: any. Each blocks on the file system. */
namespace FileTransfer
{
/** The system's text for an error number (strerror's, safe on any thread). */
juce::String describeError (int errorNumber);

/** Copies source's bytes into target, a new file (NewFile: anything at target's name, a
    link included, fails with EEXIST and stays as it was). On failure no part of target is left.
    A hole of source (a range the file system holds no data for) stays a hole in target:
    a sparse file costs the output disk what it costs the input disk. source is opened as
    an input (InputFileOpen).
    @param failure  when given, receives on failure the step and error number: read (the
                    source) or copy (the target could not be made or written)
    @returns ok, or the cause: source cannot be read, or target cannot be made or written. */
juce::Result copy (const juce::File& source, const juce::File& target, FailedStep* failure = nullptr);

/** Copies the file open as sourceDescriptor (read with pread from its start, as long as it
    is when the copy starts; the descriptor stays the caller's) into target as copy() does:
    the bytes of the very file that descriptor was opened on, whatever lies at source's
    name now. source names it in what is told. A file that ends before that length fails
    with "<name> changed while it was copied" (read step, error number 0). */
juce::Result copyOpened (int sourceDescriptor, const juce::File& source, const juce::File& target, FailedStep* failure = nullptr);

/** Copies source's bytes into a new file (NewFile) in the folder open as folderDescriptor,
    under target's name (target, the file in that folder, names it in what is told), as
    copy() does.
    @param failure  when given, receives on failure the step and error number (EEXIST: the
                    name is taken, and what has it stays as it was) */
juce::Result copyInto (const juce::File& source, int folderDescriptor, const juce::File& target, FailedStep* failure = nullptr);

/** Copies the file open as sourceDescriptor into a new file in the folder open as
    folderDescriptor, under target's name: copyOpened's reading with copyInto's placing. */
juce::Result copyOpenedInto (int sourceDescriptor, const juce::File& source, int folderDescriptor, const juce::File& target,
                             FailedStep* failure = nullptr);

/** Renames from (relative to the folder open as fromFolder, or a path with AT_FDCWD) to to
    (relative to toFolder) without ever replacing what is at to: the kernel's rename that
    keeps an existing target, or, on file systems without it, a hard link, which fails on a
    taken name too; on those with neither (FAT), a name that nothing has, looked at without
    following a link, is claimed by a plain rename.
    @returns 0, EEXIST when to is taken, or another error number (EXDEV: another file
             system). */
int moveKeepingTarget (int fromFolder, const char* from, int toFolder, const char* to);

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
