#include "core/watch/OpenForWriting.h"

#include "engine/fs/InputFileOpen.h"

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

    const auto opened = InputFileOpen::open (file);

    if (!opened.isOpen())
        return opened.error == EWOULDBLOCK ? State::held : State::unknown;

    const int fd = opened.descriptor;
    auto state = State::unknown;

    if (S_ISREG (opened.status.st_mode))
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

    return state;
}
