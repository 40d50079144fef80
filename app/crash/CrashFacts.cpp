#include "app/crash/CrashFacts.h"

#include <ctime>
#include <unistd.h>

namespace crash
{
const char* const crashTimeKeys[numCrashTimeKeys] = {
    "processUptime",
    "crashTime",
    "totalVirtualMem",
    "virtualMemUsed",
    "virtualMemUsedByMe",
    "totalPhysMem",
    "physMemUsed",
    "physMemUsedByMe",
    "cpuUsed",
    "cpuUsedByMe",
};

namespace
{
    int64_t readClockNs (clockid_t clock) noexcept
    {
        timespec now{};

        if (::clock_gettime (clock, &now) != 0)
            return 0;

        return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
    }

    // /proc/stat can be long on machines with many processors; its "cpu" line comes first.
    char statBuffer[4096];
    char meminfoBuffer[8192];
    char statusBuffer[8192];

    ProcessorTicks readProcessorTicks() noexcept
    {
        ProcessorTicks ticks;

        if (readSmallFile ("/proc/stat", statBuffer, sizeof (statBuffer)) == 0 || !parseProcessorTicks (statBuffer, ticks))
            return {};

        return ticks;
    }

    /** A /proc field given in kB, as whole MiB; 0 when it is missing. */
    uint64_t fieldInMib (const char* text, const char* key) noexcept
    {
        uint64_t kib = 0;
        return findProcField (text, key, kib) ? kib / 1024 : 0;
    }

    void setMegabytes (char* target, uint64_t mib) noexcept
    {
        SignalSafeText (target, sizeof (CrashTimeValues::text[0])).appendUnsigned (mib).append (" MB");
    }

    void setPercent (char* target, uint64_t hundredths) noexcept
    {
        SignalSafeText (target, sizeof (CrashTimeValues::text[0])).appendHundredths (hundredths).append (" %");
    }

    uint64_t difference (uint64_t later, uint64_t earlier) noexcept
    {
        return later > earlier ? later - earlier : 0;
    }
} // namespace

RunBaseline takeRunBaseline (int utcOffsetSeconds) noexcept
{
    RunBaseline baseline;
    baseline.monotonicStartNs = readClockNs (CLOCK_MONOTONIC);
    baseline.processCpuStartNs = readClockNs (CLOCK_PROCESS_CPUTIME_ID);
    baseline.utcOffsetSeconds = utcOffsetSeconds;
    const auto processors = ::sysconf (_SC_NPROCESSORS_ONLN);
    baseline.numProcessors = processors > 0 ? (int)processors : 1;
    baseline.processorTicks = readProcessorTicks();
    return baseline;
}

void measureCrashTimeValues (const RunBaseline& baseline, CrashTimeValues& values) noexcept
{
    constexpr size_t valueSize = sizeof (values.text[0]);
    const int64_t monotonicNowNs = readClockNs (CLOCK_MONOTONIC);
    const int64_t wallNs = monotonicNowNs > baseline.monotonicStartNs ? monotonicNowNs - baseline.monotonicStartNs : 0;

    SignalSafeText (values.text[0], valueSize).appendUnsigned ((uint64_t)(wallNs / 1000000000)).append (" sec");

    SignalSafeText crashTime (values.text[1], valueSize);
    appendIsoTime (crashTime, readClockNs (CLOCK_REALTIME) / 1000000, baseline.utcOffsetSeconds);

    // Virtual memory is what the kernel lets the system commit, as the page file is on
    // other systems; the process's own share is its data segment.
    readSmallFile ("/proc/meminfo", meminfoBuffer, sizeof (meminfoBuffer));
    readSmallFile ("/proc/self/status", statusBuffer, sizeof (statusBuffer));
    const auto totalPhysical = fieldInMib (meminfoBuffer, "MemTotal");
    const auto availablePhysical = fieldInMib (meminfoBuffer, "MemAvailable");

    setMegabytes (values.text[2], fieldInMib (meminfoBuffer, "CommitLimit"));
    setMegabytes (values.text[3], fieldInMib (meminfoBuffer, "Committed_AS"));
    setMegabytes (values.text[4], fieldInMib (statusBuffer, "VmData"));
    setMegabytes (values.text[5], totalPhysical);
    setMegabytes (values.text[6], difference (totalPhysical, availablePhysical));
    setMegabytes (values.text[7], fieldInMib (statusBuffer, "VmRSS"));

    const auto ticks = readProcessorTicks();
    const auto totalTicks = difference (ticks.total, baseline.processorTicks.total);
    const auto idleTicks = difference (ticks.idle, baseline.processorTicks.idle);
    setPercent (values.text[8], percentInHundredths (difference (totalTicks, idleTicks), totalTicks));

    const int64_t processCpuNs = readClockNs (CLOCK_PROCESS_CPUTIME_ID) - baseline.processCpuStartNs;
    setPercent (values.text[9], percentInHundredths (processCpuNs > 0 ? (uint64_t)processCpuNs : 0,
                                                     (uint64_t)wallNs * (uint64_t)baseline.numProcessors));
}
} // namespace crash
