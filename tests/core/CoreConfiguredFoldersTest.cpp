// The folders the user configures for results are never made again where they vanished: a
// folder renamed away while the program runs, or one whose disk or share is not mounted, is
// missing, and the job, report or summary that needed it fails naming it.

#include "core/support/CaseInsensitiveDisk.h"
#include "core/support/CoreFixtures.h"
#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/MountTable.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace CoreFixtures;

namespace core_configured_folders_test
{
// Runs real batches after a configured result folder has gone, and checks that the loss is told by
// label and path and that nothing is made in its place. The parameterised test renames one of
// three folders away between import and batch, then looks for the missing text where that kind of
// failure surfaces: the job's failure reason, its report error, or the messages gathered by the
// sink. The other fixture works through the mount attributes that the IOProvider stores and
// restores. There the folder is set or restored before the Core is made, as at a program start.
struct CollectedMessages : public MessageSink
{
    void showMessage (const DialogMessage& message) override { texts.add (message.message); }
    juce::StringArray texts;
};

// Which folder a case takes away; it picks both the path to rename and the place where the failure
// is looked for.
enum class Folder
{
    output,
    perFileReports,
    summary
};

struct GoneCase
{
    const char* name;
    Folder gone;
    // Has to be the label that belongs to the folder in gone, because the expected text is built
    // from the two together.
    const char* label;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of GoneCase;
// failures then show the case's name.
void PrintTo (const GoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class CoreConfiguredFolders : public CoreTestBase,
                              public ::testing::WithParamInterface<GoneCase>
{
protected:
    // Makes the two report folders before they are configured, so that each exists and can be
    // renamed later. The checks are EXPECT because the fatal ASSERT macros need a function
    // returning void.
    Core& makeReportingCore()
    {
        auto& c = makeCore();
        EXPECT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
        auto& manager = c.getReportManager();

        for (const auto& folder : {perFile, summary})
            EXPECT_TRUE (folder.createDirectory());

        manager.setCreateSummaryReport (true);
        manager.setSummaryReportPath (summary);
        manager.setCreateReportPerFile (true);
        manager.setUseReportPerFileCollectionPath (true);
        manager.setReportPerFileCollectionPath (perFile);
        c.setMessageSink (&messages);
        return c;
    }

    juce::File folderOf (Folder which) const
    {
        switch (which)
        {
            case Folder::output:
                return file ("out");
            case Folder::perFileReports:
                return perFile;
            // Leaves the switch for the return below it, so every path returns a value without a
            // default label.
            case Folder::summary:
                break;
        }

        return summary;
    }

    juce::File perFile = file ("per-file");
    juce::File summary = file ("summary");
    CollectedMessages messages;
};

TEST_P (CoreConfiguredFolders, AFolderRenamedAwayDuringTheRunIsNotMadeAgain)
{
    const auto& c = GetParam();
    makeReportingCore();
    ASSERT_TRUE (writeTone (file ("loud.wav"), 2.0, -10.0f));
    import (file ("loud.wav"));

    const auto folder = folderOf (c.gone);
    // The move comes after the configuration and the import, so the folder was there when it was
    // chosen and is gone when the batch needs it. If it had not existed, the move would fail and
    // stop the test here.
    ASSERT_TRUE (folder.moveFileTo (folder.getSiblingFile ("moved away")));

    ASSERT_TRUE (runBatch (true));
    pumpFor (200); // the summary's message is posted

    EXPECT_FALSE (folder.exists()) << "made again";

    const auto missing = ConfiguredFolders::missingText (c.label, folder);
    const auto job = core->getJobList().getSharedJobs().front();
    juce::String told;

    // The three losses surface in different places. Without the output folder the job itself
    // fails, and not because of its input; without the report folder the job is still normalized
    // and only its report error is set; the summary belongs to no single job, so its failure
    // arrives as a message.
    switch (c.gone)
    {
        case Folder::output:
            told = job->getFailureReason();
            EXPECT_TRUE (job->failedOutsideTheInput());
            break;
        case Folder::perFileReports:
            told = job->getReportError();
            EXPECT_TRUE (job->hasStateBit (JobState::normalized)) << "the audio is in place";
            break;
        case Folder::summary:
            told = messages.texts.joinIntoString ("\n");
            break;
    }

    EXPECT_TRUE (told.contains (missing)) << told;
    // The sink is a member of this fixture and is destroyed before the inherited core, so the
    // pointer is taken back first.
    core->setMessageSink (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Cases, CoreConfiguredFolders,
                          ::testing::Values (GoneCase{"OutputFolder", Folder::output, IOProvider::outputFolderLabel},
                                             GoneCase{"ReportFolder", Folder::perFileReports, ReportManager::reportFolderLabel},
                                             GoneCase{"SummaryFolder", Folder::summary, ReportManager::summaryFolderLabel}),
                          [] (const ::testing::TestParamInfo<GoneCase>& param)
                          { return std::string (param.param.name); });

// The settings keep the mount a chosen folder lies on; a start whose settings name a mount
// that is not there (a share not connected: its mount point an empty folder of the disk
// below) makes nothing under it.
class CoreConfiguredFolderAtAStart : public CoreTestBase
{
};

TEST_F (CoreConfiguredFolderAtAStart, AnOutputFolderWhoseShareIsNotMountedIsNotMade)
{
    // Starting from a state the provider stored itself means that only the folder and its mount
    // attributes differ from real settings.
    juce::XmlElement stored ("IOProvider");
    ioProvider.storeState (stored);
    const auto mountOfOutput = MountTable::read().mountOf (file ("out"));
    ASSERT_TRUE (mountOfOutput.has_value());
    EXPECT_EQ (stored.getStringAttribute ("OutputDirMountPoint"), mountOfOutput->mountPoint) << "the chosen folder's mount is kept";

    const auto mountPoint = file ("share");
    // The mount point exists, so making "out" below it would succeed on the local disk; only the
    // stored mount tells that the share is absent.
    ASSERT_TRUE (mountPoint.createDirectory());
    const auto onShare = mountPoint.getChildFile ("out");
    stored.setAttribute ("OutputDir", onShare.getFullPathName());
    stored.setAttribute ("OutputDirMountPoint", mountPoint.getFullPathName());
    stored.setAttribute ("OutputDirMountRoot", "/music");
    stored.setAttribute ("OutputDirMountSource", "server:/music");
    stored.setAttribute ("OutputDirMountType", "nfs4");
    ioProvider.restoreState (stored);

    auto& started = makeCore();
    ASSERT_TRUE (started.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    ASSERT_TRUE (writeTone (file ("loud.wav"), 2.0, -10.0f));
    import (file ("loud.wav"));
    ASSERT_TRUE (runBatch (true));

    const auto job = started.getJobList().getSharedJobs().front();
    EXPECT_TRUE (job->getFailureReason().contains (ConfiguredFolders::missingText (IOProvider::outputFolderLabel, onShare)))
        << job->getFailureReason();
    EXPECT_FALSE (onShare.exists()) << "made on the disk below the share's mount point";
}

// A USB disk that comes back gets another device node: the output folder on it is found
// there again, and the settings name the mount it came back as. Another disk put in at
// the same point, without the folder, is not the folder's: nothing is made on it.
TEST_F (CoreConfiguredFolderAtAStart, AnOutputFolderOnADiskThatComesBackFromAnotherDeviceIsFoundThere)
{
    const auto scratch = file ("scratch");
    ASSERT_TRUE (scratch.createDirectory());
    CaseInsensitiveDisk disk (CaseInsensitiveDisk::Kind::exfatFuse, scratch);

    // A machine that cannot provide such a disk skips the test and gives the reason.
    if (disk.folder() == juce::File())
        GTEST_SKIP() << disk.whyNot.toStdString();

    const auto out = disk.folder().getChildFile ("out");
    ASSERT_TRUE (out.createDirectory());
    // Chosen while the disk is mounted from its first device, so the stored mount source names
    // that device.
    ioProvider.setOutputDir (out);
    juce::XmlElement chosen ("IOProvider");
    ioProvider.storeState (chosen);
    EXPECT_EQ (chosen.getStringAttribute ("OutputDirMountSource"), disk.getDevice());

    const auto firstDevice = disk.getDevice();
    const auto secondDevice = disk.mountAgainFromAnotherDevice (false);
    ASSERT_TRUE (secondDevice.isNotEmpty()) << disk.whyNot;
    // With the same device node again, the rest would pass without showing that the folder is
    // found across a change.
    ASSERT_NE (secondDevice, firstDevice);

    auto& started = makeCore();
    ASSERT_TRUE (started.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    // Runs one file through a batch and returns its job, looked up by name because the list may
    // also hold the job of an earlier call. Returns null if there is none, which the callers
    // assert against.
    const auto runOne = [&] (const juce::String& name)
    {
        EXPECT_TRUE (writeTone (file (name), 2.0, -10.0f));
        import (file (name));
        EXPECT_TRUE (runBatch (true));

        for (const auto& job : started.getJobList().getSharedJobs())
            if (job->getJobName() == name)
                return job;

        return JobList::JobPtr();
    };

    const auto job = runOne ("loud.wav");
    ASSERT_NE (job, nullptr);
    EXPECT_FALSE (job->hasErrorsOccured()) << job->getFailureReason();
    EXPECT_EQ (out.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 1);

    // Stored afresh after the batch: the source now has to be the second device, though the folder
    // was chosen on the first.
    juce::XmlElement stored ("IOProvider");
    ioProvider.storeState (stored);
    EXPECT_EQ (stored.getStringAttribute ("OutputDirMountSource"), secondDevice) << "the mount it came back as is remembered";

    // The path in out stays the same while the disk behind it is now a different one, so the next
    // run must fail although something is mounted there.
    ASSERT_TRUE (disk.mountAgainFromAnotherDevice (true).isNotEmpty()) << disk.whyNot;
    const auto onAnother = runOne ("loud2.wav");
    ASSERT_NE (onAnother, nullptr);
    EXPECT_TRUE (onAnother->getFailureReason().contains (ConfiguredFolders::missingText (IOProvider::outputFolderLabel, out)))
        << onAnother->getFailureReason();
    EXPECT_TRUE (ConfiguredFolders::missingText (IOProvider::outputFolderLabel, out).endsWith ("connect its disk or share, or choose the folder again in the Preferences"));
    EXPECT_FALSE (out.exists()) << "made on another disk";
}
} // namespace core_configured_folders_test
