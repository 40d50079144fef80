#pragma once

#include "app/crash/SignalSafeText.h"

namespace crash
{
/** How many annotations the crash handler adds at the time of a crash. */
constexpr int numCrashTimeKeys = 10;

/** The keys of the crash-time annotations, in the order in which they enter the table. */
extern const char* const crashTimeKeys[numCrashTimeKeys];

/** The figures taken when the client starts, against which the crash-time figures are
    measured. */
struct RunBaseline
{
    int64_t monotonicStartNs = 0;  ///< CLOCK_MONOTONIC at the start
    int64_t processCpuStartNs = 0; ///< CLOCK_PROCESS_CPUTIME_ID (user + system) at the start
    int utcOffsetSeconds = 0;      ///< local time minus UTC at the start
    int numProcessors = 1;         ///< processors online at the start
    ProcessorTicks processorTicks; ///< /proc/stat at the start (zero when unreadable)
};

/** Takes the start figures. Thread: any. Not signal-safe.
    @param utcOffsetSeconds  local time minus UTC now (the handler cannot ask the
                             time-zone database, so the offset at the start is kept) */
RunBaseline takeRunBaseline (int utcOffsetSeconds) noexcept;

/** The values of the crash-time annotations, index for index with crashTimeKeys. */
struct CrashTimeValues
{
    char text[numCrashTimeKeys][48];
};

/** Measures the crash-time annotations: uptime in whole seconds ("12 sec"), local time
    ("2025-01-31T14:05:09.123+01:00"), memory figures from /proc in MiB ("512 MB") and
    processor shares since the start with two decimals ("3.25 %"). A figure that cannot
    be read is "0 MB" or "0.00 %".
    Async-signal-safe; not reentrant (it reads /proc into static buffers). */
void measureCrashTimeValues (const RunBaseline& baseline, CrashTimeValues& values) noexcept;
} // namespace crash
