#pragma once

#include "Mutator.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace fuzz
{
/** Copies into the input of the real watch folder that stall and resume, one seeded case at a
    time: one to three valid WAV, FLAC, MP3 (with and without a Xing header) or Ogg files, each
    written in two to four pieces cut at any byte, with a pause of one to six listings after
    each piece; the writer keeps the file open across the pauses or opens it again for each
    piece, and the copies of a case interleave. The watch folder runs throughout (scan mode, so
    an output is a copy).

    As root, the Ogg and Xing-less MP3 copies are written by a child process of another user
    id, and CAP_LEASE is dropped from the watch folder's threads: their lease is refused as
    for an ordinary user, and the folder's events alone tell the writer. Without root the test
    writes them itself.

    No job may exist for a file while its copy is unfinished, and once every copy ended each
    take must be processed whole: its input gone and exactly one output, byte for byte the
    file that was copied, with no message to the user.

    Thread: the message thread (the test's); the pieces are written from it between turns of
    the message loop, while the watch folder lists on its own thread. */
class StalledCopies
{
public:
    /** @param folder      an empty folder for the cases
        @param audioFiles  the bytes of valid WAV, FLAC, MP3 and Ogg files (told apart by
                           their bytes) */
    StalledCopies (const juce::File& folder, std::vector<juce::MemoryBlock> audioFiles);
    ~StalledCopies();

    /** Runs one case, all its choices from the mutator; a fault is a GoogleTest failure. */
    void run (Mutator& mutator);

private:
    struct Runner;
    std::unique_ptr<Runner> runner;
};
} // namespace fuzz
