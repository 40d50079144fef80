#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support
{
/** A FIFO of the given user, held open for reading and writing by the test, so that neither
    side's open waits for the other and nothing written is lost: the test's side of the pause
    after a placement of the tests' variant of sonorell-bench (SONORELL_TEST_AFTER_PLACEMENT
    names one, and another of that name and ".answer" takes the answer).

    Thread: the test's. */
struct HeldFifo
{
    HeldFifo (const juce::File& path, uid_t owner)
        : file (path)
    {
        if (::mkfifo (path.getFullPathName().toRawUTF8(), 0600) == 0 && ::chown (path.getFullPathName().toRawUTF8(), owner, owner) == 0)
            fd = ::open (path.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    }

    ~HeldFifo()
    {
        if (fd >= 0)
            ::close (fd);
    }

    HeldFifo (const HeldFifo&) = delete;
    HeldFifo& operator= (const HeldFifo&) = delete;

    /** One line written to the FIFO, waited for at most timeoutMs; empty when none came. */
    juce::String readLine (int timeoutMs)
    {
        std::string line;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        while (line.find ('\n') == std::string::npos)
        {
            const auto left = (int)(deadline - juce::Time::getMillisecondCounter());
            pollfd waited{fd, POLLIN, 0};

            if (left <= 0 || ::poll (&waited, 1, left) <= 0)
                return {};

            char bytes[512];
            const auto n = ::read (fd, bytes, sizeof (bytes));

            if (n <= 0)
                return {};

            line.append (bytes, (size_t)n);
        }

        return juce::String (line.substr (0, line.find ('\n')));
    }

    bool write (const char* text) const { return fd >= 0 && ::write (fd, text, std::strlen (text)) == (ssize_t)std::strlen (text); }

    juce::File file;
    int fd = -1;
};
} // namespace test_support
