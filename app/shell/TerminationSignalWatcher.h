#pragma once

#include <functional>

namespace sonorell
{
/** Turns SIGTERM (logout, `kill`) into an orderly quit: the signal handler only writes one
    byte to a pipe; the message loop watches the pipe and runs onTerminate on the message
    thread, where the normal shutdown saves the settings and stops the batch.

    One watcher at a time. Thread: build and destroy on the message thread. */
class TerminationSignalWatcher
{
public:
    /** Installs the handler and starts watching. When the pipe cannot be made, SIGTERM
        keeps its default action. */
    explicit TerminationSignalWatcher (std::function<void()> onTerminate);

    /** Restores the previous SIGTERM action and stops watching. */
    ~TerminationSignalWatcher();

    TerminationSignalWatcher (const TerminationSignalWatcher&) = delete;
    TerminationSignalWatcher& operator= (const TerminationSignalWatcher&) = delete;

    /** Whether the handler is installed. */
    bool isActive() const noexcept { return readEnd >= 0; }

private:
    std::function<void()> onTerminate;
    int readEnd = -1;
    bool installed = false;
};
} // namespace sonorell
