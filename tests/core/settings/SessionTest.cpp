#include "core/settings/Session.h"
#include "core/Core.h"
#include "core/settings/ApplicationSettings.h"
#include "core/settings/InternalStateMasterModul.h"
#include "core/settings/SessionText.h"
#include "core/settings/StoredFolders.h"
#include "core/settings/ThreadedSessionStorer.h"

#include "core/profiles/StandardProfiles.h"
#include "core/support/JobFixtures.h"
#include "engine/support/TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
/** The input paths of the stored job elements, in element order, with their tags. */
struct StoredJob
{
    juce::String tag;
    juce::String inputPath;

    bool operator== (const StoredJob& other) const { return tag == other.tag && inputPath == other.inputPath; }
};

std::vector<StoredJob> readStoredJobs (const juce::XmlElement& session)
{
    std::vector<StoredJob> stored;

    for (auto* child : session.getChildIterator())
    {
        auto job = ProcessingJob::fromXml (*child, JobFixtures::standardRules());
        stored.push_back ({child->getTagName(), job != nullptr ? job->getInputFiles().joinIntoString ("|") : "<unreadable>"});
    }

    return stored;
}

std::ostream& operator<< (std::ostream& out, const StoredJob& job)
{
    return out << job.tag << "=" << job.inputPath;
}

std::unique_ptr<ProcessingJob> makeJob (const juce::String& path, bool fromWatchFolder)
{
    auto job = JobFixtures::makeScannedStereoJob (path, JobFixtures::compliantStereo());
    job->setWatchFolderJob (fromWatchFolder);
    return job;
}

//==============================================================================
struct StoreCase
{
    const char* name;
    std::vector<bool> fromWatchFolder; // one job per entry, named /in/<index>.wav
    std::vector<StoredJob> expected;
};

class SessionStore : public ::testing::TestWithParam<StoreCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
};

const StoreCase storeCases[] = {
    {"EmptyList", {}, {}},
    {"SecondFromWatchFolder", {false, true, false}, {{"job0", "/in/0.wav"}, {"job1", "/in/2.wav"}}},
    {"OnlyWatchFolderJobs", {true, true}, {}},
    {"UserJobsKeepListOrder", {false, false, true, false}, {{"job0", "/in/0.wav"}, {"job1", "/in/1.wav"}, {"job2", "/in/3.wav"}}},
};
} // namespace

TEST_P (SessionStore, StoresUserJobsNumberedFromZero)
{
    Core core (nullptr, nullptr);
    const auto& testCase = GetParam();

    for (size_t i = 0; i < testCase.fromWatchFolder.size(); ++i)
        core.addJob (makeJob ("/in/" + juce::String ((int)i) + ".wav", testCase.fromWatchFolder[i]), false);

    Session session (core, nullptr);
    juce::XmlElement element (Session::moduleName);
    session.storeState (element);

    EXPECT_EQ (readStoredJobs (element), testCase.expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, SessionStore, ::testing::ValuesIn (storeCases),
                          [] (const ::testing::TestParamInfo<StoreCase>& param)
                          { return std::string (param.param.name); });

TEST (SessionStorer, StoredJobKeepsItsResultsAndState)
{
    JobList jobs;
    auto figures = JobFixtures::compliantStereo();
    figures.integratedLufs = -23.5f;
    jobs.addJob (JobFixtures::makeScannedStereoJob ("/in/take.wav", figures));

    juce::XmlElement element (Session::moduleName);
    ThreadedSessionStorer (jobs, element).run();

    ASSERT_NE (element.getChildByName ("job0"), nullptr);
    auto restored = ProcessingJob::fromXml (*element.getChildByName ("job0"), JobFixtures::standardRules());
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getState(), JobState::analyzed);
    EXPECT_FLOAT_EQ (restored->getResults (false).getIntegratedLoudness(), -23.5f);
}

//==============================================================================
// The settings file keeps the stored session, but a new start begins with no jobs.
TEST (SessionRestart, JobListStartsEmptyAlthoughTheFileHoldsJobs)
{
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInit;

    {
        ApplicationSettings settings;
        InternalStateMasterModul root (&settings, "Sonorell");
        Core core (nullptr, &settings);
        Session session (core, nullptr);
        root.addChild (&core);
        root.addChild (&session);
        root.loadState();

        core.addJob (makeJob ("/in/kept.wav", false), false);
        core.addJob (makeJob ("/in/watched.wav", true), false);
        root.saveState();
        root.removeChild (&session);
        root.removeChild (&core);
    }

    ApplicationSettings settings;
    auto* stored = settings.getUserSettings();
    ASSERT_NE (stored, nullptr);
    const auto tree = stored->getXmlValue ("Sonorell");
    ASSERT_NE (tree, nullptr);
    const auto* storedSession = tree->getChildByName (Session::moduleName);
    ASSERT_NE (storedSession, nullptr);
    EXPECT_EQ (readStoredJobs (*storedSession), (std::vector<StoredJob>{{"job0", "/in/kept.wav"}}));

    InternalStateMasterModul root (&settings, "Sonorell");
    Core core (nullptr, &settings);
    Session session (core, nullptr);
    root.addChild (&core);
    root.addChild (&session);
    root.loadState();

    EXPECT_EQ (core.getNumJobs(), 0);

    root.removeChild (&session);
    root.removeChild (&core);
}

//==============================================================================
// Saved with the settings, the session is written straight as text (thousands of jobs as
// elements would take seconds): the text must be the very one the jobs' elements give, byte
// for byte, whatever the jobs hold. The modules after the session are read back at the next
// start, which leaves the stored jobs unread.
class SessionSaveTest : public ::testing::Test
{
protected:
    /** A module of its own whose one value shows whether its element was read back. */
    struct ValueModule : public InternalStateModul
    {
        using InternalStateModul::InternalStateModul;
        void restoreState (const juce::XmlElement& element) override { value = element.getIntAttribute ("value", -1); }
        void storeState (juce::XmlElement& element) override { element.setAttribute ("value", value); }
        int value = 0;
    };

    SessionSaveTest()
    {
        root.addChild (&before);
        root.addChild (&core);
        root.addChild (&session);
        root.addChild (&after);
        root.loadState();
    }

    ~SessionSaveTest() override
    {
        for (auto* module : {(InternalStateModul*)&before, (InternalStateModul*)&core, (InternalStateModul*)&session, (InternalStateModul*)&after})
            root.removeChild (module);
    }

    /** Jobs of every kind the session meets. */
    void listJobs()
    {
        const std::shared_ptr<const ProcessingProfile> shared (StandardProfiles::createEbuR128v2011());
        const std::shared_ptr<const ProcessingProfile> other (StandardProfiles::createAtsc85());
        const char* const names[] = {"/in/plain.wav", "/in/caf\xc3\xa9 & \"quotes\" <tag> 'x' \xf0\x9f\x8e\xb5.wav", "/in/line\nbreak\r\ttab.wav",
                                     "/in/watched.wav", "/in/ATSC.flac", "/in/no profile.wav", "/in/clipped.wav", "/in/failed.wav"};

        for (int i = 0; i < (int)std::size (names); ++i)
        {
            auto job = JobFixtures::makeJob (juce::String (juce::CharPointer_UTF8 (names[i])), JobFixtures::makeStreamInfo (3));
            auto figures = JobFixtures::compliantStereo();
            figures.integratedLufs = -23.0f + 0.37f * (float)i;
            JobFixtures::fillResults (job->getResults (false), figures);
            job->setProfile (i == 4 ? other : i == 5 ? std::shared_ptr<const ProcessingProfile>()
                                                     : shared);
            job->setWatchFolderJob (i == 3);

            if (i == 6)
                for (int k = 0; k < 40; ++k)
                    job->getResults (false).addOverShoot (k % 2, {1.0f + 0.01f * (float)k, 4800 * (juce::int64)k});

            if (i == 7)
            {
                job->noteFailure ("the input holds no audio");
                job->setMissingOutput (MissingOutput::unreadableInput);
            }

            job->setAnalyzeBill (AnalyzeBill::makeFor ({job->getInputFiles()[0]}));
            core.addJob (std::move (job), false);
        }
    }

    /** The value as the elements of every module (the session's jobs among them) give it. */
    juce::String treeAsElements()
    {
        juce::XmlElement tree ("Sonorell");
        root.storeTree (tree);
        StoredFolders::replaceUnusable (tree);
        return tree.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInit;
    ApplicationSettings settings;
    InternalStateMasterModul root{&settings, "Sonorell"};
    ValueModule before{"SessionNotes"}; // a name that begins as the session's
    Core core{nullptr, &settings};
    Session session{core, nullptr};
    ValueModule after{"AfterSession"};
};

TEST_F (SessionSaveTest, TheSavedTextIsThatOfTheJobsElements)
{
    listJobs();
    root.saveState();
    const auto saved = settings.getUserSettings()->getValue ("Sonorell");

    EXPECT_EQ (saved, treeAsElements());
    EXPECT_EQ (SessionText (core.getJobList()).getNumJobs(), 7) << "the watch-folder job is not stored";
}

TEST_F (SessionSaveTest, ModulesBeforeAndAfterTheStoredJobsAreReadBack)
{
    for (const int numJobs : {0, 3})
    {
        SCOPED_TRACE (numJobs);

        for (int i = 0; i < numJobs; ++i)
            core.addJob (makeJob ("/in/" + juce::String (i) + ".wav", false), false);

        before.value = 11 + numJobs;
        after.value = 22 + numJobs;
        root.saveState();
        before.value = after.value = 0;
        root.loadState();

        EXPECT_EQ (before.value, 11 + numJobs);
        EXPECT_EQ (after.value, 22 + numJobs);
        EXPECT_EQ (core.getNumJobs(), numJobs) << "loading restores no job";
    }
}

//==============================================================================
// Storing while workers write results and the list gains and loses jobs: every store
// is a whole, readable picture, and no removed job is touched after it died.
TEST (SessionConcurrency, StoresWhileJobsChangeAndWorkersWriteResults)
{
    JobList jobs;

    for (int i = 0; i < 8; ++i)
        jobs.addJob (makeJob ("/in/base" + juce::String (i) + ".wav", i % 3 == 1));

    std::atomic<bool> done{false};

    std::thread writer ([&]
                        {
                            std::mt19937 random (1234);
                            std::uniform_real_distribution<float> loudness (-40.0f, -10.0f);

                            while (! done)
                            {
                                for (const auto& job : jobs.getSharedJobs())
                                {
                                    auto figures = JobFixtures::compliantStereo();
                                    figures.integratedLufs = loudness (random);
                                    JobFixtures::fillResults (job->getResults (false), figures);
                                    job->setState (JobState::analyzed);
                                    job->updateColumnValues();
                                }
                            } });

    std::thread importer ([&]
                          {
                              for (int i = 0; ! done; ++i)
                              {
                                  const int id = jobs.addJob (makeJob ("/in/extra" + juce::String (i) + ".wav", i % 2 == 0));
                                  jobs.removeJob (id);
                                  jobs.purgeRemovedJobs();
                              } });

    for (int round = 0; round < 200; ++round)
    {
        juce::XmlElement element (Session::moduleName);

        // Every other round as the settings save it: the jobs' text, read back as elements.
        if (round % 2 == 0)
        {
            ThreadedSessionStorer (jobs, element).run();
        }
        else
        {
            juce::MemoryOutputStream text;
            text << "<Session>";
            SessionText (jobs).write (text);
            text << "</Session>";
            const auto parsed = juce::parseXML (text.toString());
            ASSERT_NE (parsed, nullptr);
            element = *parsed;
        }

        const auto stored = readStoredJobs (element);
        ASSERT_GE (stored.size(), 5u); // the five user jobs that are never removed

        for (size_t k = 0; k < stored.size(); ++k)
        {
            EXPECT_EQ (stored[k].tag, "job" + juce::String ((int)k));
            EXPECT_NE (stored[k].inputPath, "<unreadable>");
        }
    }

    done = true;
    writer.join();
    importer.join();
}
