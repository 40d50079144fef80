#pragma once

#include "app/crash/CrashFacts.h"

/** The crash handler: what runs inside the signal handler after a crash, and the data
    prepared for it beforehand. The handler itself allocates nothing, takes no lock and
    calls no framework code; everything it needs lies in static buffers filled here. */
namespace crash
{
/** One annotation as two terminated texts. */
struct Annotation
{
    const char* key;
    const char* value;
};

/** At most this many annotations reach the record and the reporter (crash-time ones
    included); further ones are left out. */
constexpr int maxAnnotations = 64;

/** Copies everything the handler needs into the idle one of two static buffers and then
    makes that buffer the current one, so that a crash during the copy still reads the
    last complete set. Does nothing once a crash has begun.
    Thread: any, but calls must not overlap (the caller holds its lock). Not signal-safe.
    @param reporterPath  the crash-report program, or "" while it is not known yet
    @param recordFolder  the folder that receives the crash record ("Pending")
    @param crashFolder   the folder given to the reporter as --dir
    @param annotations   in table order; crash-time keys among them (compared ignoring
                         case) get their crash-time value in place
    @returns false when some text did not fit and was left out */
bool publishHandlerData (const char* reporterPath, const char* recordFolder, const char* crashFolder,
                         const Annotation* annotations, int numAnnotations) noexcept;

/** Gives the calling thread an alternate signal stack of 64 KiB, so that the handler
    can run after that thread's stack has overflowed. One thread only (the buffer is
    static). Thread: the main thread. @returns false when the system refused it. */
bool giveAlternateSignalStack() noexcept;

/** Keeps the start figures and installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE
    and SIGABRT (SA_SIGINFO | SA_ONSTACK). Thread: any. @returns false when an
    installation failed. */
bool installCrashHandler (const RunBaseline& baseline) noexcept;
} // namespace crash
