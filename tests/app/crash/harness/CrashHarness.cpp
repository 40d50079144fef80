// A test program that starts the crash-reporter client as the application does and
// then crashes in the way its argument names.
//
//     sonorell_crash_harness <crash folder> <kind>
//
// It prints "ready" once the client's set-up is done, just before the crash. It ends
// itself by SIGALRM after a minute, so a test never waits for it forever.

#include "app/crash/CrashReporterClient.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
int* volatile nowhere = nullptr;       // read through volatile: the compiler cannot see the null
volatile int recursionLimit = INT_MAX; // never reached; keeps the recursion finite to the compiler

__attribute__ ((noinline)) void crashWithNullWrite()
{
    *nowhere = 42;
}

__attribute__ ((noinline)) int recurseWithoutEnd (int depth)
{
    volatile char block[1024];
    block[0] = (char)depth;

    if (depth >= recursionLimit)
        return depth;

    return recurseWithoutEnd (depth + 1) + block[0];
}

__attribute__ ((noinline)) void throwUncaught()
{
    throw std::runtime_error ("uncaught on purpose");
}

void crashOnSecondThread()
{
    std::thread crashing (crashWithNullWrite);
    crashing.join();
}

void crashOnSeveralThreadsAtOnce()
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;

    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([&go]
                              {
                                  while (!go.load())
                                  {
                                  }

                                  crashWithNullWrite(); });

    go = true;

    for (auto& thread : threads)
        thread.join();
}

/** Changes the table after the start and runs the set-up again before crashing: "OS"
    must replace "os", and the second set-up must leave "Pending" alone. */
void changeAnnotationsAndSetUpAgain (const juce::File& crashFolder)
{
    setCrashAnnotation ("OS", "Linux, changed");
    crashFolder.getChildFile ("Pending").getChildFile ("kept.txt").replaceWithText ("kept");
    crashReporterSetup();
}
} // namespace

int main (int argc, char** argv)
{
    ::alarm (60);

    if (argc != 3)
    {
        std::fprintf (stderr, "usage: sonorell_crash_harness <crash folder> <kind>\n");
        return 2;
    }

    const juce::File crashFolder (juce::String::fromUTF8 (argv[1]));
    const juce::String kind (argv[2]);

    crashReporterStart (crashFolder);
    setProductCrashAnnotations();
    const bool ready = crashReporterWaitForSetup (20000);

    if (kind == "annotations")
        changeAnnotationsAndSetUpAgain (crashFolder);

    std::printf ("%s\n", ready ? "ready" : "not set up");
    std::fflush (stdout);

    if (kind == "null-write" || kind == "annotations")
        crashWithNullWrite();
    else if (kind == "abort")
        std::abort();
    else if (kind == "stack-overflow")
        return recurseWithoutEnd (0);
    else if (kind == "thread-null-write")
        crashOnSecondThread();
    else if (kind == "uncaught-exception")
        throwUncaught();
    else if (kind == "two-threads")
        crashOnSeveralThreadsAtOnce();
    else if (kind == "wait-for-signal")
        for (;;)
            ::pause();
    else if (kind == "exit")
    {
        crashReporterStop();
        return 0;
    }

    std::fprintf (stderr, "no crash for kind %s\n", argv[2]);
    return 3;
}
