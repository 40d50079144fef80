#include "core/watch/WatchFolder.h"

#include "core/reports/JobReport.h"
#include "core/watch/KeptInputs.h"
#include "core/watch/WatchedFolders.h"
#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/Fd.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/InputFileOpen.h"
#include "engine/fs/MountTable.h"
#include "engine/fs/NameStatus.h"
#include "engine/fs/RenewedMount.h"
#include "engine/naming/ControlCharacters.h"
#include "engine/naming/PathBytes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
/** The folder with symbolic links and "." / ".." resolved as far as it exists, so that two
    spellings of one folder compare equal. */
juce::File resolvedFolder (const juce::File& folder)
{
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical (folder.getFullPathName().toStdString(), error);

    if (error)
        return folder;

    return juce::File (juce::String (canonical.string()));
}

/** Removes file from the input folder through the folder's handle, only while its name
    still holds the file copied (its status when opened): another file renamed onto the name
    meanwhile stays. A link there goes when the file it leads to is the one copied.
    @returns 0, ENOENT (nothing has the name), ESTALE (another file has it) or the error
             number of the failed step. */
int removeCopiedInput (const FolderHandles::Handle& input, const juce::File& file, const struct stat& copied)
{
    const auto was = FileVersion::of (copied);
    return input.held.removeIfStill (
        file.getFileName(), [&was] (const FileVersion& now)
        { return now.device == was.device && now.inode == was.inode && now.sizeBytes == was.sizeBytes && now.modifiedNs == was.modifiedNs; },
        Folder::Links::judgedByTheirFile);
}

/** Moves the file into outputFolder/"Unreadable" under its own name, or under a free
    numbered variant of it when that name is taken; nothing there is ever replaced. The folder
    is entered from the output folder known for the run (WatchedFolders), and the file moved
    from the input folder held: a link at either's name is never followed. Across file systems
    the file is copied in under a name nothing has and then removed from the input: copied
    from one descriptor, and removed only while its name still holds the file copied. Nothing
    without an output folder held.
    @returns ok (movedTo set to where it went), or why the file was not moved. */
juce::Result moveToUnreadable (const juce::File& file, const WatchedFolders& folders, juce::File& movedTo)
{
    // Reached now, and held while the file moves: another folder at a path reaches nothing.
    const auto output = folders.output();
    const auto input = folders.input();

    if (output == nullptr || input == nullptr || output->fd < 0 || input->fd < 0)
        return juce::Result::fail ("the output folder does not exist");

    const auto unreadable = output->folder.getChildFile (WatchFolder::unreadableFolderName);
    auto opened = juce::Result::ok();
    const auto folder = output->held.enter (WatchFolder::unreadableFolderName, opened);

    if (!folder)
        return opened;

    // A name taken takes the next number, as juce::File::getNonexistentSibling numbers them.
    constexpr int maxNamesTaken = 1000;
    const auto base = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    const auto fileName = file.getFileName();
    auto result = juce::Result::fail ("every name is taken");
    InputFileOpen::Opened source; // opened at the first copy, for every name tried

    for (int number = 1; number <= maxNamesTaken; ++number)
    {
        const auto target = unreadable.getChildFile (number == 1 ? file.getFileName() : base + " (" + juce::String (number) + ")" + extension);
        auto error = input->held.moveKeepingTarget (fileName, folder, target.getFileName());

        if (error == EXDEV)
        {
            if (!source.isOpen())
                source = InputFileOpen::open (file);

            if (!source.isOpen())
            {
                result = juce::Result::fail (FileTransfer::describeError (source.error));
                break;
            }

            FailedStep failed;
            const auto copied = FileTransfer::copyOpenedInto (source.descriptor, file, folder.fd(), target, &failed);
            error = copied.wasOk() ? 0 : (failed.errorNumber == EEXIST ? EEXIST : -1);

            if (const auto removed = copied.wasOk() ? removeCopiedInput (*input, file, source.status) : 0; removed != 0 && removed != ENOENT)
            {
                ::unlinkat (folder.fd(), target.getFileName().toRawUTF8(), 0);
                result = juce::Result::fail (ControlCharacters::escape (file.getFileName()) + " could not be removed from the input folder");
                break;
            }

            if (error < 0)
            {
                result = copied;
                break;
            }
        }

        if (error == EEXIST)
            continue;

        result = error == 0 ? juce::Result::ok() : juce::Result::fail (FileTransfer::describeError (error));

        if (error == 0)
            movedTo = target;

        break;
    }

    return result;
}

/** The status of a file of the input folder (following a link), through the folder held for
    the run where it is. @returns whether there is one. */
bool statusInInput (const juce::File& file, struct stat& status)
{
    return NameStatus::of (file, status, NameStatus::Links::followed);
}

/** The version of a file as a listing describes it, from its status. */
FolderListing::Entry versionOf (const juce::File& file, const struct stat& status)
{
    FolderListing::Entry entry;
    entry.file = file;
    entry.version = FileVersion::of (status);
    entry.isRegular = S_ISREG (status.st_mode);
    return entry;
}

juce::int64 watchClockMs()
{
    return (juce::int64)juce::Time::getMillisecondCounterHiRes();
}

juce::String describeInterval (int milliseconds)
{
    if (milliseconds % 60000 == 0)
        return milliseconds == 60000 ? "every minute" : "every " + juce::String (milliseconds / 60000) + " minutes";

    return "every " + juce::String (milliseconds / 1000.0, 1) + " s";
}
} // namespace

//==============================================================================
/** Where the listing thread posts its scans: the watch folder while it watches, nothing
    once it let go (a thread left running posts into nothing). */
class WatchFolder::Postbox
{
public:
    explicit Postbox (WatchFolder& ownerToTell)
        : owner (&ownerToTell)
    {
    }

    void post (WatchScanner::Scan scan)
    {
        const std::lock_guard<std::mutex> held (lock);

        if (owner != nullptr)
            owner->post (std::move (scan));
    }

    /** Posts nothing more; waits for a post under way. */
    void letGo()
    {
        const std::lock_guard<std::mutex> held (lock);
        owner = nullptr;
    }

private:
    std::mutex lock;
    WatchFolder* owner;
};

//==============================================================================
/** Lists the folder, posts each complete listing to the watch folder, waits, and again.
    Nothing it does waits on what the folder holds (no FIFO, device or record is read
    blocking), so it ends soon once asked; only a disk or share that stops answering holds
    it in the kernel. */
class WatchFolder::ListingThread : public juce::Thread
{
public:
    ListingThread (std::shared_ptr<Postbox> postboxToUse, std::shared_ptr<const WatchedFolders> foldersToRead, const juce::File& folder,
                   const juce::File& outputFolder, int incompleteSettleMs, int intervalMsToUse, std::shared_ptr<InputWriters> writers,
                   const juce::String& newFolderAdviceToTell)
        : juce::Thread ("DirectoryWatchThread")
        , postbox (std::move (postboxToUse))
        , folders (std::move (foldersToRead))
        , scanner (folder, incompleteSettleMs, std::move (writers), outputFolder)
        , inputFolder (folder)
        , interval (intervalMsToUse)
        , newFolderAdvice (newFolderAdviceToTell)
    {
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            // A listing that memory runs out for is made again after the interval: an
            // exception would end the thread, and the folder would no longer be watched.
            try
            {
                auto scan = readFolders();

                if (threadShouldExit())
                    return;

                if (scan.complete || scan.folderProblem.isNotEmpty() || scan.foldersMoved)
                    postbox->post (std::move (scan));
            }
            catch (const std::bad_alloc&)
            {
            }

            wait (interval);
        }
    }

    /** Asks the thread to end and waits up to timeoutMs; never ends it by force. A thread
        that did not end (held in the kernel by a disk or share that stopped answering) is
        handed to a thread of its own that waits for it and deletes it, or the process ends
        first. @returns whether it ended in time. */
    static bool end (std::unique_ptr<ListingThread> thread, int timeoutMs)
    {
        thread->signalThreadShouldExit();
        thread->notify();
        thread->postbox->letGo();

        if (thread->waitForThreadToExit (timeoutMs))
            return true;

        // Where no thread can be had for that, the listing thread is left as it is.
        auto* left = thread.release();

        try
        {
            std::thread ([left]
                         {
                left->waitForThreadToExit (-1);
                delete left; })
                .detach();
        }
        catch (const std::system_error&)
        {
        }

        return false;
    }

private:
    /** The folders' paths resolved again first: nothing is read from either folder while a
        path is missing or refused, or once another folder stands there. */
    WatchScanner::Scan readFolders()
    {
        WatchScanner::Scan scan;
        const auto check = folders->check (takesListed, newFolderAdvice);

        if (check.state == WatchedFolders::Check::State::waiting)
            scan.folderProblem = check.problem;
        else if (check.state == WatchedFolders::Check::State::moved)
            scan.foldersMoved = true;
        else
            scan = scanner.next (watchClockMs());

        if (scan.complete)
            takesListed = (int)scan.files.size();

        if (scan.folderError != 0)
            scan.folderProblem = WatchedFolders::inputProblem (inputFolder, FileTransfer::describeError (scan.folderError));

        return scan;
    }

    std::shared_ptr<Postbox> postbox;
    std::shared_ptr<const WatchedFolders> folders;
    WatchScanner scanner;
    const juce::File inputFolder;
    const int interval;
    const juce::String newFolderAdvice;
    int takesListed = 0; // in the last complete listing: told where another folder is not taken up
};

//==============================================================================
WatchFolder::WatchFolder (Core& coreToFeed)
    : core (coreToFeed)
{
}

WatchFolder::~WatchFolder()
{
    destroying = true;
    stop();
}

void WatchFolder::start()
{
    const auto inputFolder = IOProvider::getWatchfolderInputDir();

    // Not set (yet): nothing to watch. No message, since the folders are restored after
    // the switch at start-up.
    if (inputFolder == juce::File())
    {
        stop();
        return;
    }

    if (const auto check = checkFolders (inputFolder, IOProvider::getWatchfolderOutputDir()); check.failed())
    {
        stop();
        tellUser (check.getErrorMessage());
        return;
    }

    // A folder told as missing, or its lock as held, is told again only as another folder.
    if (inputFolder != listedFolder)
    {
        folderProblemTold.clear();
        lockHolderTold.clear();
    }

    listedFolder = inputFolder;

    // A new thread lists the folder as it is now set. The takes offered after the longer
    // wait stay deletable by their jobs where the folder at that path is watched anew.
    const auto previousWriters = writers;
    stop();

    // Known for the run: what lies in them is reached through these, never by their paths. One
    // missing or refused is told by the listing, and watched once its path leads to a folder.
    watched = std::make_shared<WatchedFolders> (inputFolder, IOProvider::getWatchfolderOutputDir());

    // Another program's lock is tried again at every listing interval, as a new start: the
    // folder at the path then may be another one.
    if (watched->knowsInput() && !takeFolderLock (inputFolder))
    {
        watched.reset();
        lockRetry.startTimer (intervalMs);
        return;
    }

    stagingSweeper.sweep ({IOProvider::getWatchfolderOutputDir(), IOProvider::getWatchfolderNonCompliantDir(), KeptInputs::recordFolder()});
    const auto input = watched->input();
    const auto mount = input != nullptr && input->fd >= 0 ? MountTable::read().mountOfOpen (input->fd) : std::nullopt;
    writers = std::make_shared<InputWriters> (inputFolder, mount.has_value() && MountTable::isLocalFileSystemType (mount->fsType));
    if (previousWriters != nullptr && previousWriters->getFolder() == inputFolder)
        writers->takeOfferedFrom (*previousWriters);

    InputWriters::registerFor (writers);
    judgeUnderCurrentProfile();
    listingLeft = false;
    listingThread = std::make_unique<ListingThread> (std::make_shared<Postbox> (*this), watched, inputFolder, IOProvider::getWatchfolderOutputDir(), incompleteSettleMs, intervalMs, writers, newFolderAdvice);
    startListing();

    // Told once per start: the folder is watched as soon as the thread runs.
    if (listingThread != nullptr && !listingThread->isThreadRunning())
        tellUser ("The input folder " + ControlCharacters::escape (inputFolder.getFullPathName()) + " is not watched yet: there is not enough memory to start its listing. It is tried again every second.");
}

void WatchFolder::startListing()
{
    if (listingThread == nullptr || listingThread->isThreadRunning() || listingThread->startThread (juce::Thread::Priority::low))
    {
        listingStartRetry.stopTimer();
        return;
    }

    if (!listingStartRetry.isTimerRunning())
        listingStartRetry.startTimer (listingStartRetryMs);
}

void WatchFolder::stop()
{
    const bool hadListing = listingThread != nullptr;
    const bool listingHeld = hadListing && !ListingThread::end (std::move (listingThread), stopWaitMs);

    if (listingHeld)
    {
        const auto text = "The listing of the input folder " + ControlCharacters::escape (listedFolder.getFullPathName()) + " did not end within " + juce::String (stopWaitMs / 1000) + " s (its disk or share does not answer): it is left to end on its own.";

        if (!destroying && core.getMessageSink() != nullptr)
        {
            log (text);
            tellUser (text);
        }
        else
        {
            juce::Logger::writeToLog (juce::String (messageTitle) + ": " + text);
        }
    }

    listingThread.reset();
    listingStartRetry.stopTimer();
    lockRetry.stopTimer();
    listingLeft = hadListing ? listingHeld : listingLeft;

    // Where the listing is held, the folder does not answer: its lock file is left (the next
    // start takes it over), and the release is not waited for.
    folderLock.release (!listingHeld);

    if (writers != nullptr)
        InputWriters::unregister (writers);

    writers.reset();
    watched.reset();
    cancelPendingUpdate();
    stopTimer();

    {
        const std::lock_guard<std::mutex> held (scanLock);
        latestScan.reset();
    }

    toOffer.clear();
    nextToOffer = 0;
}

juce::Result WatchFolder::checkFolders (const juce::File& inputFolder, const juce::File& outputFolder)
{
    if (inputFolder == juce::File() || outputFolder == juce::File())
        return juce::Result::ok();

    const auto input = resolvedFolder (inputFolder);
    const auto output = resolvedFolder (outputFolder);

    if (input == output)
        return juce::Result::fail ("The watch folder was not started: its input and output folders are the same folder (" + ControlCharacters::escape (input.getFullPathName()) + "). Choose two separate folders.");

    if (output.isAChildOf (input))
        return juce::Result::fail ("The watch folder was not started: its output folder lies inside its input folder, "
                                   "so its results would be imported again. Choose two separate folders.");

    if (input.isAChildOf (output))
        return juce::Result::fail ("The watch folder was not started: its input folder lies inside its output folder. "
                                   "Choose two separate folders.");

    return juce::Result::ok();
}

//==============================================================================
void WatchFolder::post (WatchScanner::Scan scan)
{
    {
        const std::lock_guard<std::mutex> held (scanLock);
        latestScan = std::move (scan); // one not yet looked at is replaced: this one is newer
    }

    triggerAsyncUpdate();
}

void WatchFolder::handleAsyncUpdate()
{
    std::optional<WatchScanner::Scan> scan;

    {
        const std::lock_guard<std::mutex> held (scanLock);
        scan.swap (latestScan);
    }

    for (const auto& problem : KeptInputs::takeProblems())
    {
        if (core.getMessageSink() != nullptr)
            log (problem);

        tellUser (problem);
    }

    judgeUnderCurrentProfile();

    // Another folder at a configured path: watched from the start, as a folder chosen anew.
    if (scan.has_value() && isWatching() && scan->foldersMoved)
    {
        start();
        return;
    }

    if (scan.has_value() && isWatching())
    {
        lookAtFolderProblem (scan->folderProblem);

        if (scan->complete)
        {
            lookAt (*scan);

            // Another program's takes while it holds the lock: none of them is offered.
            if (!holdLockWhileTakesInHand (*scan))
            {
                toOffer.clear();
                nextToOffer = 0;
            }
        }
        else if (scan->folderProblem.isNotEmpty() && !core.getJobList().hasWatchFolderJobsInHand())
        {
            // Nothing is offered while the watch waits for its folders.
            folderLock.release (true, false);
        }
    }

    offerSome();
}

void WatchFolder::judgeUnderCurrentProfile()
{
    auto& settings = core.getDSPSettings();
    const juce::ScopedLock held (settings.getLock());
    const auto now = KeptInputs::judgementOf (settings.getCurrentProfile(), core.isProcessingWithNormalizing());
    KeptInputs::judgeUnder (now);

    // Another profile or mode judges anew what the last one judged without an output: the
    // takes offered so far are offered again, as at a start (the import still refuses a take
    // whose job is listed, and the record still holds the takes kept for other causes).
    if (judgement.isNotEmpty() && now != judgement)
        offeredFiles.clear();

    judgement = now;
}

void WatchFolder::lookAt (const WatchScanner::Scan& scan)
{
    ++numListings;
    tellAboutNamesNotUtf8 (scan.pathsNotUtf8);
    tellAboutHeldFiles (scan.heldLong);

    const auto isListed = [&scan] (const juce::String& path)
    {
        const juce::File file (path);
        const auto found = std::lower_bound (scan.files.begin(), scan.files.end(), file,
                                             [] (const WatchScanner::Listed& l, const juce::File& f)
                                             { return FolderListing::comesBefore (l.entry.file, f); });
        return found != scan.files.end() && found->entry.file == file;
    };

    // Files that left the folder are forgotten, so they are imported again when they come back.
    for (auto it = offeredFiles.begin(); it != offeredFiles.end();)
        it = isListed (it->first) ? std::next (it) : offeredFiles.erase (it);

    for (auto it = failures.begin(); it != failures.end();)
        it = isListed (it->first) ? std::next (it) : failures.erase (it);

    // A refusal of the system that no input waits on any more is over: told again should it come back.
    for (auto it = systemRefusalsTold.begin(); it != systemRefusalsTold.end();)
    {
        const bool waitedOn = std::any_of (failures.begin(), failures.end(), [error = *it] (const auto& entry)
                                           { return entry.second.toldStep.errorNumber == error; });
        it = waitedOn ? std::next (it) : systemRefusalsTold.erase (it);
    }

    for (auto it = leftTold.begin(); it != leftTold.end();)
        it = isListed (it->first) ? std::next (it) : leftTold.erase (it);

    // An input whose job failed for a cause outside it is offered again once its time came.
    const auto now = watchClockMs();

    for (auto& [path, failure] : failures)
    {
        if (failure.retryAtMs <= now)
        {
            offeredFiles.erase (path);
            failure.retryAtMs = now + retryIntervalMs;
        }
    }

    toOffer.clear();
    nextToOffer = 0;

    for (const auto& listed : scan.files)
    {
        if (!listed.ready)
            continue;

        const auto known = offeredFiles.find (listed.entry.file.getFullPathName());

        if (known == offeredFiles.end() || !RenewedMount::sameFile (listed.entry.file, known->second.version, listed.entry.version))
        {
            toOffer.push_back (listed.entry);

            // Its workers may delete it where its writers cannot be told.
            if (listed.afterLongerWait && writers != nullptr)
                writers->noteOfferedAfterLongerWait (listed.entry.file, listed.entry.version);
        }
    }
}

void WatchFolder::offerSome()
{
    bool imported = false;

    for (int n = 0; n < offersPerTurn && nextToOffer < toOffer.size(); ++n)
        imported = offer (toOffer[nextToOffer++]) || imported;

    if (imported)
        core.startProcessing (false);

    tellLeftFiles();

    // The rest in the next callbacks. A timer, since on Linux the message queue is drained
    // whole before the window's events are read: a message posted again and again would
    // keep them waiting until every file was offered.
    if (nextToOffer < toOffer.size())
    {
        if (!isTimerRunning())
            startTimer (1);
    }
    else
    {
        stopTimer();
    }
}

void WatchFolder::timerCallback()
{
    offerSome();
}

bool WatchFolder::offer (const Entry& listed)
{
    const auto path = listed.file.getFullPathName();

    // Through the folder known, reached now and held while it is offered: its path may lead
    // elsewhere by now, and then nothing is offered.
    const auto input = watched != nullptr ? watched->input() : nullptr;

    if (input == nullptr || input->fd < 0)
        return false;

    const auto& folder = input->held;
    const auto fileName = listed.file.getFileName();
    struct stat link, status;

    if (!folder.statusOf (fileName, link))
        return false; // gone since the listing

    status = link;

    // A refused link was listed as itself: what it leads to is never looked at.
    if (S_ISLNK (link.st_mode) && !listed.linkOfOtherUser && !folder.statusOf (fileName, status, true))
        return false;

    // Changed since the listing found it ready: the next listings judge the new version.
    auto current = listed;
    current.version = FileVersion::of (status);

    if (!current.sameVersionAs (listed))
        return false;

    if (const auto known = offeredFiles.find (path); known != offeredFiles.end() && RenewedMount::sameFile (listed.file, known->second.version, listed.version))
        return false;

    offeredFiles[path] = listed;

    // Another user's link would have the program read, and publish, what that user may not.
    if (const auto why = S_ISLNK (link.st_mode) ? InputFileOpen::whyLinkIsRefused (folder.fd(), fileName) : juce::String();
        listed.linkOfOtherUser || why.isNotEmpty())
    {
        noteLeft (listed, ControlCharacters::escape (listed.file.getFileName()) + " " + (why.isNotEmpty() ? why : juce::String (InputFileOpen::linkOfOtherUserReason)));
        return false;
    }

    // A FIFO would block the message thread in open() until a writer came: only regular
    // files are offered (the import would refuse anything else too).
    if (!S_ISREG (status.st_mode))
    {
        noteLeft (listed, ControlCharacters::escape (listed.file.getFileName()) + " stays in the input folder: not a regular file");
        return false;
    }

    // The job of the file it replaced is still in the list: offered again once it left,
    // and not probed at every listing until then.
    if (core.getJobList().getJobByInputFile (listed.file) != nullptr)
    {
        offeredFiles.erase (path);
        return false;
    }

    const auto error = core.importFiles (listed.file, true, -1, true);
    const auto name = ControlCharacters::escape (listed.file.getFileName());

    // Refused by the system, not for its content: kept and tried again, as a failed job is.
    if (error.getSystemError() != 0)
    {
        watchJobFailed ({path}, "it cannot be opened: " + error.getDetailText(), true, FailedStep::of (FailedStep::Step::read, listed.file, error.getSystemError()));
        return false;
    }

    const auto cause = ControlCharacters::escape (error.getDescription() + (error.getDetailText().isNotEmpty() ? " (" + error.getDetailText() + ")" : juce::String()));

    if (error.getCode() == ImportError::unsupportedFileType)
    {
        const auto outputFolder = IOProvider::getWatchfolderOutputDir();

        juce::File movedTo;

        if (const auto moved = moveToUnreadable (listed.file, *watched, movedTo); moved.wasOk())
        {
            noteLeft (listed, name + " was moved to \"" + unreadableFolderName + "\": " + cause);

            if (onMovedToUnreadable != nullptr)
                onMovedToUnreadable (listed.file, movedTo, error);
        }
        else
        {
            // The output folder's fault, not the file's (a link at "Unreadable", a folder that
            // cannot be written): kept and tried again, told once per cause.
            const auto unreadable = outputFolder.getChildFile (unreadableFolderName);
            watchJobFailed ({path}, cause + "; it could not be moved to \"" + unreadableFolderName + "\" in the output folder: " + moved.getErrorMessage(), true,
                            FailedStep::of (FailedStep::Step::makeFolder, unreadable, 0));
        }
    }
    else if (error.isError() && error.getCode() != ImportError::fileExistsAlready && error.getCode() != ImportError::fileDoesNotExist)
    {
        noteLeft (listed, name + " stays in the input folder: " + cause);
    }

    // Listed meanwhile by another import: offered again too.
    if (error.getCode() == ImportError::fileExistsAlready)
        offeredFiles.erase (path);

    numTaken += error.isError() ? 0 : 1;
    return !error.isError();
}

std::optional<int> WatchFolder::countTakesLeft() const
{
    if (listedFolder == juce::File())
        return 0;

    // Its disk or share did not answer the last listing: not asked again.
    if (listingLeft)
        return std::nullopt;

    // On a thread of its own that owns what it needs, waited for as the listing is: a disk
    // or share that stopped answering must not hold up the end of a run.
    struct Count
    {
        std::mutex lock;
        std::condition_variable ended;
        std::optional<int> left;
        bool done = false;
    };

    const auto count = std::make_shared<Count>();
    const bool watching = isWatching();
    auto work = [count, watching, folder = listedFolder, told = leftTold]
    {
        // Read as a start reads it (the folder resolved by the rule and held while read),
        // after the run: what its jobs deleted is gone, what they kept is in the record.
        std::optional<int> left;

        try
        {
            const auto folders = watching ? nullptr : std::make_unique<const WatchedFolders> (folder, juce::File());
            const auto listing = FolderListing::read (folder);
            std::map<juce::String, FileVersion> kept;

            for (const auto& entry : KeptInputs::read (folder))
                kept[entry.path] = entry.version;

            left = 0;

            for (const auto& entry : listing.entries)
            {
                const auto path = entry.file.getFullPathName();
                const auto toldAs = told.find (path);
                const auto keptAs = kept.find (path);

                if (!entry.isRegular || entry.linkOfOtherUser || (toldAs != told.end() && toldAs->second.sameVersionAs (entry)) || (keptAs != kept.end() && RenewedMount::sameFile (entry.file, keptAs->second, entry.version)))
                    continue;

                ++*left;
            }

            if (!listing.complete)
                left.reset();
        }
        catch (const std::bad_alloc&)
        {
            left.reset();
        }

        const std::lock_guard<std::mutex> held (count->lock);
        count->left = left;
        count->done = true;
        count->ended.notify_all();
    };

    try
    {
        std::thread (std::move (work)).detach();
    }
    catch (const std::system_error&)
    {
        return std::nullopt;
    }

    std::unique_lock<std::mutex> held (count->lock);

    if (!count->ended.wait_for (held, std::chrono::milliseconds (stopWaitMs), [&count]
                                { return count->done; }))
        return std::nullopt;

    return count->left;
}

void WatchFolder::watchJobFailed (const juce::StringArray& inputFiles, const juce::String& reason, bool outsideTheInput,
                                  const FailedStep& failedStep)
{
    // Changed while it was read: nothing is wrong with it, and its new version is offered as
    // any new take once the listings show it unchanged (it differs from the version offered).
    if (failedStep.step == FailedStep::Step::inputChanged)
        return;

    // A file refused for its own content, or whose output name the disk refuses, stays until
    // it changes: trying it again would fail the same way.
    if (!outsideTheInput || failedStep.nameRefused)
    {
        for (const auto& path : inputFiles)
        {
            struct stat status;

            if (!juce::File::isAbsolutePath (path) || !statusInInput (juce::File (path), status))
                continue;

            failures.erase (path);
            const auto name = ControlCharacters::escape (juce::File (path).getFileName());

            // A cut take was processed as the audio it holds; it waits for its writer.
            if (reason.startsWith (JobReport::processedAsCutReason))
                noteLeft (versionOf (juce::File (path), status), name + " was " + ControlCharacters::escape (reason) + "; its output and report are in non_compliant, and it stays in the input folder until it changes.", true);
            else
                noteLeft (versionOf (juce::File (path), status), name + " was not processed: " + DialogMessage::endSentence (ControlCharacters::escape (reason)) + " It stays in the input folder until it changes.");
        }

        tellLeftFiles();
        return;
    }

    const auto retryAt = watchClockMs() + retryIntervalMs;
    const auto why = DialogMessage::endSentence (ControlCharacters::escape (reason));
    const auto retried = "tried again " + describeInterval (retryIntervalMs) + " while that lasts";
    juce::StringArray names;

    for (const auto& path : inputFiles)
    {
        struct stat status;

        if (!juce::File::isAbsolutePath (path) || !statusInInput (juce::File (path), status) || !S_ISREG (status.st_mode))
            continue;

        auto& failure = failures[path];
        failure.retryAtMs = retryAt;

        // Each try names another pass file: the cause is its step, folder and error number.
        const bool told = failedStep.failed() ? failure.toldStep.isSameCause (failedStep) : failure.toldText == reason;

        if (told)
            continue;

        failure.toldStep = failedStep;
        failure.toldText = failedStep.failed() ? juce::String() : reason;

        // A refusal of the system (no descriptor left) meets many files at once: told once.
        const bool refusedBySystem = FailedStep::isRefusalOfTheSystem (failedStep.errorNumber);

        if (refusedBySystem && !systemRefusalsTold.insert (failedStep.errorNumber).second)
            continue;

        const auto name = ControlCharacters::escape (juce::File (path).getFileName());
        const auto line = name + " was not processed: " + why + " It stays in the input folder and is " + retried + (refusedBySystem ? juce::String (", as is every other file the system refuses so (not told again).") : juce::String ("."));

        log (line);
        names.add (name);
    }

    // One message per cause: a missing output folder fails every file of a turn, and each
    // file that comes while that message waits joins it.
    if (names.isEmpty() || core.getMessageSink() == nullptr)
        return;

    const auto cause = failedStep.failed() ? "retried: " + juce::String ((int)failedStep.step) + " " + juce::String (failedStep.errorNumber) + " " + failedStep.getFolder().getFullPathName()
                                           : "retried: " + reason;
    tellUser (DialogMessage::list (DialogMessage::errorKind, messageTitle, cause,
                                   "These files were not processed: " + why + " They stay in the input folder and are " + retried + ":",
                                   names, names[0] + " was not processed: " + why + " It stays in the input folder and is " + retried + "."));
}

void WatchFolder::watchInputsKept (const juce::StringArray& notes)
{
    // Each input is kept with the version processed, which is never offered again: each
    // note comes once.
    for (const auto& note : notes)
        log (note);

    if (!notes.isEmpty() && core.getMessageSink() != nullptr)
        tellUser (DialogMessage::list (DialogMessage::errorKind, messageTitle, "kept", "These files were judged and stay in the input folder:", notes));
}

void WatchFolder::tellAboutNamesNotUtf8 (const juce::StringArray& refusedPaths)
{
    std::set<std::string> refused;
    juce::StringArray newNames;

    for (const auto& path : refusedPaths)
        if (refused.insert (path.toRawUTF8()).second && namesNotUtf8Told.count (path.toRawUTF8()) == 0)
            newNames.add (ControlCharacters::escapeControls (PathBytes::escapedName (path), false));

    // A file that left the folder is named again when it comes back.
    namesNotUtf8Told = std::move (refused);

    if (newNames.isEmpty())
        return;

    newNames.sort (false);

    for (const auto& name : newNames)
        log (name + " stays in the input folder unprocessed: " + PathBytes::notUtf8Reason);

    const juce::String heading ("These files stay in the input folder unprocessed, since their names are not UTF-8 "
                                "(rename them to have them processed):");
    tellUser (DialogMessage::list (DialogMessage::errorKind, messageTitle, "names not UTF-8", heading, newNames,
                                   heading + "\n" + newNames[0]));
}

void WatchFolder::noteLeft (const Entry& version, const juce::String& line, bool processedAsCut)
{
    const auto path = version.file.getFullPathName();

    if (const auto told = leftTold.find (path); told != leftTold.end() && told->second.sameVersionAs (version))
        return;

    leftTold[path] = version;
    (processedAsCut ? cutToTell : leftToTell).add (line);
}

void WatchFolder::tellLeftFiles()
{
    // Cut takes were processed, unlike the files left: a message of their own.
    const auto tell = [this] (juce::StringArray& lines, const char* cause, const char* heading)
    {
        if (lines.isEmpty())
            return;

        for (const auto& line : lines)
            log (line);

        const auto message = DialogMessage::list (DialogMessage::errorKind, messageTitle, cause, heading, lines);
        lines.clear();

        if (core.getMessageSink() != nullptr)
            tellUser (message);
    };

    tell (leftToTell, "left", "These files were not processed:");
    tell (cutToTell, "cut", "These files were processed as cut:");
}

void WatchFolder::lookAtFolderProblem (const juce::String& problem)
{
    // Nothing is read from either folder while one is missing or refused.
    if (problem.isNotEmpty())
    {
        toOffer.clear();
        nextToOffer = 0;
    }

    if (problem == folderProblemTold)
        return;

    const auto folder = ControlCharacters::escape (listedFolder.getFullPathName());
    const auto outputWasMissing = folderProblemTold.isNotEmpty() && !folderProblemTold.startsWith ("The input folder");
    const auto text = problem.isNotEmpty() ? problem
                      : outputWasMissing   ? "The watch folder takes files again: its output folder is there, and the files of " + folder + " are processed."
                                           : "The input folder " + folder + " can be listed again: its files are processed.";
    folderProblemTold = problem;
    log (text);

    if (core.getMessageSink() != nullptr)
        tellUser (text);
}

bool WatchFolder::hasTakesInHand (const WatchScanner::Scan& scan) const
{
    // Offered now, or its job not ended: the job opens, places and deletes through the folder.
    for (size_t i = nextToOffer; i < toOffer.size(); ++i)
        if (toOffer[i].isRegular)
            return true;

    if (core.getJobList().hasWatchFolderJobsInHand())
        return true;

    // Waiting to be ready or to be tried again; not those kept, nor those left for their own
    // content at the version they have, nor what is never opened.
    return std::any_of (scan.files.begin(), scan.files.end(), [this] (const WatchScanner::Listed& listed)
                        {
                            if (!listed.entry.isRegular || listed.kept || listed.entry.linkOfOtherUser)
                                return false;

                            const auto told = leftTold.find (listed.entry.file.getFullPathName());
                            return told == leftTold.end() || !told->second.sameVersionAs (listed.entry); });
}

bool WatchFolder::holdLockWhileTakesInHand (const WatchScanner::Scan& scan)
{
    if (!hasTakesInHand (scan))
    {
        // Nothing of the folder held between uses: its disk can be unmounted meanwhile.
        // Removed as at a stop, but not waited for; the next take waits for its end.
        folderLock.release (true, false);
        return true;
    }

    if (folderLock.isHeld() || watched == nullptr || !watched->knowsInput())
        return true;

    switch (folderLock.take (listedFolder))
    {
        case InputFolderLock::Outcome::taken:
            return true;

        case InputFolderLock::Outcome::heldByOther:
            tellLockHeld (listedFolder);
            return false;

        case InputFolderLock::Outcome::notNow:
            return false;

        case InputFolderLock::Outcome::unusable:
            break;
    }

    tellLockProblem();
    return true;
}

void WatchFolder::tellLockHeld (const juce::File& inputFolder)
{
    // Told once: tried again at every listing interval.
    const auto text = "The watch folder waits: " + folderLock.getHolder() + " watches its input folder (" + ControlCharacters::escape (inputFolder.getFullPathName()) + ") already, and one program at a time takes its files. It tries again " + describeInterval (intervalMs) + "; quit that program, or choose another input folder.";

    if (text != lockHolderTold)
        tellUser (text);

    lockHolderTold = text;
}

void WatchFolder::tellLockProblem()
{
    const auto problem = folderLock.getProblem();

    if (lockProblemTold != problem)
    {
        lockProblemTold = problem;
        tellUser ("The watch folder watches its input folder without its lock, so another program watching it could "
                  "take the same files: the lock file could not be made (" +
                  problem + ").");
    }
}

bool WatchFolder::takeFolderLock (const juce::File& inputFolder)
{
    switch (folderLock.take (inputFolder))
    {
        case InputFolderLock::Outcome::taken:
        case InputFolderLock::Outcome::notNow: // taken by a reading that has takes in hand
            return true;

        case InputFolderLock::Outcome::heldByOther:
            tellLockHeld (inputFolder); // the start is tried again at every listing interval
            return false;

        case InputFolderLock::Outcome::unusable:
            break;
    }

    tellLockProblem();
    return true;
}

void WatchFolder::tellAboutHeldFiles (const std::vector<WatchScanner::Held>& held)
{
    if (held.empty())
        return;

    juce::StringArray lines;

    for (const auto& file : held)
        lines.add (ControlCharacters::escape (file.file.getFileName()) + " (since " + file.since.formatted ("%Y-%m-%d %H:%M:%S") + ")");

    for (const auto& line : lines)
        log (line + " is still open for writing: it is taken once closed");

    const juce::String heading ("These files are still open for writing by another program, unchanged for a while; each is "
                                "taken once it is closed:");
    tellUser (DialogMessage::list (DialogMessage::errorKind, messageTitle, "held", heading, lines, heading + "\n" + lines[0]));
}

void WatchFolder::log (const juce::String& line) const
{
    // Where the messages shown go to the log's own stream, the message says it.
    if (auto* sink = core.getMessageSink(); sink != nullptr && sink->showsOnTheLog())
        return;

    juce::Logger::writeToLog (juce::String (messageTitle) + ": " + line);
}

void WatchFolder::tellUser (const juce::String& text) const
{
    tellUser (DialogMessage{DialogMessage::errorKind, messageTitle, text});
}

void WatchFolder::tellUser (const DialogMessage& message) const
{
    if (auto* sink = core.getMessageSink())
        sink->showMessage (message);
    else
        juce::Logger::writeToLog (message.title + ": " + message.message);
}
