// Built only into the tests' variant of sonorell-bench (sonorell-bench-paused): a pause after
// a watch-folder job placed its outputs, before its reports, the first time only. Where
// SONORELL_TEST_AFTER_PLACEMENT names a FIFO, the worker writes its first output's path there,
// then reads the test's answer from the FIFO of that name and ".answer"; "fail" fails the
// reports once written, as a report that could not be written does.

#include "core/workers/Worker.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace
{
bool pauseAfterPlacement (const juce::StringArray& outputs)
{
    static std::atomic<bool> used{false};
    const auto* fifo = std::getenv ("SONORELL_TEST_AFTER_PLACEMENT");

    if (fifo == nullptr || outputs.isEmpty() || used.exchange (true))
        return false;

    const auto told = ::open (fifo, O_WRONLY | O_CLOEXEC);

    if (told < 0)
        return false;

    const auto line = (outputs[0] + "\n").toStdString();
    const auto written = ::write (told, line.data(), line.size());
    ::close (told);

    const auto answer = ::open ((juce::String (fifo) + ".answer").toRawUTF8(), O_RDONLY | O_CLOEXEC);
    char text[8] = {};

    if (answer < 0)
        return false;

    const auto read = ::read (answer, text, sizeof (text) - 1);
    ::close (answer);
    return written > 0 && read >= 4 && std::string_view (text, 4) == "fail";
}

// Set before main runs, so before any job.
[[maybe_unused]] const bool installed = (Worker::setAfterPlacementHook (pauseAfterPlacement), true);
} // namespace
