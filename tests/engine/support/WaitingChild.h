#pragma once

#include "engine/naming/StagingFileName.h"

#include <cerrno>

#include <sys/wait.h>
#include <unistd.h>

namespace fixtures
{
/** A child process that waits until ended: as the maker of staging files it is a process
    that runs, and after end() one that ended (its pid reaped, so no longer a process). */
class WaitingChild
{
public:
    WaitingChild()
    {
        if (::pipe (release) != 0)
            return;

        pid = ::fork();

        if (pid == 0)
        {
            ::close (release[1]);
            char byte = 0;

            while (::read (release[0], &byte, 1) < 0 && errno == EINTR)
            {
            }

            ::_exit (0);
        }

        ::close (release[0]);
    }

    ~WaitingChild() { end(); }

    WaitingChild (const WaitingChild&) = delete;
    WaitingChild& operator= (const WaitingChild&) = delete;

    /** The child as the maker of a file; startTime 0 when it could not be read. */
    StagingFileName::Maker maker() const
    {
        auto maker = StagingFileName::thisProcess();
        maker.processId = (juce::uint64)pid;
        maker.startTime = pid > 0 ? StagingFileName::readStartTime ((juce::uint64)pid).value_or (0) : 0;
        return maker;
    }

    /** Lets the child end and reaps it. */
    void end()
    {
        if (pid <= 0)
            return;

        ::close (release[1]);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

private:
    int release[2] = {-1, -1};
    pid_t pid = -1;
};
} // namespace fixtures
