// A preload for tests (LD_PRELOAD): steps the wall clock of the program it is loaded into, as
// an administrator or a time daemon stepping the system clock would, and leaves the monotonic
// clock alone. SONORELL_TEST_WALL_CLOCK_STEP_SECONDS (default -3600) is added to every reading
// of CLOCK_REALTIME, gettimeofday and time once SONORELL_TEST_WALL_CLOCK_STEP_AFTER_MS
// (default 1000) have passed since the program started.

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <cstdlib>

namespace
{
using ClockGetTime = int (*) (clockid_t, timespec*);

ClockGetTime realClockGetTime()
{
    static const auto function = reinterpret_cast<ClockGetTime> (::dlsym (RTLD_NEXT, "clock_gettime"));
    return function;
}

long long nanoseconds (const timespec& t)
{
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

long long monotonicNs()
{
    timespec now{};
    realClockGetTime() (CLOCK_MONOTONIC, &now);
    return nanoseconds (now);
}

long long numberFromEnvironment (const char* name, long long fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != '\0' ? std::atoll (text) : fallback;
}

struct Step
{
    long long startNs = monotonicNs();
    long long afterNs = numberFromEnvironment ("SONORELL_TEST_WALL_CLOCK_STEP_AFTER_MS", 1000) * 1000000LL;
    long long stepNs = numberFromEnvironment ("SONORELL_TEST_WALL_CLOCK_STEP_SECONDS", -3600) * 1000000000LL;
};

const Step& step()
{
    static const Step theStep;
    return theStep;
}

// The program's start: the step is timed from the moment the preload is loaded.
__attribute__ ((constructor)) void startTiming()
{
    step();
}

long long wallClockNs()
{
    timespec now{};
    realClockGetTime() (CLOCK_REALTIME, &now);
    const auto& s = step();
    return nanoseconds (now) + (monotonicNs() - s.startNs >= s.afterNs ? s.stepNs : 0);
}
} // namespace

extern "C"
{
    int clock_gettime (clockid_t clock, timespec* result) noexcept
    {
        if (clock != CLOCK_REALTIME && clock != CLOCK_REALTIME_COARSE)
            return realClockGetTime() (clock, result);

        const auto ns = wallClockNs();
        result->tv_sec = (time_t)(ns / 1000000000LL);
        result->tv_nsec = (long)(ns % 1000000000LL);
        return 0;
    }

    int gettimeofday (timeval* __restrict result, void* __restrict) noexcept
    {
        const auto ns = wallClockNs();
        result->tv_sec = (time_t)(ns / 1000000000LL);
        result->tv_usec = (suseconds_t)(ns % 1000000000LL / 1000);
        return 0;
    }

    time_t time (time_t* result) noexcept
    {
        const auto seconds = (time_t)(wallClockNs() / 1000000000LL);

        if (result != nullptr)
            *result = seconds;

        return seconds;
    }
}
