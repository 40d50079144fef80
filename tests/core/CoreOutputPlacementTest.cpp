// How a normalise job's output comes into place, through the real Core and its workers on
// real files: the finished pass file itself is renamed onto the output name (no second
// write of its bytes), the job is done (its row, the list's counts) only once the output
// exists, and a job that fails removes its pass file at once, not when its row goes.

#include "bench/sonorell-bench/JobLine.h"
#include "core/support/CoreFixtures.h"
#include "core/watch/WatchFolder.h"
#include "engine/fs/FileTransfer.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <map>

using namespace CoreFixtures;

namespace core_output_placement_test
{
/** The names created in, and renamed out of or into, the folders it watches, read after
    the fact from inotify (nothing is polled while the job runs). */
class FolderEvents
{
public:
    struct Event
    {
        juce::File folder;
        juce::String name;
        std::uint32_t mask = 0;
        std::uint32_t cookie = 0; // ties a rename's two halves together
    };

    FolderEvents()
        : descriptor (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
    }

    ~FolderEvents()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool watch (const juce::File& folder)
    {
        const int handle = ::inotify_add_watch (descriptor, folder.getFullPathName().toRawUTF8(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO);
        folders[handle] = folder;
        return descriptor >= 0 && handle >= 0;
    }

    /** Every event queued since the last call. */
    std::vector<Event> read()
    {
        std::vector<Event> events;
        alignas (inotify_event) char buffer[65536];

        for (;;)
        {
            const auto got = ::read (descriptor, buffer, sizeof (buffer));

            if (got <= 0)
                return events;

            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                events.push_back ({folders[event->wd], event->len > 0 ? juce::String (juce::CharPointer_UTF8 (event->name)) : juce::String(),
                                   event->mask, event->cookie});
                at += (ssize_t)sizeof (inotify_event) + (ssize_t)event->len;
            }
        }
    }

private:
    int descriptor;
    std::map<int, juce::File> folders;
};

class CoreOutputPlacement : public CoreTestBase
{
protected:
    ProcessingJob& jobOf (const juce::File& input)
    {
        auto* job = core->getJobList().getJobByInputFile (input);
        EXPECT_NE (job, nullptr) << input.getFullPathName();
        return *job;
    }

    /** Listens to the Core while run() runs: at every change the table hears of, a job that
        is done, and every job the counts call processed, must have its output in place, and
        the JSON line of a done job must name it. @returns what was done too early. */
    juce::StringArray doneBeforeTheOutput (Core& c, const std::function<bool()>& run)
    {
        juce::StringArray doneTooEarly;
        RecordingListener listener (c);
        listener.onChange = [&] (int)
        {
            int withOutput = 0;

            for (const auto& job : c.getJobList().getSharedJobs())
            {
                const auto outputs = job->getOutputFiles();
                const bool inPlace = !outputs.isEmpty() && juce::File (outputs[0]).existsAsFile();
                withOutput += inPlace ? 1 : 0;

                if (job->isProcessed() && !inPlace)
                    doneTooEarly.add (job->getJobName() + " done");

                if (job->isProcessed() && JobLine::forJob (*job)->getProperty ("output").isVoid())
                    doneTooEarly.add (job->getJobName() + "'s line names no output");
            }

            if (c.getJobListSummary().numProcessed > withOutput)
                doneTooEarly.add (juce::String (c.getJobListSummary().numProcessed) + " counted as processed, " + juce::String (withOutput) + " in place");
        };

        c.addListener (&listener);
        const bool ended = run();
        c.removeListener (&listener);
        EXPECT_TRUE (ended);
        return doneTooEarly;
    }
};

TEST_F (CoreOutputPlacement, ThePassFileIsMovedOntoItsOutputAndTheJobIsDoneOnlyThen)
{
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto out = file ("out");

    // The move is for a temporary folder on the output's file system; elsewhere it is a copy.
    if (!FileTransfer::isOnSameDevice (temporary, out))
        GTEST_SKIP() << temporary.getFullPathName() << " and " << out.getFullPathName() << " are on different file systems";

    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    // A loud take is normalised through a pass file; a compliant one (-23 dBFS reads about
    // -23 LUFS) is copied. Long enough for a copy of either to take a while.
    ASSERT_TRUE (writeTone (file ("loud.wav"), 30.0, -10.0f));
    ASSERT_TRUE (writeTone (file ("quiet.wav"), 30.0, -23.0f));
    import (file ("loud.wav"));
    import (file ("quiet.wav"));

    FolderEvents events;
    ASSERT_TRUE (events.watch (temporary));
    ASSERT_TRUE (events.watch (out));

    const auto doneTooEarly = doneBeforeTheOutput (c, [this]
                                                   { return runBatch (true); });
    EXPECT_TRUE (doneTooEarly.isEmpty()) << doneTooEarly.joinIntoString ("; ");

    auto& loud = jobOf (file ("loud.wav"));
    auto& quiet = jobOf (file ("quiet.wav"));
    ASSERT_FALSE (loud.hasErrorsOccured()) << loud.getFailureReason();
    ASSERT_FALSE (quiet.hasErrorsOccured()) << quiet.getFailureReason();
    EXPECT_TRUE (loud.isProcessed());
    EXPECT_TRUE (quiet.isProcessed());

    const auto passName = juce::File (loud.getLocations().getTemporaryFiles()[0]).getFileName();
    const auto outputName = juce::File (loud.getOutputFiles()[0]).getFileName();
    ASSERT_EQ (outputName, "loud_Compliant.wav");
    EXPECT_TRUE (file ("out").getChildFile ("quiet_Compliant.wav").existsAsFile());

    // The pass file's own rename out of the temporary folder is the output's arrival, and
    // nothing was written under the output's name or beside it for it.
    std::uint32_t passMovedOut = 0, outputMovedIn = 0;
    juce::StringArray writtenBesideOutput;

    for (const auto& event : events.read())
    {
        if (event.folder == temporary && event.name == passName && (event.mask & IN_MOVED_FROM) != 0)
            passMovedOut = event.cookie;

        if (event.folder == out && event.name == outputName && (event.mask & IN_MOVED_TO) != 0)
            outputMovedIn = event.cookie;

        if (event.folder == out && (event.mask & IN_CREATE) != 0 && event.name.contains ("loud"))
            writtenBesideOutput.add (event.name);
    }

    EXPECT_NE (passMovedOut, 0u) << passName << " was not renamed";
    EXPECT_EQ (outputMovedIn, passMovedOut) << outputName << " is not the pass file renamed";
    EXPECT_TRUE (writtenBesideOutput.isEmpty()) << writtenBesideOutput.joinIntoString (", ");
    EXPECT_FALSE (temporary.getChildFile (passName).exists());
}

// "Scan" copies each input into the output folder, a compliant one beside the others and one
// that fails into "non_compliant": the job is done (its row, the counts, its JSON line) only
// once its copy is in place, in a user's batch as in the watch folder.
TEST_F (CoreOutputPlacement, AScanIsDoneOnlyOnceItsCopyIsInPlace)
{
    struct Case
    {
        const char* what;
        bool watch;
    };

    const Case cases[] = {{"user batch", false}, {"watch folder", true}};

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        const auto folder = file (testCase.what);
        const auto staging = folder.getChildFile ("staging"), input = folder.getChildFile ("in"), out = folder.getChildFile ("out");

        for (const auto& f : {staging, input, out})
            ASSERT_TRUE (f.createDirectory());

        ioProvider.setOutputDir (out);
        ioProvider.setWatchfolderInputDir (input);
        ioProvider.setWatchfolderOutputDir (out);

        // Long enough for a copy to take a while; -23 dBFS reads about -23 LUFS.
        ASSERT_TRUE (writeTone (staging.getChildFile ("loud.wav"), 30.0, -10.0f));
        ASSERT_TRUE (writeTone (staging.getChildFile ("quiet.wav"), 30.0, -23.0f));

        auto& c = makeCore();
        ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
        c.setProcessingWithNormalizing (false);
        ASSERT_FALSE (c.getDisableSavingCompliantsOnScan());

        std::function<bool()> run;

        if (testCase.watch)
        {
            auto watchFolder = std::make_unique<WatchFolder> (c);
            watchFolder->setRescanIntervalMs (50); // the program lists every 3 s
            c.setWatchFolder (std::move (watchFolder));

            run = [&]
            {
                for (const auto* name : {"loud.wav", "quiet.wav"})
                    if (!staging.getChildFile (name).moveFileTo (input.getChildFile (name)))
                        return false;

                c.setWatchfolderEnabled (true);
                const bool done = pumpUntil ([&]
                                             { return input.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false).isEmpty() && c.getNumJobs() == 0 && !c.isWatchfolderRunActive(); },
                                             120000);
                c.setWatchfolderEnabled (false);
                return done;
            };
        }
        else
        {
            for (const auto* name : {"loud.wav", "quiet.wav"})
            {
                ASSERT_TRUE (staging.getChildFile (name).moveFileTo (input.getChildFile (name)));
                import (input.getChildFile (name));
            }

            run = [this]
            { return runBatch (false); };
        }

        const auto doneTooEarly = doneBeforeTheOutput (c, run);
        EXPECT_TRUE (doneTooEarly.isEmpty()) << doneTooEarly.joinIntoString ("; ");

        EXPECT_TRUE (out.getChildFile ("quiet_Compliant.wav").existsAsFile());
        EXPECT_TRUE (out.getChildFile ("non_compliant/loud.wav").existsAsFile());
    }
}

// The output folder cannot be made (a plain file has its name): the job fails at its
// commit, and its pass file, as large as its output, is gone while its row is still listed.
TEST_F (CoreOutputPlacement, AJobThatFailsRemovesItsPassFileAtOnce)
{
    const auto blocker = file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    ioProvider.setOutputDir (blocker.getChildFile ("out"));

    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    ASSERT_TRUE (writeTone (file ("loud.wav"), 10.0, -10.0f));
    import (file ("loud.wav"));
    ASSERT_TRUE (runBatch (true));

    auto& job = jobOf (file ("loud.wav"));
    ASSERT_TRUE (job.hasErrorsOccured());
    // The folder that could not be made is named, not only the cause.
    EXPECT_EQ (job.getFailureReason(), "the output folder " + blocker.getChildFile ("out").getFullPathName() + " could not be made: " + blocker.getFullPathName() + " is a file, not a folder");

    const auto passFiles = job.getLocations().getTemporaryFiles();
    ASSERT_EQ (passFiles.size(), 1);
    EXPECT_FALSE (juce::File (passFiles[0]).exists()) << passFiles[0];
    EXPECT_EQ (c.getNumJobs(), 1);
}
} // namespace core_output_placement_test
