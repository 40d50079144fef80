#include "engine/fs/StagingFileSweeper.h"

#include "engine/fs/Fd.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/FolderResolver.h"
#include "engine/fs/MountTable.h"
#include "engine/naming/ControlCharacters.h"
#include "engine/naming/StagingFileName.h"

#include <chrono>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

StagingFileSweeper::StagingFileSweeper()
    : juce::Thread ("StagingFileSweeper")
{
}

StagingFileSweeper::~StagingFileSweeper()
{
    signalThreadShouldExit();
    notify();
    // Never killed: it stops after the file at hand.
    waitForThreadToExit (-1);
}

void StagingFileSweeper::sweep (const juce::Array<juce::File>& folders)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);

        for (const auto& folder : folders)
            if (folder != juce::File())
                queue.push_back (folder);
    }

    notify();

    if (isThreadRunning() || startThread (juce::Thread::Priority::low))
        return;

    // No thread (memory ran out): the files wait for the next start's sweep, and nobody
    // waits for this one.
    juce::Logger::writeToLog ("StagingFileSweeper: no thread could be started: the staging files of runs that ended stay until the next start");

    {
        const std::lock_guard<std::mutex> lock (mutex);
        queue.clear();
    }

    idleChanged.notify_all();
}

bool StagingFileSweeper::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    return idleChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this]
                                 { return queue.empty() && !busy; });
}

void StagingFileSweeper::run()
{
    while (!threadShouldExit())
    {
        juce::File folder;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            busy = !queue.empty();

            if (busy)
            {
                folder = queue.front();
                queue.pop_front();
            }
        }

        if (folder == juce::File())
        {
            idleChanged.notify_all();
            wait (-1);
            continue;
        }

        // A folder that memory runs out for keeps its files until the next start's sweep; a
        // thread ended by the exception would leave whoever waits for the sweep waiting.
        try
        {
            const auto result = sweepFolder (folder, [this]
                                             { return threadShouldExit(); });

            if (result.numRemoved > 0)
                juce::Logger::writeToLog ("Removed " + juce::String (result.numRemoved) + " staging file(s) (" + juce::File::descriptionOfSizeInBytes (result.numBytesRemoved) + ") of runs that ended from " + ControlCharacters::escape (folder.getFullPathName()));
        }
        catch (const std::bad_alloc&)
        {
        }
    }

    {
        const std::lock_guard<std::mutex> lock (mutex);
        busy = false;
        queue.clear();
    }

    idleChanged.notify_all();
}

StagingFileSweeper::Result StagingFileSweeper::sweepFolder (const juce::File& folder, const std::function<bool()>& shouldStop)
{
    Result result;

    if (folder == juce::File() || !StagingFileName::thisProcess().isKnown())
        return result;

    // Entries are looked at and removed relative to the folder's descriptor, by their
    // bytes: a name that is not UTF-8 is never turned into another path. A folder held for
    // the run (or below one) is entered through the folder held; any other is reached
    // through no link another user could have planted (FolderResolver).
    int heldFd = -1;
    auto reached = juce::Result::ok();
    const bool belowHeld = FolderHandles::reachBelowHeld (folder, heldFd, reached, false);
    Fd held (belowHeld ? heldFd : FolderResolver::open (folder).fd);
    Fd readable (held ? ::openat (held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    const int folderFd = readable.get();
    held.reset();

    if (!readable)
        return result;

    auto* listing = ::fdopendir (folderFd);

    if (listing == nullptr)
        return result;

    static_cast<void> (readable.release()); // closed with the listing

    // Closed however the sweep ends (memory may run out on the way); closes folderFd too.
    const std::unique_ptr<DIR, int (*) (DIR*)> closer (listing, &::closedir);

    const auto user = ::geteuid();
    const auto mount = MountTable::read().mountOfOpen (folderFd);
    const bool onShare = mount.has_value() && !MountTable::isLocalFileSystemType (mount->fsType);

    while (shouldStop == nullptr || !shouldStop())
    {
        const auto* entry = ::readdir (listing);

        if (entry == nullptr)
            break;

        const auto maker = StagingFileName::parse (entry->d_name);

        if (!maker.has_value())
            continue;

        struct stat info;

        if (::fstatat (folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG (info.st_mode) || (info.st_uid != user && !onShare))
            continue;

        if (StagingFileName::check (*maker, (juce::int64)info.st_mtim.tv_sec) != StagingFileName::Liveness::ended)
            continue;

        if (::unlinkat (folderFd, entry->d_name, 0) == 0)
        {
            ++result.numRemoved;
            result.numBytesRemoved += (juce::int64)info.st_size;
        }
    }

    return result;
}

juce::Array<juce::File> StagingFileSweeper::startFolders (const juce::File& outputFolder, const juce::Array<juce::File>& reportFolders)
{
    juce::Array<juce::File> folders{juce::File::getSpecialLocation (juce::File::tempDirectory)};

    if (outputFolder != juce::File())
        folders.addArray ({outputFolder, outputFolder.getChildFile ("non_compliant")});

    for (const auto& folder : reportFolders)
        folders.addIfNotAlreadyThere (folder);

    return folders;
}
