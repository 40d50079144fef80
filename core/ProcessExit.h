#pragma once

#include <juce_core/juce_core.h>

/** Ending the process while threads of it are still held in the kernel (a read from a disk
    or share that stopped answering). Such a thread cannot be waited for, and the objects it
    uses cannot be destroyed under it: the process ends without destroying anything, after
    its output and log have been written out. The kernel then ends the held threads, wherever
    a fatal signal ends their wait (FUSE requests, NFS's killable waits).
    Thread: any. */
struct ProcessExit
{
    /** Flushes standard output, standard error and every C stream, then ends the process
        with the status, running no destructor and no exit handler. */
    [[noreturn]] static void leavingThreads (int exitStatus);
};
