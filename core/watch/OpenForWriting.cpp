#include "core/watch/OpenForWriting.h"

#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
void ignoreLeaseBreakSignal()
{
    static std::once_flag once;
    std::call_once (once, []
                    {
        struct sigaction current{};

        if (::sigaction (SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL && (current.sa_flags & SA_SIGINFO) == 0)
        {
            struct sigaction ignored{};
            ignored.sa_handler = SIG_IGN;
            sigemptyset (&ignored.sa_mask);
            ::sigaction (SIGIO, &ignored, nullptr);
        } });
}
} // namespace

OpenForWriting::State OpenForWriting::check (const juce::File& file)
{
    ignoreLeaseBreakSignal();

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return errno == EWOULDBLOCK ? State::held : State::unknown;

    struct stat status;
    auto state = State::unknown;

    if (::fstat (fd, &status) == 0 && S_ISREG (status.st_mode))
    {
        if (::fcntl (fd, F_SETLEASE, F_RDLCK) == 0)
        {
            ::fcntl (fd, F_SETLEASE, F_UNLCK);
            state = State::notHeld;
        }
        else if (errno == EAGAIN)
        {
            state = State::held;
        }
    }

    ::close (fd);
    return state;
}
