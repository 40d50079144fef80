#include "app/shell/TerminationSignalWatcher.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace sonorell
{
namespace
{
    // Written by the signal handler only: the handler may do nothing but write().
    volatile int signalWriteEnd = -1;
    struct sigaction previousAction
    {
    };

    extern "C" void onTerminationSignal (int)
    {
        const int savedErrno = errno;
        const char byte = 1;
        if (signalWriteEnd >= 0)
            [[maybe_unused]]
            const auto written = ::write (signalWriteEnd, &byte, 1);
        errno = savedErrno;
    }
} // namespace

TerminationSignalWatcher::TerminationSignalWatcher (std::function<void()> callback)
    : onTerminate (std::move (callback))
{
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = ends[0];
    signalWriteEnd = ends[1];

    juce::LinuxEventLoop::registerFdCallback (readEnd,
                                              [this] (int fd)
                                              {
                                                  char buffer[16];
                                                  while (::read (fd, buffer, sizeof (buffer)) > 0)
                                                  {
                                                  }
                                                  if (onTerminate)
                                                      onTerminate();
                                              });

    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed = ::sigaction (SIGTERM, &action, &previousAction) == 0;
}

TerminationSignalWatcher::~TerminationSignalWatcher()
{
    if (readEnd < 0)
        return;

    if (installed)
        ::sigaction (SIGTERM, &previousAction, nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    const int writeEnd = signalWriteEnd;
    signalWriteEnd = -1;
    ::close (writeEnd);
    ::close (readEnd);
}
} // namespace sonorell
