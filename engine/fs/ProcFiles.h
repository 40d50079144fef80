#pragma once

#include <string>

/** Reads of the kernel's small text files under /proc (a process's stat line, the boot id,
    /proc/stat) and its links (/proc/self/ns/pid), for those who judge what they say
    (StagingFileName: which process made a file). Each reads the file at once and keeps
    no descriptor.

    Thread: any. Each call blocks on the file system (/proc answers at once). */
namespace ProcFiles
{
/** What a read found. */
struct Read
{
    enum class Found
    {
        text,   ///< the file was read: text holds its bytes
        gone,   ///< it is not there (ENOENT), or its process ended while it was read (ESRCH)
        unknown ///< it could not be read for another cause
    };

    Found found = Found::unknown;
    std::string text;
};

/** Reads up to maxBytes of the file at path, from its start, until its end. */
Read read (const char* path, size_t maxBytes);

/** The text the link at path holds; empty when it cannot be read. */
std::string readLink (const char* path);
} // namespace ProcFiles
