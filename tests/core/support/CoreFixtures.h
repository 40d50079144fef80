#pragma once

// A Core running on a JUCE message loop without a window, in a temporary home, with
// helpers to wait for conditions while the loop runs, and audio files made at test time.

#include "core/Core.h"
#include "core/support/JobFixtures.h"
#include "core/support/WorkerFixtures.h"
#include "engine/naming/IOProvider.h"
#include "engine/support/TemporaryHome.h"
#include "support/MessageLoopWaits.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace CoreFixtures
{
/** Runs the message loop until the condition holds or the timeout ends.
    @returns whether the condition held. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    return test_support::pumpUntil (condition, timeoutMs);
}

/** Runs the message loop for a while, delivering what is posted. */
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Records the change codes it receives and, for each, whether a run was active. */
class RecordingListener : public Core::ChangeListener
{
public:
    explicit RecordingListener (Core& c)
        : core (c)
    {
    }

    void coreChanged (int code) override
    {
        codes.push_back (code);
        runningAtCode.push_back (core.isProcessingActive());

        if (onChange)
            onChange (code);
    }

    int count (int code) const { return (int)std::count (codes.begin(), codes.end(), code); }
    void clear()
    {
        codes.clear();
        runningAtCode.clear();
    }

    Core& core;
    std::vector<int> codes;
    std::vector<bool> runningAtCode;
    std::function<void (int)> onChange;
};

/** A stereo (or other mask) WAV file of a sine at the peak level, numSeconds long. */
inline bool writeTone (const juce::File& file, double numSeconds, float peakDb = -20.0f, int channelMask = 3,
                       double sampleRate = 48000.0, double frequencyHz = 997.0)
{
    return WorkerFixtures::writeWav (file, channelMask, sampleRate, 24, (juce::int64) (numSeconds * sampleRate),
                                     WorkerFixtures::sine (sampleRate, frequencyHz, peakDb));
}

/** The JUCE message loop, a temporary home (no real settings or documents are touched),
    the output folders and a Core made fresh for each test. */
class CoreTestBase : public ::testing::Test
{
protected:
    CoreTestBase()
    {
        files.folder.getChildFile ("out").createDirectory();
        ioProvider.setOutputDir (files.folder.getChildFile ("out"));
        ioProvider.setOutputPathGenerationType (IOProvider::customNormalizedFolderWithModifiedFileName);
    }

    ~CoreTestBase() override
    {
        core.reset();
    }

    /** Makes and initialises the Core (tick and integrity thread run). */
    Core& makeCore (bool initialise = true)
    {
        core = std::make_unique<Core> (&ioProvider, nullptr);
        core->setDocumentOpener (nullptr);

        if (initialise)
            core->initialise();

        return *core;
    }

    juce::File file (const juce::String& name) const { return files.folder.getChildFile (name); }

    /** Imports a file and expects it to be accepted. */
    void import (const juce::File& f)
    {
        const auto error = core->importFiles (f, false);
        ASSERT_FALSE (error.isError()) << f.getFullPathName() << ": " << error.getDescription();
    }

    /** Starts a user batch and waits for its end. */
    bool runBatch (bool normalize, int timeoutMs = 60000)
    {
        core->setProcessingWithNormalizing (normalize);
        core->startProcessing (true);
        return pumpUntil ([this]
                          { return !core->isUserBatchRunning(); },
                          timeoutMs);
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    TemporaryHome home;
    JobFixtures::TemporaryFolder files;
    IOProvider ioProvider;
    std::unique_ptr<Core> core;
};
} // namespace CoreFixtures
