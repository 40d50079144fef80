// Reading a stored session back into the job list on a thread of its own. Headless: the
// task is launched without its window, and its dialog goes to an overlay host off the desktop.

#include "app/import/ThreadedSessionRestorer.h"
#include "app/import/BackgroundTasks.h"
#include "app/import/support/SessionRestoreFixtures.h"
#include "core/settings/Session.h"
#include "core/support/JobFixtures.h"
#include "support/MessageLoopWaits.h"
#include "ui/support/LookFixture.h"
#include "ui/support/TestOverlayHost.h"

#include <gtest/gtest.h>

#include <thread>

using namespace sonorell;

namespace
{
/** Runs the message loop until the condition holds or 5 s have passed. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    return test_support::pumpUntil (condition, timeoutMs);
}

/** Records the Core's change codes and how many jobs it held at each. */
struct CodeRecorder : public Core::ChangeListener
{
    explicit CodeRecorder (Core& c)
        : core (c)
    {
        core.addListener (this);
    }
    ~CodeRecorder() override { core.removeListener (this); }

    void coreChanged (int code) override
    {
        codes.add (code);
        jobsAtCode.add (core.getNumJobs());
    }

    Core& core;
    juce::Array<int> codes, jobsAtCode;
};

/** What a job of the stored session should come back as. */
struct ExpectedJob
{
    const char* name;
    int state;
    float inputLufs;
    float outputLufs; // 0: the output side holds nothing
};

const ExpectedJob firstJob{"first.wav", JobState::analyzed, -23.5f, 0.0f};
const ExpectedJob thirdJob{"third.wav", JobState::analyzed | JobState::normalized, -31.0f, -23.0f};

std::unique_ptr<ProcessingJob> makeJob (const juce::String& path, const ExpectedJob& expected)
{
    auto figures = JobFixtures::compliantStereo();
    figures.integratedLufs = expected.inputLufs;
    auto job = JobFixtures::makeScannedStereoJob (path, figures);

    if (expected.outputLufs != 0.0f)
    {
        figures.integratedLufs = expected.outputLufs;
        JobFixtures::fillResults (job->getResults (true), figures);
    }

    job->setState (expected.state);
    job->updateColumnValues();
    return job;
}

class ThreadedSessionRestorerTest : public ui_test::LookFixture
{
protected:
    ThreadedSessionRestorerTest() { core = std::make_unique<Core> (nullptr, nullptr); }

    ~ThreadedSessionRestorerTest() override
    {
        BackgroundTasks::getInstance().stopAndDeleteAll();
        core.reset();
    }

    /** The "Session" element as the program stores it: three jobs, the second from the
        watch folder (which is never stored). */
    static juce::XmlElement storeThreeJobs()
    {
        Core source (nullptr, nullptr);
        source.addJob (makeJob ("/in/first.wav", firstJob), false);
        auto watched = makeJob ("/in/watched.wav", firstJob);
        watched->setWatchFolderJob (true);
        source.addJob (std::move (watched), false);
        source.addJob (makeJob ("/in/third.wav", thirdJob), false);

        juce::XmlElement element (Session::moduleName);
        Session (source, nullptr).storeState (element);
        return element;
    }

    static void expectJob (const ProcessingJob* job, const ExpectedJob& expected)
    {
        ASSERT_NE (job, nullptr);
        EXPECT_EQ (job->getJobName(), expected.name);
        EXPECT_EQ (job->getState(), expected.state);
        EXPECT_FLOAT_EQ (job->getResults (false).getIntegratedLoudness(), expected.inputLufs);
        if (expected.outputLufs != 0.0f)
        {
            EXPECT_FLOAT_EQ (job->getResults (true).getIntegratedLoudness(), expected.outputLufs);
        }
    }

    /** The notes field of the shown "Restore session" dialog, or null. */
    juce::TextEditor* shownNotes()
    {
        auto* dialog = host.getShownContent<Dialog>();
        return dialog != nullptr ? dynamic_cast<juce::TextEditor*> (dialog->getCustomComponent()) : nullptr;
    }

    ui_test::TestOverlayHost host;
    std::unique_ptr<Core> core;
};

TEST_F (ThreadedSessionRestorerTest, RestoresTheStoredUserJobsAndAnnouncesThemOnceAfterTheLast)
{
    const auto session = storeThreeJobs();
    ASSERT_EQ (session.getNumChildElements(), 2);
    CodeRecorder recorder (*core);

    ThreadedSessionRestorer restorer (*core, session);
    restorer.run(); // on this thread: every notice of the run is still pending afterwards

    ASSERT_EQ (core->getNumJobs(), 2);
    expectJob (core->getJobs()[0], firstJob);
    expectJob (core->getJobs()[1], thirdJob);
    EXPECT_TRUE (restorer.getErrors().isEmpty());
    EXPECT_DOUBLE_EQ (restorer.getProgress(), 1.0);

    ASSERT_TRUE (pumpUntil ([&]
                            { return !recorder.codes.isEmpty(); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // a second notice would arrive now
    EXPECT_EQ (recorder.codes, juce::Array<int>{(int)Core::jobListChanged});
    EXPECT_EQ (recorder.jobsAtCode, juce::Array<int>{2});

    restorer.threadComplete();
    EXPECT_EQ (host.numShown, 0); // nothing to report
}

TEST_F (ThreadedSessionRestorerTest, ElementsThatAreNoJobAreNamedInTheDialogAndTheOthersRestored)
{
    auto session = storeThreeJobs();
    // A job whose file locations were lost, and a stranger among the jobs.
    auto* damaged = new juce::XmlElement (*session.getChildByName ("job0"));
    damaged->setTagName ("job1");
    damaged->deleteAllChildElementsWithTagName ("AudioFileLocationSet");
    session.getChildByName ("job1")->setTagName ("job2");
    session.insertChildElement (damaged, 1);
    session.addChildElement (new juce::XmlElement ("broken"));

    auto task = std::make_unique<ThreadedSessionRestorer> (*core, session);
    task->setWindowFactory ({});
    ThreadedSessionRestorer::launch (std::move (task));
    EXPECT_EQ (BackgroundTasks::getInstance().getNumTasks(), 1);
    ASSERT_TRUE (pumpUntil ([]
                            { return BackgroundTasks::getInstance().getNumTasks() == 0; }));

    ASSERT_EQ (core->getNumJobs(), 2);
    expectJob (core->getJobs()[0], firstJob);
    expectJob (core->getJobs()[1], thirdJob);

    auto* dialog = host.getShownContent<Dialog>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (host.numShown, 1);
    EXPECT_EQ (dialog->getTitleText().getText(), "Restore session");
    EXPECT_EQ (dialog->getMessageText().getText(), "Could not restore previous session.");
    ASSERT_EQ (dialog->getButtons().size(), 1);

    auto* notes = shownNotes();
    ASSERT_NE (notes, nullptr);
    EXPECT_EQ (notes->getText(), "job1: not a job\nbroken: not a job");
    EXPECT_TRUE (notes->isReadOnly());
    EXPECT_TRUE (notes->isMultiLine());

    // The field is a flat dark area without an outline: below the two lines of text, its
    // middle and its edges are the background.
    notes->setSize (230, 80);
    const auto image = notes->createComponentSnapshot (notes->getLocalBounds());
    for (auto point : {juce::Point<int> (115, 70), juce::Point<int> (0, 79), juce::Point<int> (229, 75)})
        EXPECT_EQ (image.getPixelAt (point.x, point.y), juce::Colour (0xff333333)) << point.toString();
}

TEST_F (ThreadedSessionRestorerTest, TheNotesFieldFollowsItsTextButNeverPushesTheButtonOffTheDisplay)
{
    const juce::Rectangle<int> display (0, 0, 800, 600);

    // The notes are laid out 200 pixels wide: a short one makes a narrow field, a long one
    // wraps at 200 (the field adds 30 for its scroll bar and margins), even an element name
    // without a space to break at.
    const auto narrow = createRestoreErrorDialog ({"job3: not a job"}, display);
    const auto wide = createRestoreErrorDialog ({juce::String::repeatedString ("element", 12) + ": not a job"}, display);
    EXPECT_LT (narrow->getCustomComponent()->getWidth(), 200);
    EXPECT_GT (wide->getCustomComponent()->getWidth(), 200);
    EXPECT_LE (wide->getCustomComponent()->getWidth(), 230);

    // Hundreds of notes: the field scrolls, and the dialog with its button stays on a small display.
    juce::StringArray many;
    for (int i = 0; i < 500; ++i)
        many.add ("job" + juce::String (i) + ": not a job");
    const auto tall = createRestoreErrorDialog (many, display);
    EXPECT_LE (tall->getHeight(), display.getHeight());
    ASSERT_EQ (tall->getButtons().size(), 1);
    EXPECT_TRUE (tall->getLocalBounds().contains (tall->getButtons()[0]->getBounds()));
    EXPECT_GT (tall->getCustomComponent()->getHeight(), 0);
}

//==============================================================================
TEST_F (ThreadedSessionRestorerTest, QuittingDuringARestoreStopsAndJoinsTheThreadBeforeTheCoreGoes)
{
    juce::XmlElement session (Session::moduleName);
    {
        Core source (nullptr, nullptr);
        for (int i = 0; i < 1000; ++i)
            source.addJob (makeJob ("/in/" + juce::String (i) + ".wav", firstJob), false);
        Session (source, nullptr).storeState (session);
    }

    restore_test::RestoreProbe probe;
    auto target = std::make_unique<restore_test::HeldCoreTarget> (*core, probe);
    auto task = std::make_unique<ThreadedSessionRestorer> (std::move (target), session);
    task->setWindowFactory ({});
    auto* running = ThreadedSessionRestorer::launch (std::move (task));

    while (probe.reached.load() < restore_test::RestoreProbe::holdBefore)
        juce::Thread::yield();

    // Quit while the restore is held: the held job is let go only once the stop has reached
    // the thread, which must then end before the task and the Core go.
    std::thread releaser ([&]
                          {
                              while (! running->threadShouldExit())
                                  std::this_thread::yield();
                              probe.release(); });
    BackgroundTasks::getInstance().stopAndDeleteAll();
    releaser.join();

    const int restored = core->getNumJobs();
    core.reset();
    probe.note ("core deleted");

    EXPECT_EQ (probe.getLog(), juce::StringArray ({"restore ended", "task deleted", "core deleted"}));
    EXPECT_GE (restored, restore_test::RestoreProbe::holdBefore);
    EXPECT_LT (restored, 1000);
    EXPECT_EQ (BackgroundTasks::getInstance().getNumTasks(), 0);
}
} // namespace
