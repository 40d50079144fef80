#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace test_support
{
/** A FIFO made by the test (mkfifo) and a watchdog that ends any open() blocked on it.

    Opening a FIFO for reading blocks until a writer opens it. Code under test that opened
    it would hang the test for good; after the grace time the watchdog opens the FIFO's
    write end whenever a reader waits, closes it again (the reader sees an empty file) and
    notes that it had to. A test expects wasOpened() to stay false.

    Thread: made and asked on the test's thread; the watchdog has its own. */
class FifoWatchdog
{
public:
    FifoWatchdog (const juce::File& path, std::chrono::milliseconds graceTime = std::chrono::seconds (20))
        : fifo (path)
        , made (::mkfifo (path.getFullPathName().toRawUTF8(), 0644) == 0)
        , watchdog ([this, graceTime]
                    { run (graceTime); })
    {
    }

    ~FifoWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        watchdog.join();
    }

    /** Whether mkfifo made the FIFO. */
    bool wasMade() const noexcept { return made; }

    /** Whether a reader was found blocked on the FIFO after the grace time. */
    bool wasOpened() const noexcept { return opened.load(); }

    const juce::File& getFile() const noexcept { return fifo; }

private:
    void run (std::chrono::milliseconds graceTime)
    {
        std::unique_lock<std::mutex> lock (mutex);

        if (wake.wait_for (lock, graceTime, [this]
                           { return stopping; }))
            return;

        // A non-blocking open of the write end succeeds only while a reader has it open.
        while (!wake.wait_for (lock, std::chrono::milliseconds (10), [this]
                               { return stopping; }))
        {
            const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

            if (fd >= 0)
            {
                opened = true;
                ::close (fd);
            }
        }
    }

    const juce::File fifo;
    const bool made;
    std::atomic<bool> opened{false};
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread watchdog;
};
} // namespace test_support
