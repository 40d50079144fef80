#pragma once

#include "FloatSampleDamage.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace fuzz
{
/** A Core, initialised as the program runs it, that scans one input file and then
    normalises it as a user's batch does, and checks how each job ends: with values that are
    all finite (a NaN or an infinity in any of its input or output values, or no loudness for
    audio that is mostly not silence, is a fault), or failed with an error that names a time
    ("... at HH:MM:SS") and without an output. A file holding a NaN or an infinity must fail;
    when the error is about that sample, it names the time of the first one.

    Thread: the message thread (the test's); runs the message loop while a batch runs. */
class MeasuredJobs
{
public:
    /** @param outputFolder  where the normalised files go (emptied after each file) */
    explicit MeasuredJobs (const juce::File& outputFolder);
    ~MeasuredJobs();

    /** Imports the file; when it is taken, scans and normalises it and checks the job.
        @param samples  what the file's samples hold (as summariseFloatSamples reads them),
                        none when it holds no float samples
        @param bytesPerSample  of its float samples: a file of 8 must be refused for its bit
                        depth, nothing of it measured */
    void scanAndNormalise (const juce::File& input, const std::optional<FloatSampleSummary>& samples, int bytesPerSample);

private:
    struct Batch;
    std::unique_ptr<Batch> batch;
};
} // namespace fuzz
