#pragma once

#include <juce_core/juce_core.h>

/** Whether another process holds a file open for writing, told by a read lease (Linux): the
    lease cannot be taken (EAGAIN) exactly while some descriptor of the file is open for
    writing. The lease is released at once. The file is opened read-only with O_NONBLOCK, so a
    lease held by another program never blocks the caller.

    The first check ignores SIGIO for the whole process, unless a handler is set already: a
    writer that opens the file while the lease is held sends it, and its default action ends
    the program.

    Thread: any; no state but the signal disposition. */
struct OpenForWriting
{
    enum class State
    {
        notHeld, ///< no descriptor is open for writing
        held,    ///< some process holds the file open for writing, or holds a lease on it
        unknown  ///< no lease could be taken (another owner's file without CAP_LEASE: EACCES; no leases:
                 ///< EINVAL), or not a regular file. Never "no writer": InputWriters then asks the
                 ///< folder's events.
    };

    /** Checks the file at the path's bytes. */
    static State check (const juce::File& file);
};
