#include "NameCases.h"

#include "NameMaker.h"
#include "PathTree.h"

#include "app/import/ImportLoop.h"
#include "core/Core.h"
#include "core/MessageSink.h"
#include "core/watch/InputFolderLock.h"
#include "core/watch/WatchFolder.h"
#include "engine/io/FileProbe.h"
#include "engine/naming/IOProvider.h"
#include "engine/naming/PathBytes.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace fuzz
{
namespace
{
    /** How long one wait of a case may take: a few listings and a batch of short files,
        with sanitizers on, well below the hang limit. */
    constexpr int nameCaseWaitMs = 45000;

    /** The watch folder lists its input this often in the cases (3000 ms in the program). */
    constexpr int watchListingIntervalMs = 50;

    bool runMessagesUntil (const std::function<bool()>& condition, int timeoutMs = nameCaseWaitMs)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (!condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return true;
    }

    /** A path as a failure message shows it. */
    juce::String shown (const std::string& path)
    {
        return PathBytes::escaped (stringOfPath (path));
    }

    juce::String shown (const std::multiset<std::string>& texts)
    {
        juce::StringArray lines;
        for (const auto& text : texts)
            lines.add (shown (text));
        return lines.joinIntoString ("\n    ");
    }

    //==========================================================================
    /** One file or folder of a case, by the bytes of its path. */
    struct PlannedEntry
    {
        std::string path;
        std::string parent;
        bool folder = false;
        bool nameIsUtf8 = true;
        bool pathIsUtf8 = true;
        bool hidden = false; ///< its name starts with a "." byte
    };

    /** The files and folders of one case, made on disk as they are planned: names of every
        kind (NameMaker), folders that are not UTF-8 holding valid files, hidden names, and
        names that decode to another path: to a file beside them or in a folder beside them,
        up the tree ("../"), or to an absolute path outside the case. */
    class CaseTree
    {
    public:
        CaseTree (Mutator& m, const std::vector<juce::MemoryBlock>& audioFiles, std::string namesRoot)
            : mutator (m)
            , names (m)
            , audio (audioFiles)
            , root (std::move (namesRoot))
            , outside (root + "/outside")
        {
        }

        /** A file of audio bytes; @returns its path, empty when the name was taken or could
            not be made. */
        std::string addFile (const std::string& folder, const std::string& name)
        {
            const auto path = folder + "/" + name;

            if (!claim (folder, name) || !writeFileAt (path, audio[(size_t)mutator.below ((int)audio.size())]))
                return {};

            add (path, folder, false, name);
            return path;
        }

        std::string addFolder (const std::string& folder, const std::string& name)
        {
            const auto path = folder + "/" + name;

            if (!claim (folder, name) || !makeFolderAt (path))
                return {};

            add (path, folder, true, name);
            return path;
        }

        /** Fills the folder with 2 to 6 entries of any kind, folders down to depth more
            levels. */
        void fill (const std::string& folder, int depth)
        {
            const int numEntries = 2 + mutator.below (5);

            for (int i = 0; i < numEntries; ++i)
            {
                switch (mutator.below (11))
                {
                    case 0:
                    case 1:
                    case 2:
                        addFile (folder, names.illFormed (extension()));
                        break;
                    case 3:
                    case 4:
                        addFile (folder, names.valid (".wav"));
                        break;
                    case 5:
                        // Never walked: a valid file inside is never taken.
                        if (const auto badFolder = addFolder (folder, names.illFormed ("")); !badFolder.empty())
                        {
                            addFile (badFolder, names.valid (".wav"));
                            addFile (badFolder, names.illFormed (".wav"));
                        }
                        break;
                    case 6:
                        if (depth > 0)
                        {
                            if (const auto sub = addFolder (folder, names.valid ("")); !sub.empty())
                                fill (sub, depth - 1);
                        }
                        else
                        {
                            addFile (folder, names.valid (".wav"));
                        }
                        break;
                    case 7:
                    {
                        // Hidden by its first byte: never taken, never refused.
                        auto name = "." + (mutator.below (2) == 0 ? names.illFormed (".wav") : names.valid (".wav"));
                        name.resize (juce::jmin (name.size(), (size_t)255));
                        addFile (folder, name);
                        break;
                    }
                    case 8:
                    {
                        // "sub<C0 AF>take.wav" beside a real "sub/take.wav".
                        const auto subName = names.valid ("");
                        const auto fileName = names.valid (".wav");
                        auto sub = folder + "/" + subName;
                        if (find (sub) == nullptr)
                            sub = addFolder (folder, subName);
                        if (!sub.empty() && find (sub)->folder)
                            addFile (sub, fileName);
                        addDecoy (folder, subName + "/" + fileName);
                        break;
                    }
                    case 9:
                    {
                        // Up the tree or to an absolute path, to a real file outside the case.
                        const auto target = names.valid (".wav");
                        writeFileAt (outside + "/" + target, audio[0]);
                        std::string up;
                        for (size_t at = root.size(); (at = folder.find ('/', at)) != std::string::npos; ++at)
                            up += "../";
                        addDecoy (folder, mutator.below (2) == 0 ? up + "outside/" + target : outside + "/" + target);
                        break;
                    }
                    default:
                    {
                        // Decodes to the name of a real file beside it, or to "." or "..".
                        const auto sibling = names.valid (".wav");
                        addFile (folder, sibling);
                        const char* const dots[] = {".", "..", "./", "../"};
                        addDecoy (folder, mutator.below (3) == 0 ? std::string (dots[mutator.below (4)]) : sibling);
                        break;
                    }
                }
            }
        }

        /** A name (not made) that is not UTF-8, in the folder. */
        std::string missingPath (const std::string& folder)
        {
            return folder + "/" + names.illFormed (".wav");
        }

        /** A path whose first "/" is a byte and the rest written so that it decodes to the
            absolute path of a real file outside the case. */
        std::string absoluteDecoyPath()
        {
            const auto target = outside + "/" + names.valid (".wav");
            writeFileAt (target, audio[0]);
            const auto rest = names.decodingTo (target.substr (1));
            return rest.empty() ? std::string() : "/" + rest;
        }

        const PlannedEntry* find (const std::string& path) const
        {
            const auto it = std::find_if (entries.begin(), entries.end(), [&] (const PlannedEntry& e)
                                          { return e.path == path; });
            return it != entries.end() ? &*it : nullptr;
        }

        std::vector<const PlannedEntry*> childrenOf (const std::string& folder) const
        {
            std::vector<const PlannedEntry*> children;
            for (const auto& e : entries)
                if (e.parent == folder)
                    children.push_back (&e);
            return children;
        }

        /** Random folders of the plan that are walked: valid, not hidden, below folder. */
        std::vector<std::string> walkableFoldersBelow (const std::string& folder) const
        {
            std::vector<std::string> found;
            for (const auto& e : entries)
                if (e.folder && e.pathIsUtf8 && !e.hidden && e.path.rfind (folder + "/", 0) == 0)
                    found.push_back (e.path);
            return found;
        }

        std::string makeOutsideFolder() const
        {
            return makeFolderAt (outside) ? outside : std::string();
        }

        /** Plans a folder made before, whose path is UTF-8 (the case's input folder). */
        void addMadeFolder (const std::string& path)
        {
            PlannedEntry entry;
            entry.path = path;
            entry.folder = true;
            entries.push_back (entry);
        }

        std::vector<PlannedEntry> entries;

    private:
        std::string extension()
        {
            const char* const extensions[] = {".wav", ".wav", ".wav", ".WAV", ".aif", ".mp3", ""};
            return extensions[mutator.below ((int)std::size (extensions))];
        }

        bool claim (const std::string& folder, const std::string& name)
        {
            return !name.empty() && name.size() <= 255 && namesInFolder[folder].insert (name).second;
        }

        void add (const std::string& path, const std::string& folder, bool isFolder, const std::string& name)
        {
            const auto* parent = find (folder);
            PlannedEntry entry;
            entry.path = path;
            entry.parent = folder;
            entry.folder = isFolder;
            entry.nameIsUtf8 = isUtf8Name (name);
            entry.pathIsUtf8 = entry.nameIsUtf8 && (parent == nullptr || parent->pathIsUtf8);
            entry.hidden = name[0] == '.';
            entries.push_back (entry);
        }

        void addDecoy (const std::string& folder, const std::string& decodedText)
        {
            if (const auto name = names.decodingTo (decodedText); !name.empty() && !isUtf8Name (name))
                addFile (folder, name);
        }

        Mutator& mutator;
        NameMaker names;
        const std::vector<juce::MemoryBlock>& audio;
        const std::string root, outside;
        std::map<std::string, std::set<std::string>> namesInFolder;
    };

    /** What an import of PATHs must give: the files taken (by path), the paths refused as not
        UTF-8, as FolderWalk and expandFilePaths are documented to walk (each folder once,
        hidden names skipped, a name that is not UTF-8 neither taken nor walked). */
    struct ExpectedImport
    {
        std::set<std::string> files;
        std::multiset<std::string> refused;

        ExpectedImport (const CaseTree& tree, const std::vector<std::string>& paths)
        {
            for (const auto& path : paths)
            {
                const auto* entry = tree.find (path);

                if (!isUtf8Name (path))
                    refused.insert (path);
                else if (entry != nullptr && entry->folder)
                    walk (tree, path);
                else if (entry != nullptr && !entry->hidden)
                    files.insert (path);
            }
        }

    private:
        void walk (const CaseTree& tree, const std::string& folder)
        {
            if (!walked.insert (folder).second)
                return;

            for (const auto* child : tree.childrenOf (folder))
            {
                if (child->hidden)
                    continue;

                if (!child->nameIsUtf8)
                    refused.insert (child->path);
                else if (child->folder)
                    walk (tree, child->path);
                else
                    files.insert (child->path);
            }
        }

        std::set<std::string> walked;
    };

    /** Expects that of the tree below root, nothing before was deleted or changed but the
        files allowed to go, and that everything new lies in the output folder and is named
        in UTF-8. Paths relative to root. */
    void expectOnlyOutputsWritten (const PathTree& before, const PathTree& after, const std::string& outputPrefix,
                                   const std::set<std::string>& allowedToGo)
    {
        for (const auto& [path, bytes] : before.files)
        {
            if (allowedToGo.count (path) != 0)
                continue;

            const auto now = after.files.find (path);
            if (now == after.files.end())
            {
                ADD_FAILURE() << "deleted or moved: " << shown (path);
            }
            else if (now->second != bytes)
            {
                ADD_FAILURE() << "changed: " << shown (path);
            }
        }

        for (const auto& folder : before.folders)
            if (after.folders.count (folder) == 0)
            {
                ADD_FAILURE() << "folder deleted or moved: " << shown (folder);
            }

        const auto beforePaths = before.allPaths();

        for (const auto& path : after.allPaths())
        {
            if (beforePaths.count (path) != 0)
                continue;

            if (path.rfind (outputPrefix, 0) != 0)
            {
                ADD_FAILURE() << "written outside the output folder: " << shown (path);
            }
            else if (!isUtf8Name (path))
            {
                ADD_FAILURE() << "written under a name that is not UTF-8: " << shown (path);
            }
        }
    }

    /** The input files that a new name in the output folder stands for. */
    int countNewFilesIn (const PathTree& before, const PathTree& after, const std::string& prefix)
    {
        int count = 0;
        for (const auto& file : after.files)
            if (file.first.rfind (prefix, 0) == 0 && before.files.count (file.first) == 0)
                ++count;
        return count;
    }

    struct CollectingSink : public MessageSink
    {
        void showMessage (const DialogMessage& message) override { messages.push_back (message); }
        std::vector<DialogMessage> messages;
    };

    /** The sonorell-bench program's output of a run over the paths. */
    struct BenchOutput
    {
        bool finished = false;
        juce::uint32 exitCode = 1;
        juce::String text;
    };

    BenchOutput runBenchProgram (const std::vector<std::string>& paths, const juce::String& outputFolder, bool normalize)
    {
        juce::StringArray command{SONORELL_BENCH_PROGRAM, "--mode", normalize ? "normalize" : "scan", "--workers", "2",
                                  "--output", outputFolder};
        for (const auto& path : paths)
            command.add (stringOfPath (path));

        BenchOutput output;
        juce::ChildProcess bench;

        if (!bench.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return output;

        // Read to the end as it runs: a full pipe would stall the program.
        output.text = bench.readAllProcessOutput();
        output.finished = bench.waitForProcessToFinish (nameCaseWaitMs);
        output.exitCode = output.finished ? bench.getExitCode() : 1;

        if (!output.finished)
            bench.kill();

        return output;
    }
} // namespace

//==============================================================================
struct NameCases::Runner
{
    Runner (InputKind k, const juce::File& folder, std::vector<juce::MemoryBlock> audioFiles)
        : kind (k)
        , audio (std::move (audioFiles))
        , root (folder.getChildFile ("names").getFullPathName().toStdString())
        , caseFolder (root + "/case")
        , input (caseFolder + "/in")
        , output (caseFolder + "/out")
    {
        makeFolderAt (root);
        makeFolderAt (caseFolder);
        makeFolderAt (input);
        makeFolderAt (output);

        core.initialise();
        core.setDocumentOpener (nullptr);
        core.setMessageSink (&sink);
        io.setOutputDir (juce::File (stringOfPath (output)));
        io.setOutputPathGenerationType (IOProvider::customNormalizedFolderWithModifiedFileName);

        if (kind == InputKind::watchFolderNames)
        {
            io.setWatchfolderInputDir (juce::File (stringOfPath (input)));
            io.setWatchfolderOutputDir (juce::File (stringOfPath (output)));
            auto owned = std::make_unique<WatchFolder> (core);
            owned->setRescanIntervalMs (watchListingIntervalMs);
            watchFolder = owned.get();
            core.setWatchFolder (std::move (owned));
        }
    }

    ~Runner()
    {
        core.setWatchfolderEnabled (false);
        core.setMessageSink (nullptr);
        io.setWatchfolderInputDir ({});
        io.setWatchfolderOutputDir ({});
        removePathTree (root);
    }

    void run (Mutator& mutator)
    {
        if (kind == InputKind::watchFolderNames)
            runWatchFolder (mutator);
        else
            runImport (mutator);
    }

    //==========================================================================
    void runImport (Mutator& mutator)
    {
        removePathTree (caseFolder, true);
        removePathTree (root + "/outside");
        ASSERT_TRUE (makeFolderAt (input) && makeFolderAt (output));

        CaseTree tree (mutator, audio, root);
        ASSERT_FALSE (tree.makeOutsideFolder().empty());
        tree.addMadeFolder (input);
        std::vector<std::string> paths;

        if (kind == InputKind::pathNames)
        {
            tree.fill (input, 1);

            for (const auto* child : tree.childrenOf (input))
            {
                if (!child->hidden && mutator.below (3) != 0)
                    paths.push_back (child->path);

                // A valid name inside a folder that is not UTF-8, given on its own.
                if (!child->nameIsUtf8 && child->folder)
                    for (const auto* inside : tree.childrenOf (child->path))
                        if (!inside->hidden && mutator.below (2) == 0)
                            paths.push_back (inside->path);
            }

            for (int i = mutator.below (3); --i >= 0;)
                paths.push_back (tree.missingPath (input));

            if (mutator.below (2) == 0)
                if (const auto decoy = tree.absoluteDecoyPath(); !decoy.empty())
                    paths.push_back (decoy);

            for (size_t i = paths.size(); i > 1; --i)
                std::swap (paths[i - 1], paths[(size_t)mutator.below ((int)i)]);
        }
        else
        {
            tree.fill (input, 3);
            paths.push_back (input);

            // A folder given again, before or after the folder it lies in, is walked once.
            if (const auto subfolders = tree.walkableFoldersBelow (input); !subfolders.empty() && mutator.below (3) == 0)
                paths.insert (mutator.below (2) == 0 ? paths.begin() : paths.end(), subfolders[(size_t)mutator.below ((int)subfolders.size())]);
        }

        if (paths.empty())
            paths.push_back (tree.addFile (input, "given.wav"));

        const ExpectedImport expected (tree, paths);
        const bool normalize = mutator.below (2) == 0;
        const bool throughBench = mutator.below (3) == 0;
        const auto before = readPathTree (root);

        if (throughBench)
            importThroughBench (paths, expected, normalize);
        else
            importAsTheWindowDoes (paths, expected, normalize);

        expectOnlyOutputsWritten (before, readPathTree (root), "case/out/", {});
    }

    /** As the import task behind the window's progress window does it (ImportFilesTask::run),
        then a user batch. */
    void importAsTheWindowDoes (const std::vector<std::string>& paths, const ExpectedImport& expected, bool normalize)
    {
        juce::StringArray given;
        for (const auto& path : paths)
            given.add (stringOfPath (path));

        std::vector<FileProbeError> refused;
        juce::StringArray expanded;
        for (const auto& file : expandFilePaths (given, &refused))
            expanded.add (file.getFullPathName());

        sonorell::CoreImportTarget target (core);
        auto outcome = sonorell::importPaths (target, expanded, {}, {});
        for (const auto& refusal : refused)
            outcome.errors.add (ImportError::fromProbe (refusal));

        std::multiset<std::string> refusedTexts, expectedTexts;
        for (const auto& path : expected.refused)
            expectedTexts.insert (PathBytes::escapedName (stringOfPath (path)).toStdString());

        for (const auto& error : outcome.errors)
        {
            if (error.getCode() == ImportError::unsupportedAudioFormat && error.getDetailText() == PathBytes::notUtf8Reason)
                refusedTexts.insert (error.getFileText().toStdString());
            else
            {
                ADD_FAILURE() << "import error " << error.getCode() << " for " << error.getFileText() << ": " << error.getDetailText();
            }
        }

        EXPECT_EQ (refusedTexts, expectedTexts) << "refused:\n    " << shown (refusedTexts) << "\nexpected:\n    " << shown (expectedTexts);
        EXPECT_EQ (core.getNumJobs(), (int)expected.files.size());

        for (const auto& file : expected.files)
        {
            EXPECT_NE (core.getJobList().getJobByInputFile (juce::File (stringOfPath (file))), nullptr) << "not imported: " << shown (file);
        }

        core.setProcessingWithNormalizing (normalize);
        core.startProcessing (true);
        ASSERT_TRUE (runMessagesUntil ([this]
                                       { return !core.isUserBatchRunning(); }))
            << "the batch did not end";

        for (const auto& job : core.getJobList().getSharedJobs())
        {
            EXPECT_FALSE (job->hasErrorsOccured()) << job->getInputFileName (false);
            EXPECT_TRUE (job->isProcessed()) << job->getInputFileName (false);

            if (normalize)
                for (const auto& written : job->getOutputFiles())
                {
                    EXPECT_TRUE (juce::File (written).existsAsFile()) << "no output " << written;
                }
        }

        for (const auto& job : core.getJobList().getSharedJobs())
            core.removeJob (job->getJobId());
    }

    /** As sonorell-bench takes PATH arguments, running the program itself. */
    void importThroughBench (const std::vector<std::string>& paths, const ExpectedImport& expected, bool normalize)
    {
        const auto run = runBenchProgram (paths, stringOfPath (output), normalize);

        ASSERT_TRUE (run.finished) << run.text;
        EXPECT_EQ (run.exitCode, 0u) << run.text;
        EXPECT_FALSE (run.text.contains ("Sanitizer") || run.text.contains ("runtime error")) << run.text;

        // The program writes each character above U+FFFF as two \u escapes, which JUCE's
        // reader reads as two surrogates: the expected texts take the same way.
        std::multiset<std::string> refusedTexts, expectedTexts;
        for (const auto& path : expected.refused)
            expectedTexts.insert (juce::JSON::parse ("[" + juce::JSON::toString (PathBytes::escaped (stringOfPath (path))) + "]")[0].toString().toStdString());

        int numJobs = 0;

        for (const auto& line : juce::StringArray::fromLines (run.text))
        {
            const auto parsed = juce::JSON::parse (line);

            if (!parsed.hasProperty ("file"))
                continue;

            if (parsed["format"].isVoid())
            {
                EXPECT_TRUE (parsed["error"].toString().endsWith (juce::String (": ") + PathBytes::notUtf8Reason)) << line;
                refusedTexts.insert (parsed["file"].toString().toStdString());
                continue;
            }

            ++numJobs;
            EXPECT_TRUE (parsed["error"].isVoid()) << line;
            if (normalize)
            {
                EXPECT_FALSE (parsed["output"].isVoid()) << line;
            }
        }

        EXPECT_EQ (refusedTexts, expectedTexts) << "refused:\n    " << shown (refusedTexts) << "\nexpected:\n    " << shown (expectedTexts);
        EXPECT_EQ (numJobs, (int)expected.files.size()) << run.text;
    }

    //==========================================================================
    void runWatchFolder (Mutator& mutator)
    {
        // The previous case's files are gone, and listings have seen them go, so that
        // every name of this case is new to the watch folder.
        removePathTree (input, true);
        removePathTree (output, true);
        removePathTree (root + "/outside");

        if (core.isWatchfolderEnabled())
        {
            ASSERT_TRUE (waitForListings (2));
        }

        core.setWatchfolderEnabled (false);

        CaseTree tree (mutator, audio, root);
        ASSERT_FALSE (tree.makeOutsideFolder().empty());
        tree.fill (input, 1);

        // A few valid files among them are processed.
        for (int i = 1 + mutator.below (2); --i >= 0;)
            tree.addFile (input, "valid " + std::to_string (i) + ".wav");

        std::set<std::string> processed;
        std::multiset<std::string> expectedTold;
        for (const auto* child : tree.childrenOf (input))
        {
            if (child->folder || child->hidden)
                continue;

            if (child->nameIsUtf8)
                processed.insert (child->path.substr (root.size() + 1));
            else
                expectedTold.insert (PathBytes::escapedName (stringOfPath (child->path)).toStdString());
        }

        const auto before = readPathTree (root);
        sink.messages.clear();
        core.setProcessingWithNormalizing (mutator.below (2) == 0);
        // Started with the files already there, as at a program start.
        core.setWatchfolderEnabled (true);

        const bool settled = runMessagesUntil ([&]
                                               {
                                                   for (const auto& path : processed)
                                                       if (existsAt (root + "/" + path))
                                                           return false;
                                                   return core.getNumJobs() == 0 && !core.isWatchfolderRunActive(); });
        ASSERT_TRUE (settled) << "the valid files were not processed";
        ASSERT_TRUE (waitForListings (2));

        // The watch folder's lock file in the input goes when it stops watching: on a thread
        // of its own, so that a share that stopped answering never holds up the stop.
        core.setWatchfolderEnabled (false);
        ASSERT_TRUE (runMessagesUntil ([this]
                                       { return !existsAt (input + "/" + InputFolderLock::lockFileName); }))
            << "the watch folder's lock file stayed";
        const auto after = readPathTree (root);
        core.setWatchfolderEnabled (true);
        expectOnlyOutputsWritten (before, after, "case/out/", processed);
        EXPECT_GE (countNewFilesIn (before, after, "case/out/"), (int)processed.size());

        // Each name that is not UTF-8 is told once, in a message of the names left in place.
        std::multiset<std::string> toldNames;
        for (const auto& message : sink.messages)
        {
            const auto lines = juce::StringArray::fromLines (message.message);
            EXPECT_EQ (message.title, WatchFolder::messageTitle) << message.message;
            EXPECT_TRUE (lines[0].startsWith ("These files stay in the input folder unprocessed")) << message.message;

            for (int i = 1; i < lines.size(); ++i)
                toldNames.insert (lines[i].toStdString());
        }

        EXPECT_EQ (toldNames, expectedTold) << "told:\n    " << shown (toldNames) << "\nexpected:\n    " << shown (expectedTold);
    }

    bool waitForListings (int n)
    {
        const int target = watchFolder->getNumListings() + n;
        return runMessagesUntil ([this, target]
                                 { return watchFolder->getNumListings() >= target; });
    }

    const InputKind kind;
    const std::vector<juce::MemoryBlock> audio;
    const std::string root, caseFolder, input, output;

    IOProvider io;
    Core core{&io, nullptr};
    CollectingSink sink;
    WatchFolder* watchFolder = nullptr;
};

//==============================================================================
NameCases::NameCases (InputKind kind, const juce::File& folder, std::vector<juce::MemoryBlock> audioFiles)
    : runner (std::make_unique<Runner> (kind, folder, std::move (audioFiles)))
{
}

NameCases::~NameCases() = default;

void NameCases::run (Mutator& mutator)
{
    runner->run (mutator);
}
} // namespace fuzz
