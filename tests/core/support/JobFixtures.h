#pragma once

// Small builders for tests that need jobs with a stream, a profile and results, so that
// tests of the job, the job list, the workers and the reports share one way of making them.

#include "core/jobs/ProcessingJob.h"
#include "core/profiles/StandardProfiles.h"
#include "engine/support/UniqueTemporaryFolder.h"

#include <vector>

namespace JobFixtures
{
/** A stream description as the probe makes it for a file. */
inline StreamInfo makeStreamInfo (int channelMask, double sampleRate = 48000.0, juce::int64 lengthInSamples = 480000,
                                  int bitsPerSample = 24, const juce::String& formatName = "WAV",
                                  bool multiMono = false)
{
    StreamInfo info;
    info.sampleRate = sampleRate;
    info.maxBlockSize = 4096;
    info.lengthInSamples = lengthInSamples;
    info.bitsPerSample = bitsPerSample;
    info.wavMultiChannelMask = channelMask;
    info.formatName = formatName;
    info.multiMonoStream = multiMono;
    return info;
}

/** What a pass leaves in a result holder. */
struct Figures
{
    std::vector<float> peaksLinear; // one per channel; the holder gets as many channels
    float integratedLufs = -23.0f;
    float maxShortTermLufs = -20.0f;
    float maxMomentaryLufs = -17.0f;
    float rangeLu = 5.0f;
};

/** Figures that comply with every built-in EBU R128 profile, for a stereo stream. */
inline Figures compliantStereo() { return {{0.5f, 0.5f}}; }

inline void fillResults (ResultHolder& holder, const Figures& figures)
{
    holder.setNumChannels ((int)figures.peaksLinear.size());

    for (size_t c = 0; c < figures.peaksLinear.size(); ++c)
        holder.setChannelValue ((int)c, figures.peaksLinear[c]);

    holder.setLoudness (figures.integratedLufs, figures.maxShortTermLufs, figures.maxMomentaryLufs, figures.rangeLu);
}

inline const FileGroupingRuleList& standardRules()
{
    static const auto rules = []
    {
        FileGroupingRuleList list;
        addStandardFileGroupingRules (list);
        return list;
    }();
    return rules;
}

/** A job for the input path with the stream and (optionally) a profile; no output path. */
inline std::unique_ptr<ProcessingJob> makeJob (const juce::String& inputPath, const StreamInfo& info,
                                               std::unique_ptr<ProcessingProfile> profile = {})
{
    auto job = std::make_unique<ProcessingJob> (standardRules(), AudioFileLocationSet (inputPath));
    job->setStreamInfo (info);
    job->setProfile (std::move (profile));
    job->updateColumnValues();
    return job;
}

/** A stereo job measured as compliant against "EBU R128 (2011)". */
inline std::unique_ptr<ProcessingJob> makeScannedStereoJob (const juce::String& inputPath, const Figures& figures)
{
    auto job = makeJob (inputPath, makeStreamInfo (3), StandardProfiles::createEbuR128v2011());
    fillResults (job->getResults (false), figures);
    job->setState (JobState::analyzed);
    job->updateColumnValues();
    return job;
}

/** A folder in the system's temporary folder, deleted with its contents at the end. */
struct TemporaryFolder
{
    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File folder{fixtures::createUniqueTemporaryFolder ("sonorell-jobtest-")};
};
} // namespace JobFixtures
