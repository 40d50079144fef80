// Quitting the program with a long job list: from Ctrl+Q to the end of the program's own
// shutdown takes seconds, not minutes, and the settings file then holds every job the user
// imported, as the session has always stored them. The program runs in this process as
// JUCE's main runs it; Ctrl+Q is a real key press through the server's test extension.

#include "app/shell/Peer.h"
#include "app/shell/SonorellApp.h"
#include "core/Core.h"
#include "core/profiles/StandardProfiles.h"
#include "core/settings/ApplicationSettings.h"
#include "core/settings/Session.h"
#include "core/support/JobFixtures.h"
#include "engine/support/TemporaryHome.h"

#include "FakeInput.h"
#include "support/MessageLoopWaits.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// A day's archive of takes, scanned: each job holds its results and the profile it ran with.
constexpr int numJobs = 20000;

// Quitting so took 25 to 40 s before the session was written in time linear in the jobs (its
// elements appended one by one, each walking the list of those before it), and about 2 s
// since. The bound leaves room for a machine loaded by the other tests (7.6 s seen).
constexpr double quitBoundMs = 15000.0;

class QuitWithManyJobsTest : public testing::Test
{
protected:
    ~QuitWithManyJobsTest() override
    {
        if (app != nullptr)
            endRun();
    }

    void start()
    {
        ASSERT_TRUE (fake_input::isAvailable());
        juceInitialiser.emplace();
        app = std::make_unique<sonorell::SonorellApp>();
        ASSERT_TRUE (static_cast<juce::JUCEApplicationBase&> (*app).initialiseApp());
        ASSERT_TRUE (fake_input::waitFor ([]
                                          {
            auto* peer = sonorell::getPeer();
            return peer != nullptr && peer->isShowing(); },
                                          10000));
        ASSERT_TRUE (test_support::deliverPosted (10000));
    }

    /** The jobs of a scanned batch: one profile snapshot shared by all, as the Core hands out. */
    void listScannedJobs()
    {
        auto& core = *sonorell::getPeer()->getCore();
        const std::shared_ptr<const ProcessingProfile> profile (StandardProfiles::createEbuR128v2011());

        for (int i = 0; i < numJobs; ++i)
        {
            auto job = JobFixtures::makeJob ("/media/archive/take" + juce::String (i) + ".wav", JobFixtures::makeStreamInfo (3));
            job->setProfile (profile);
            auto figures = JobFixtures::compliantStereo();
            figures.integratedLufs = -23.0f - 0.0001f * (float)i;
            JobFixtures::fillResults (job->getResults (false), figures);
            job->setState (JobState::analyzed);
            core.addJob (std::move (job), false);
        }

        core.notifyListeners (Core::jobListChanged, false);
        ASSERT_TRUE (test_support::deliverPosted (60000));
    }

    void endRun()
    {
        EXPECT_EQ (app->shutdownApp(), 0);
        app.reset();
        juceInitialiser.reset();
    }

    /** The Session element of the settings file written at the end. */
    static std::unique_ptr<juce::XmlElement> readStoredSession()
    {
        const juce::ScopedJuceInitialiser_GUI reading;
        juce::PropertiesFile file (ApplicationSettings::createPropertiesOptions());
        auto tree = file.getXmlValue ("Sonorell");

        if (tree == nullptr)
            return nullptr;

        auto* session = tree->getChildByName (Session::moduleName);
        return session != nullptr ? std::make_unique<juce::XmlElement> (*session) : nullptr;
    }

    TemporaryHome home;
    std::optional<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    std::unique_ptr<sonorell::SonorellApp> app;
};

TEST_F (QuitWithManyJobsTest, CtrlQEndsTheProgramInSecondsAndTheSessionHoldsEveryJob)
{
    ASSERT_NO_FATAL_FAILURE (start());
    ASSERT_NO_FATAL_FAILURE (listScannedJobs());

    // A preference of the user's, to be found again at the next start.
    auto& core = *sonorell::getPeer()->getCore();
    core.setNumOfWorkersAreRestricted (true);
    core.setNumParallelWorkers (2);

    auto& peer = *sonorell::getPeer();
    ASSERT_TRUE (fake_input::focusWindowOf (peer, 10000));
    const auto pressed = juce::Time::getMillisecondCounterHiRes();
    fake_input::pressKeys ({"Control_L", "q"});
    ASSERT_TRUE (fake_input::waitFor ([]
                                      { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); },
                                      10000))
        << "no question is asked without a batch or a watch folder";

    endRun();
    const auto quitMs = juce::Time::getMillisecondCounterHiRes() - pressed;
    EXPECT_LT (quitMs, quitBoundMs);

    const auto session = readStoredSession();
    ASSERT_NE (session, nullptr);
    ASSERT_EQ (session->getNumChildElements(), numJobs);

    int index = 0;

    for (const auto* child : session->getChildIterator())
    {
        ASSERT_EQ (child->getTagName(), "job" + juce::String (index));

        if (index == 0 || index == numJobs - 1)
        {
            const auto job = ProcessingJob::fromXml (*child, JobFixtures::standardRules());
            ASSERT_NE (job, nullptr);
            EXPECT_EQ (job->getInputFiles()[0], "/media/archive/take" + juce::String (index) + ".wav");
            EXPECT_FLOAT_EQ (job->getResults (false).getIntegratedLoudness(), -23.0f - 0.0001f * (float)index);
            ASSERT_NE (job->getProfile(), nullptr);
            EXPECT_EQ (job->getProfile()->getName(), "EBU R128 (2011)");
        }

        ++index;
    }
}

// The settings a long job list was saved with are read at the next start (a file that large
// was once set aside as unreadable, and the user's preferences with it); the stored jobs are
// not read back.
TEST_F (QuitWithManyJobsTest, TheNextStartReadsTheSettingsSavedWithTheJobs)
{
    ASSERT_NO_FATAL_FAILURE (start());
    ASSERT_NO_FATAL_FAILURE (listScannedJobs());
    sonorell::getPeer()->getCore()->setNumOfWorkersAreRestricted (true);
    sonorell::getPeer()->getCore()->setNumParallelWorkers (2);
    endRun();

    ASSERT_NO_FATAL_FAILURE (start());
    const auto& core = *sonorell::getPeer()->getCore();
    EXPECT_TRUE (core.getNumOfWorkersAreRestricted());
    EXPECT_EQ (core.getNumParallelWorkers(), 2);
    EXPECT_EQ (core.getNumJobs(), 0);
    EXPECT_FALSE (ApplicationSettings::createPropertiesOptions().getDefaultFile().getSiblingFile ("Sonorell.settings.unreadable").exists());
    endRun();
}
} // namespace
