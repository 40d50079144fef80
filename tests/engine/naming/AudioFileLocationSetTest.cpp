#include "engine/naming/AudioFileLocationSet.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/HeldFolders.h"
#include "engine/naming/StagingFileName.h"

#include "engine/support/TemporaryHome.h"
#include "support/ScopedMount.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
AudioFileLocationSet makeSet (const juce::String& input, const juce::String& output, const juce::StringArray& suffixes)
{
    AudioFileLocationSet set (input, output);

    for (const auto& suffix : suffixes)
        set.addDiscriminator (suffix);

    return set;
}

class AudioFileLocationSetFiles : public ::testing::Test
{
protected:
    juce::File folder (const juce::String& name) const
    {
        auto f = home.scratch().getChildFile (name);
        f.createDirectory();
        return f;
    }

    static juce::File write (const juce::File& file, const juce::String& content)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return file;
    }

    static ino_t inodeOf (const juce::File& file)
    {
        struct stat info;
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
    }

    static juce::Array<juce::File> leftovers (const juce::File& dir)
    {
        return dir.findChildFiles (juce::File::findFiles, true, "*.sonoTemp");
    }

    TemporaryHome home;
};
} // namespace

TEST (AudioFileLocationSet, GroupNamesUseTildeInPlaceOfTheSuffix)
{
    struct Case
    {
        const char* input;
        juce::StringArray suffixes;
        const char* stored;
        const char* display;
        juce::StringArray inputs;
    };

    const Case cases[] = {
        {"/x/take.wav", {}, "/x/take.wav", "/x/take.wav", {"/x/take.wav"}},
        {"/x/take_L.wav", {"_L", "_R", "_C"}, "/x/take~.wav", "/x/take.wav", {"/x/take_L.wav", "/x/take_R.wav", "/x/take_C.wav"}},
        {"/x/take.L.wav", {".L", ".R"}, "/x/take~.wav", "/x/take.wav", {"/x/take.L.wav", "/x/take.R.wav"}},
        // The first file of a group may carry any of the group's suffixes.
        {"/x/take_R.flac", {"_L", "_R"}, "/x/take~.flac", "/x/take.flac", {"/x/take_L.flac", "/x/take_R.flac"}},
        // Suffixes compare case-sensitively: "_l" is not "_L", so nothing collapses.
        {"/x/take_l.wav", {"_L"}, "/x/take_l.wav", "/x/take_l.wav", {"/x/take_l_L.wav"}},
        // A single file with "~" in its own name is shown without it but read as it is.
        {"/x/take~.wav", {}, "/x/take~.wav", "/x/take.wav", {"/x/take~.wav"}},
    };

    for (const auto& c : cases)
    {
        const auto set = makeSet (c.input, {}, c.suffixes);
        EXPECT_EQ (set.getInputFileName (true), c.stored) << c.input;
        EXPECT_EQ (set.getInputFileName (false), c.display) << c.input;
        EXPECT_EQ (set.getInputFiles(), c.inputs) << c.input;
        EXPECT_EQ (set.getNumFiles(), c.inputs.size());
        EXPECT_EQ (set.isGroup(), !c.suffixes.isEmpty());

        for (const auto& path : c.inputs)
            EXPECT_TRUE (set.containsInputFile (juce::File (path))) << path;

        EXPECT_FALSE (set.containsInputFile (juce::File (juce::String (c.input).toUpperCase())));
    }
}

TEST (AudioFileLocationSet, GroupOutputsExpandPerChannel)
{
    auto set = makeSet ("/x/take_L.wav", {}, {"_L", "_R"});
    set.setOutputFile ("/out/take_Compliant.wav");

    EXPECT_EQ (set.getOutputFiles(), juce::StringArray ({"/out/take_Compliant_L.wav", "/out/take_Compliant_R.wav"}));
    EXPECT_EQ (set.getOutputFolder(), juce::File ("/out"));
    EXPECT_EQ (set.getInputFolder(), juce::File ("/x"));

    // A FLAC group copied verbatim keeps its own extension.
    auto flac = makeSet ("/x/take_L.flac", "/out/take_Compliant.wav", {"_L", "_R"});
    EXPECT_EQ (flac.getCopyOutputFiles(), juce::StringArray ({"/out/take_Compliant_L.flac", "/out/take_Compliant_R.flac"}));

    auto taken = set.takeDiscriminators();
    EXPECT_EQ (taken, juce::StringArray ({"_L", "_R"}));
    EXPECT_FALSE (set.isGroup());
    EXPECT_EQ (set.getDiscriminator (0), "");
}

TEST (AudioFileLocationSet, XmlRoundTripKeepsPathsAndSuffixOrder)
{
    auto set = makeSet ("/x/take_L.wav", "/out/take_Compliant.wav", {"_L", "_R", "_C"});
    set.createTemporaryFiles();

    juce::XmlElement element ("AudioFileLocationSet");
    set.toXml (element);
    EXPECT_EQ (element.getStringAttribute ("inputFile"), "/x/take~.wav");
    EXPECT_EQ (element.getStringAttribute ("discriminators"), "_L;_R;_C");

    const auto restored = AudioFileLocationSet::fromXml (element);
    EXPECT_EQ (restored.getInputFileName (true), "/x/take~.wav");
    EXPECT_EQ (restored.getOutputFile(), "/out/take_Compliant.wav");
    EXPECT_EQ (restored.getInputFiles(), set.getInputFiles());
    EXPECT_EQ (restored.getOutputFiles(), set.getOutputFiles());
    EXPECT_TRUE (restored.getTemporaryFiles().isEmpty());

    // Missing or malformed attributes read as empty, never as a relative path.
    juce::XmlElement odd ("AudioFileLocationSet");
    odd.setAttribute ("inputFile", "relative/take.wav");
    odd.setAttribute ("discriminators", "_L;;_R");
    const auto oddSet = AudioFileLocationSet::fromXml (odd);
    EXPECT_EQ (oddSet.getInputFileName (true), "");
    EXPECT_EQ (oddSet.getOutputFile(), "");
    EXPECT_EQ (oddSet.getNumDiscriminators(), 2);
}

TEST_F (AudioFileLocationSetFiles, TemporaryFilesBelongToTheSetThatMadeThem)
{
    juce::StringArray temporaries;

    {
        auto set = makeSet ("/x/take_L.wav", "/out/t.wav", {"_L", "_R", "_C"});
        temporaries = set.createTemporaryFiles();
        ASSERT_EQ (temporaries.size(), 3);

        // Each run makes new names: the files of the last are removed, and their names are
        // never opened again.
        write (juce::File (temporaries[0]), "an earlier run");
        const auto earlier = temporaries;
        temporaries = set.createTemporaryFiles();
        ASSERT_EQ (temporaries.size(), 3);

        for (const auto& path : earlier)
        {
            EXPECT_FALSE (temporaries.contains (path)) << path;
            EXPECT_FALSE (juce::File (path).exists()) << path;
        }

        for (const auto& path : temporaries)
        {
            EXPECT_TRUE (path.endsWith (".sonoTemp")) << path;
            write (juce::File (path), "audio");
        }

        {
            const auto copy = set; // e.g. a copy for display
            AudioFileLocationSet assigned;
            assigned = set;
            const auto moved = AudioFileLocationSet (AudioFileLocationSet (set));
        }

        for (const auto& path : temporaries)
            EXPECT_TRUE (juce::File (path).existsAsFile()) << "a copy deleted " << path;

        // Moving hands the files on: the moved-from set no longer deletes them.
        auto owner = std::move (set);
        set = AudioFileLocationSet();
        EXPECT_TRUE (juce::File (temporaries[0]).existsAsFile());
    }

    for (const auto& path : temporaries)
        EXPECT_FALSE (juce::File (path).exists()) << path;

    // Assigning another set over an owner drops the files it no longer names.
    auto owner = makeSet ("/x/a.wav", "/out/a.wav", {});
    const auto path = owner.createTemporaryFiles()[0];
    write (juce::File (path), "audio");
    owner = makeSet ("/x/b.wav", "/out/b.wav", {});
    EXPECT_FALSE (juce::File (path).exists());
}

TEST_F (AudioFileLocationSetFiles, CommitMovesEveryChannelIntoPlace)
{
    const auto in = folder ("in");
    const auto out = home.scratch().getChildFile ("out/deeper"); // created by the commit

    auto set = makeSet (in.getChildFile ("take_L.wav").getFullPathName(), out.getChildFile ("take_Compliant.wav").getFullPathName(),
                        {"_L", "_R", "_C"});
    const auto temporaries = set.createTemporaryFiles();

    std::vector<ino_t> written;

    for (int i = 0; i < temporaries.size(); ++i)
    {
        write (juce::File (temporaries[i]), "channel " + juce::String (i));
        written.push_back (inodeOf (juce::File (temporaries[i])));
    }

    // On one file system each output is its temporary file renamed, not a copy of it.
    const bool oneFileSystem = FileTransfer::isOnSameDevice (juce::File (temporaries[0]), home.scratch());
    ASSERT_TRUE (set.commitOutputFiles());

    const auto outputs = set.getOutputFiles();

    for (int i = 0; i < outputs.size(); ++i)
    {
        EXPECT_EQ (juce::File (outputs[i]).loadFileAsString(), "channel " + juce::String (i));
        EXPECT_FALSE (juce::File (temporaries[i]).exists());
        EXPECT_TRUE (!oneFileSystem || inodeOf (juce::File (outputs[i])) == written[(size_t)i]) << outputs[i];
    }

    EXPECT_TRUE (leftovers (out).isEmpty());
}

// Every file a set stages names this process as its maker, so that a later start can
// remove it if this run dies; an output name near the length limit still gets one.
TEST_F (AudioFileLocationSetFiles, StagedFilesNameTheProcessThatWroteThem)
{
    const auto in = folder ("in");
    const auto out = folder ("out");
    const auto& self = StagingFileName::thisProcess();

    for (const auto& base : {juce::String ("take"), juce::String::repeatedString ("long take ", 23)})
    {
        SCOPED_TRACE (base.length());
        write (in.getChildFile (base + "_L.wav"), "left");
        write (in.getChildFile (base + "_R.wav"), "right");
        const auto output = out.getChildFile (base + "_Compliant.wav");
        auto set = makeSet (in.getChildFile (base + "_L.wav").getFullPathName(), output.getFullPathName(), {"_L", "_R"});

        for (const auto& path : set.createTemporaryFiles())
        {
            const juce::File file (path);
            EXPECT_EQ (file.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
            EXPECT_EQ (StagingFileName::parse (file.getFileName().toStdString()), self) << path;
        }

        juce::Array<juce::File> staged;
        // The copy is written through the output folder's handle: its folder is noted as
        // the handle names it while the copy is written.
        const auto copyAndNote = [&staged] (const juce::File& input, const juce::File& copy, FailedStep* failure)
        {
            const auto folder = copy.getParentDirectory();
            staged.add ((folder.isSymbolicLink() ? folder.getLinkedTarget() : folder).getChildFile (copy.getFileName()));
            return FileTransfer::copy (input, copy, failure);
        };

        ASSERT_TRUE (set.copyInputsToOutputs (true, nullptr, copyAndNote));
        ASSERT_EQ (staged.size(), 2);

        for (const auto& copy : staged)
        {
            EXPECT_EQ (copy.getParentDirectory(), out);
            EXPECT_TRUE (copy.getFileName().startsWith ("." + base.substring (0, 100)));
            EXPECT_EQ (StagingFileName::parse (copy.getFileName().toStdString()), self) << copy.getFileName();
        }

        EXPECT_EQ (out.getChildFile (base + "_Compliant_R.wav").loadFileAsString(), "right");
    }

    EXPECT_TRUE (leftovers (out).isEmpty());
}

TEST_F (AudioFileLocationSetFiles, WorkersWritingIntoOneNewFolderAtOnceAllSucceed)
{
    // Eight workers reach one missing output folder (two levels deep) at the same moment,
    // half copying an input, half committing a written temporary file. The losing mkdir
    // of such a race happens only in some rounds, hence the many rounds.
    constexpr int numWorkers = 8;
    constexpr int numRounds = 40;
    const auto in = folder ("in");

    for (int i = 0; i < numWorkers; ++i)
        write (in.getChildFile ("take" + juce::String (i) + ".wav"), "input " + juce::String (i));

    for (int round = 0; round < numRounds; ++round)
    {
        const auto out = home.scratch().getChildFile ("out/round" + juce::String (round) + "/new");
        std::vector<AudioFileLocationSet> sets;
        sets.reserve (numWorkers);

        for (int i = 0; i < numWorkers; ++i)
        {
            const auto name = "take" + juce::String (i);
            sets.emplace_back (in.getChildFile (name + ".wav").getFullPathName(), out.getChildFile (name + "_Compliant.wav").getFullPathName());

            if (i % 2 == 1)
                write (juce::File (sets.back().createTemporaryFiles()[0]), "written " + juce::String (i));
        }

        std::atomic<int> ready{0};
        std::array<bool, numWorkers> succeeded{};
        std::vector<std::thread> workers;

        for (int i = 0; i < numWorkers; ++i)
        {
            workers.emplace_back ([&, i]
                                  {
                // All start together, so that they meet at the missing folder.
                ++ready;
                while (ready.load() < numWorkers)
                    std::this_thread::yield();

                auto& set = sets[(size_t) i];
                succeeded[(size_t) i] = (i % 2 == 1 ? set.commitOutputFiles() : set.copyInputsToOutputs()).wasOk(); });
        }

        for (auto& worker : workers)
            worker.join();

        for (int i = 0; i < numWorkers; ++i)
        {
            SCOPED_TRACE ("round " + std::to_string (round) + ", worker " + std::to_string (i));
            const auto output = out.getChildFile ("take" + juce::String (i) + "_Compliant.wav");
            ASSERT_TRUE (succeeded[(size_t)i]);
            EXPECT_EQ (output.loadFileAsString(), (i % 2 == 1 ? "written " : "input ") + juce::String (i));
        }
    }

    EXPECT_TRUE (leftovers (home.scratch().getChildFile ("out")).isEmpty());
}

TEST_F (AudioFileLocationSetFiles, FailedCommitOrCopyLeavesNothingUnderTheFinalName)
{
    const auto in = folder ("in");
    const auto out = folder ("out");
    const auto input = write (in.getChildFile ("take.flac"), "flac bytes");
    const auto blocker = write (home.scratch().getChildFile ("not-a-folder"), "x");
    folder ("out/take_Compliant.flac"); // a folder where an output should go
    const auto linkedIn = home.scratch().getChildFile ("linked-in");
    ASSERT_TRUE (in.createSymbolicLink (linkedIn, true));

    struct Case
    {
        const char* what;
        juce::File output;
        bool writeTemporary;
        bool copyFails; // the input itself is present, so only some cases fail a copy
    };

    const Case cases[] = {
        {"folder cannot be created", blocker.getChildFile ("take.flac"), true, true},
        {"output is the input", input, true, true},
        {"output is the input through a linked folder", linkedIn.getChildFile ("take.flac"), true, true},
        {"output is a folder", out.getChildFile ("take_Compliant.flac"), true, true},
        {"temporary file missing", out.getChildFile ("new.wav"), false, false},
        {"no output path", juce::File(), true, true},
    };

    for (const auto& c : cases)
    {
        const bool outputExisted = c.output.exists();
        auto set = AudioFileLocationSet (input.getFullPathName(), c.output.getFullPathName());

        if (c.writeTemporary)
            write (juce::File (set.createTemporaryFiles()[0]), "normalised");

        EXPECT_FALSE (set.commitOutputFiles()) << c.what;
        EXPECT_EQ (c.output.exists(), outputExisted) << c.what;
        EXPECT_EQ (input.loadFileAsString(), "flac bytes") << c.what;

        auto copySet = AudioFileLocationSet (input.getFullPathName(), c.output.getFullPathName());
        EXPECT_EQ (copySet.copyInputsToOutputs().wasOk(), !c.copyFails) << c.what;
        EXPECT_EQ (input.loadFileAsString(), "flac bytes") << c.what;
    }

    EXPECT_TRUE (leftovers (home.scratch()).isEmpty());
    EXPECT_FALSE (blocker.getChildFile ("take.flac").exists());
}

// A staging file whose removal the disk refused (a share that went away during a failed
// copy) does not stay until the next start: the next placement removes it, so that a retry
// leaves nothing of the try before it.
TEST_F (AudioFileLocationSetFiles, AStagingFileThatCouldNotBeRemovedGoesAtTheNextPlacement)
{
    const auto share = folder ("share");
    auto mounted = ScopedMount::bind (share, share);
    juce::String whyNot;

    if (!mounted.made (whyNot))
        GTEST_SKIP() << whyNot.toStdString();

    const auto made = AudioFileLocationSet::createStagingFileFor (share.getChildFile ("take.wav"));
    ASSERT_GE (made.descriptor, 0);
    ::close (made.descriptor);
    const auto staging = write (made.file, "half a copy");
    ASSERT_TRUE (mounted.remountBind (true));
    AudioFileLocationSet::removeStagingFile (staging);
    ASSERT_TRUE (staging.existsAsFile()) << "the read-only share keeps it";
    ASSERT_TRUE (mounted.remountBind (false));

    AudioFileLocationSet set (write (folder ("in").getChildFile ("other.wav"), "audio").getFullPathName(),
                              folder ("out").getChildFile ("other_copy.wav").getFullPathName());
    ASSERT_TRUE (set.copyInputsToOutputs().wasOk());
    EXPECT_FALSE (staging.exists());
}

TEST_F (AudioFileLocationSetFiles, FailedCommitKeepsThePreviousOutput)
{
    const auto out = folder ("out");
    const auto previous = write (out.getChildFile ("take_Compliant_R.wav"), "previous run");

    auto set = makeSet (folder ("in").getChildFile ("take_L.wav").getFullPathName(), out.getChildFile ("take_Compliant.wav").getFullPathName(),
                        {"_L", "_R"});
    const auto temporaries = set.createTemporaryFiles();
    write (juce::File (temporaries[0]), "left");
    ASSERT_TRUE (juce::File (temporaries[1]).deleteFile()); // the right channel's temporary file is missing

    EXPECT_FALSE (set.commitOutputFiles());
    EXPECT_EQ (previous.loadFileAsString(), "previous run");
    EXPECT_TRUE (leftovers (out).isEmpty());
}

// Where nothing may be replaced (the watch output), a set goes whole or not at all: a channel
// that fails for any cause takes back the ones already placed, with and without the folders
// held, so that no output stays that the job does not report.
TEST_F (AudioFileLocationSetFiles, KeepingExistingFilesTakesBackWhatWasPlacedOnAnyFailure)
{
    for (const bool holdFolders : {false, true})
    {
        SCOPED_TRACE (holdFolders ? "folders held" : "by path");
        const auto out = folder ("out");
        auto set = makeSet (folder ("in").getChildFile ("take_L.wav").getFullPathName(), out.getChildFile ("take_Compliant.wav").getFullPathName(),
                            {"_L", "_R"});

        if (holdFolders)
            set.holdFoldersIn (std::make_shared<HeldFolders>());

        const auto temporaries = set.createTemporaryFiles();
        write (juce::File (temporaries[0]), "left");
        ASSERT_TRUE (juce::File (temporaries[1]).deleteFile()); // the right channel's temporary file is missing

        bool nameTaken = false;
        EXPECT_FALSE (set.commitOutputFiles (false, &nameTaken));
        EXPECT_FALSE (nameTaken);
        EXPECT_FALSE (out.getChildFile ("take_Compliant_L.wav").exists());
        EXPECT_EQ (juce::File (temporaries[0]).loadFileAsString(), "left") << "the left channel goes back for another try";
        EXPECT_TRUE (leftovers (out).isEmpty());
        out.deleteRecursively();
    }
}

// Where nothing may be replaced, a name taken by anything (a file, a folder, a dangling
// link) fails the whole set: the channel files already placed are taken back, the
// temporary files stay for another try under other names, and the caller learns why.
TEST_F (AudioFileLocationSetFiles, KeepingExistingFilesFailsTheWholeSetOnATakenName)
{
    struct TakenCase
    {
        const char* what;
        const char* takenName; // in the output folder
        int kind;              // 0 a file, 1 a folder, 2 a link to nothing
    };

    const TakenCase cases[] = {
        {"right channel is a file", "take_Compliant_R.wav", 0},
        {"left channel is a folder", "take_Compliant_L.wav", 1},
        {"right channel is a dangling link", "take_Compliant_R.wav", 2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto out = folder ("out");
        const auto taken = out.getChildFile (c.takenName);

        if (c.kind == 0)
            write (taken, "someone else's");
        else if (c.kind == 1)
            ASSERT_TRUE (taken.createDirectory());
        else
            ASSERT_TRUE (home.scratch().getChildFile ("nowhere").createSymbolicLink (taken, true));

        auto set = makeSet (folder ("in").getChildFile ("take_L.wav").getFullPathName(), out.getChildFile ("take_Compliant.wav").getFullPathName(),
                            {"_L", "_R"});
        const auto temporaries = set.createTemporaryFiles();
        write (juce::File (temporaries[0]), "left");
        write (juce::File (temporaries[1]), "right");

        bool nameTaken = false;
        EXPECT_FALSE (set.commitOutputFiles (false, &nameTaken));
        EXPECT_TRUE (nameTaken);

        // Nothing of the set is left under a final name, and what was there is as it was.
        const auto other = out.getChildFile (juce::String (c.takenName).endsWith ("_L.wav") ? "take_Compliant_R.wav" : "take_Compliant_L.wav");
        EXPECT_FALSE (other.exists());
        EXPECT_TRUE (c.kind != 0 || taken.loadFileAsString() == "someone else's");
        EXPECT_TRUE (c.kind != 1 || taken.isDirectory());
        EXPECT_TRUE (c.kind != 2 || taken.isSymbolicLink());
        EXPECT_TRUE (juce::File (temporaries[0]).existsAsFile());
        EXPECT_TRUE (juce::File (temporaries[1]).existsAsFile());
        EXPECT_TRUE (leftovers (out).isEmpty());

        // Under free names the same set goes into place, and its temporary files go.
        set.setOutputFile (out.getChildFile ("take_Compliant (2).wav").getFullPathName());
        EXPECT_TRUE (set.commitOutputFiles (false, &nameTaken));
        EXPECT_FALSE (nameTaken);
        EXPECT_EQ (out.getChildFile ("take_Compliant (2)_L.wav").loadFileAsString(), "left");
        EXPECT_EQ (out.getChildFile ("take_Compliant (2)_R.wav").loadFileAsString(), "right");
        EXPECT_FALSE (juce::File (temporaries[0]).exists());
        EXPECT_FALSE (juce::File (temporaries[1]).exists());

        // A copy of the input keeps what is there the same way.
        const auto input = write (folder ("in").getChildFile ("solo.wav"), "solo");
        write (out.getChildFile ("solo_Compliant.wav"), "earlier result");
        AudioFileLocationSet copySet (input.getFullPathName(), out.getChildFile ("solo_Compliant.wav").getFullPathName());
        EXPECT_FALSE (copySet.copyInputsToOutputs (false, &nameTaken));
        EXPECT_TRUE (nameTaken);
        EXPECT_EQ (out.getChildFile ("solo_Compliant.wav").loadFileAsString(), "earlier result");

        out.deleteRecursively();
    }
}

// An output path that is another job's input, named as it is or through a linked folder,
// counts as taken whether or not the set may replace files: nothing of the set is written,
// not even the channels whose names are free, and the earlier files stay as they were.
TEST_F (AudioFileLocationSetFiles, NothingIsWrittenOverAnotherJobsInput)
{
    const auto out = folder ("out");
    const auto othersInput = write (out.getChildFile ("take_Compliant_R.wav"), "another job's input");
    const auto earlierLeft = write (out.getChildFile ("take_Compliant_L.wav"), "earlier left");
    const auto linkedOut = home.scratch().getChildFile ("linked-out");
    ASSERT_TRUE (out.createSymbolicLink (linkedOut, true));
    write (folder ("in").getChildFile ("take_L.wav"), "left input");
    write (folder ("in").getChildFile ("take_R.wav"), "right input");

    const auto isOtherInput = [&othersInput] (const juce::File& file)
    { return file == othersInput; };

    for (const auto& outputFolder : {out, linkedOut})
    {
        for (const bool replaceExisting : {true, false})
        {
            SCOPED_TRACE (outputFolder.getFullPathName() + (replaceExisting ? " replacing" : " keeping"));
            const auto output = outputFolder.getChildFile ("take_Compliant.wav").getFullPathName();

            auto set = makeSet (folder ("in").getChildFile ("take_L.wav").getFullPathName(), output, {"_L", "_R"});
            const auto temporaries = set.createTemporaryFiles();
            write (juce::File (temporaries[0]), "left");
            write (juce::File (temporaries[1]), "right");

            bool nameTaken = false;
            EXPECT_FALSE (set.commitOutputFiles (replaceExisting, &nameTaken, isOtherInput));
            EXPECT_TRUE (nameTaken);
            EXPECT_TRUE (juce::File (temporaries[0]).existsAsFile());

            auto copySet = makeSet (folder ("in").getChildFile ("take_L.wav").getFullPathName(), output, {"_L", "_R"});
            nameTaken = false;
            EXPECT_FALSE (copySet.copyInputsToOutputs (replaceExisting, &nameTaken, {}, isOtherInput));
            EXPECT_TRUE (nameTaken);

            EXPECT_EQ (othersInput.loadFileAsString(), "another job's input");
            EXPECT_EQ (earlierLeft.loadFileAsString(), "earlier left");
            EXPECT_TRUE (leftovers (out).isEmpty());
        }
    }
}

TEST_F (AudioFileLocationSetFiles, VerbatimCopyKeepsTheInputExtension)
{
    const auto in = folder ("in");
    const auto out = home.scratch().getChildFile ("out");
    write (in.getChildFile ("take_L.flac"), "left flac");
    write (in.getChildFile ("take_R.flac"), "right flac");
    const auto existing = write (out.getChildFile ("take_Compliant_L.flac"), "older copy");

    auto set = makeSet (in.getChildFile ("take_L.flac").getFullPathName(), out.getChildFile ("take_Compliant.wav").getFullPathName(),
                        {"_L", "_R"});

    ASSERT_TRUE (set.copyInputsToOutputs());
    EXPECT_EQ (set.getOutputFile(), out.getChildFile ("take_Compliant.flac").getFullPathName());
    EXPECT_EQ (existing.loadFileAsString(), "left flac");
    EXPECT_EQ (out.getChildFile ("take_Compliant_R.flac").loadFileAsString(), "right flac");
    EXPECT_FALSE (out.getChildFile ("take_Compliant_L.wav").exists());
    EXPECT_EQ (in.getChildFile ("take_L.flac").loadFileAsString(), "left flac");
    EXPECT_TRUE (leftovers (out).isEmpty());
}

TEST_F (AudioFileLocationSetFiles, DeleteInputFilesReportsTheTruth)
{
    const auto in = folder ("in");
    write (in.getChildFile ("t_L.wav"), "l");
    write (in.getChildFile ("t_R.wav"), "r");

    const auto set = makeSet (in.getChildFile ("t_L.wav").getFullPathName(), {}, {"_L", "_R"});
    EXPECT_TRUE (set.deleteInputFiles());
    EXPECT_FALSE (in.getChildFile ("t_L.wav").exists());
    EXPECT_FALSE (in.getChildFile ("t_R.wav").exists());

    EXPECT_FALSE (AudioFileLocationSet().deleteInputFiles());
}

TEST_F (AudioFileLocationSetFiles, RevealHandsTheOutputFolderToTheGivenOpener)
{
    const auto out = folder ("out");
    const auto present = makeSet ({}, out.getChildFile ("take.wav").getFullPathName(), {});
    const auto missing = makeSet ({}, out.getChildFile ("gone").getChildFile ("take.wav").getFullPathName(), {});
    const AudioFileLocationSet none;

    struct Case
    {
        const AudioFileLocationSet& set;
        bool openerSucceeds;
        bool revealed;
        juce::StringArray asked; // the folders handed to the opener
    };

    const Case cases[] = {
        {present, true, true, {out.getFullPathName()}},
        {present, false, false, {out.getFullPathName()}}, // a failed start is reported
        {missing, true, false, {}},                       // no folder, no opener
        {none, true, false, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set.getOutputFile());
        juce::StringArray asked;
        const auto opener = [&] (const juce::File& f)
        {
            asked.add (f.getFullPathName());
            return c.openerSucceeds;
        };
        EXPECT_EQ (c.set.revealOutputFolder (opener), c.revealed);
        EXPECT_EQ (asked, c.asked);
    }

    EXPECT_FALSE (present.revealOutputFolder (nullptr));
}
