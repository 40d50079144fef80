#include "core/watch/WatchFolder.h"

#include "engine/naming/CreateFolder.h"
#include "engine/naming/PathBytes.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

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

/** Ascending by full path ignoring case, then exactly, so the order is total on a
    case-sensitive file system. */
bool comesBefore (const juce::File& a, const juce::File& b)
{
    const auto& pathA = a.getFullPathName();
    const auto& pathB = b.getFullPathName();

    if (const auto ignoringCase = pathA.compareIgnoreCase (pathB); ignoringCase != 0)
        return ignoringCase < 0;

    return pathA.compare (pathB) < 0;
}

/** Moves the file into outputFolder/"Unreadable" under its own name, or under a free
    numbered variant of it when that name is taken. Nothing without an existing output
    folder. @returns whether the file was moved. */
bool moveToUnreadable (const juce::File& file, const juce::File& outputFolder)
{
    if (outputFolder == juce::File() || !outputFolder.isDirectory())
        return false;

    const auto unreadable = outputFolder.getChildFile (WatchFolder::unreadableFolderName);

    if (createFolder (unreadable).failed())
        return false;

    auto target = unreadable.getChildFile (file.getFileName());

    if (target.exists())
        target = target.getNonexistentSibling (true);

    return file.moveFileTo (target);
}
} // namespace

//==============================================================================
WatchFolder::WatchFolder (Core& coreToFeed)
    : core (coreToFeed)
{
}

WatchFolder::~WatchFolder()
{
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

    stagingSweeper.sweep ({IOProvider::getWatchfolderOutputDir(), IOProvider::getWatchfolderNonCompliantDir()});

    if (!watchThread.isThreadRunning())
        watchThread.startThread (juce::Thread::Priority::low);

    directoryList.setDirectory (inputFolder, false, true);
    directoryList.addChangeListener (this); // ignores a second registration
    startTimer (intervalMs);
    rescan();
}

void WatchFolder::stop()
{
    stopTimer();
    directoryList.removeChangeListener (this);
    directoryList.clear();
    awaitingListing = false;
    watchThread.stopThread (1000);
}

juce::Result WatchFolder::checkFolders (const juce::File& inputFolder, const juce::File& outputFolder)
{
    if (inputFolder == juce::File() || outputFolder == juce::File())
        return juce::Result::ok();

    const auto input = resolvedFolder (inputFolder);
    const auto output = resolvedFolder (outputFolder);

    if (input == output)
        return juce::Result::fail ("The watch folder was not started: its input and output folders are the same folder (" + input.getFullPathName() + "). Choose two separate folders.");

    if (output.isAChildOf (input))
        return juce::Result::fail ("The watch folder was not started: its output folder lies inside its input folder, "
                                   "so its results would be imported again. Choose two separate folders.");

    if (input.isAChildOf (output))
        return juce::Result::fail ("The watch folder was not started: its input folder lies inside its output folder. "
                                   "Choose two separate folders.");

    return juce::Result::ok();
}

//==============================================================================
void WatchFolder::timerCallback()
{
    // A scan still running is left to finish: restarting it would never let a large
    // folder complete.
    if (!directoryList.isStillLoading())
        rescan();
}

void WatchFolder::rescan()
{
    awaitingListing = true;
    directoryList.refresh();
}

void WatchFolder::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The list also reports partial results while it scans; only a finished scan, and
    // each one only once, counts as a listing.
    if (!awaitingListing || directoryList.isStillLoading())
        return;

    awaitingListing = false;
    ++numListings;

    auto listing = takeListing();
    tellAboutNamesNotUtf8 (listingFilter.takeRefusedPaths());

    // Files that left the folder are forgotten, so they are imported again when they come back.
    for (auto it = offeredFiles.begin(); it != offeredFiles.end();)
        it = findIn (listing, it->second.file) != nullptr ? std::next (it) : offeredFiles.erase (it);

    bool imported = false;

    for (const auto& entry : listing)
        if (isStable (entry))
            imported = offer (entry) || imported;

    previousListing = std::move (listing);

    if (imported)
        core.startProcessing (false);
}

std::vector<WatchFolder::Entry> WatchFolder::takeListing() const
{
    std::vector<Entry> listing;
    const auto folder = directoryList.getDirectory();
    const auto numFiles = directoryList.getNumFiles();
    listing.reserve ((size_t)numFiles);

    for (int i = 0; i < numFiles; ++i)
    {
        juce::DirectoryContentsList::FileInfo info;

        if (directoryList.getFileInfo (i, info) && !info.isDirectory)
            listing.push_back ({folder.getChildFile (info.filename), info.fileSize, info.modificationTime.toMilliseconds()});
    }

    std::sort (listing.begin(), listing.end(), [] (const Entry& a, const Entry& b)
               { return comesBefore (a.file, b.file); });
    return listing;
}

const WatchFolder::Entry* WatchFolder::findIn (const std::vector<Entry>& listing, const juce::File& file)
{
    const auto found = std::lower_bound (listing.begin(), listing.end(), file,
                                         [] (const Entry& e, const juce::File& f)
                                         { return comesBefore (e.file, f); });

    return found != listing.end() && found->file == file ? &*found : nullptr;
}

bool WatchFolder::isStable (const Entry& entry) const
{
    const auto* previous = findIn (previousListing, entry.file);
    return previous != nullptr && previous->sameVersionAs (entry);
}

bool WatchFolder::offer (const Entry& listed)
{
    const auto path = listed.file.getFullPathName();
    struct stat status;

    if (::stat (path.toRawUTF8(), &status) != 0)
        return false; // gone since the listing

    // A file renamed onto the path keeps nothing of the old one but, maybe, its size and time.
    auto entry = listed;
    entry.device = (juce::uint64)status.st_dev;
    entry.inode = (juce::uint64)status.st_ino;

    if (const auto known = offeredFiles.find (path); known != offeredFiles.end() && known->second.sameVersionAs (entry))
        return false;

    offeredFiles[path] = entry;

    // A FIFO would block the message thread in open() until a writer came: only regular
    // files are offered (the import would refuse anything else too).
    if (!S_ISREG (status.st_mode))
        return false;

    // The job of the file it replaced is still in the list: offered again once it left,
    // and not probed at every listing until then.
    if (core.getJobList().getJobByInputFile (entry.file) != nullptr)
    {
        offeredFiles.erase (path);
        return false;
    }

    const auto error = core.importFiles (entry.file, true, -1, true);

    if (error.getCode() == ImportError::unsupportedFileType)
        moveToUnreadable (entry.file, IOProvider::getWatchfolderOutputDir());

    // Listed meanwhile by another import: offered again too.
    if (error.getCode() == ImportError::fileExistsAlready)
        offeredFiles.erase (path);

    return !error.isError();
}

void WatchFolder::tellAboutNamesNotUtf8 (const juce::StringArray& refusedPaths)
{
    std::set<std::string> refused;
    juce::StringArray newNames;

    for (const auto& path : refusedPaths)
        if (refused.insert (path.toRawUTF8()).second && namesNotUtf8Told.count (path.toRawUTF8()) == 0)
            newNames.add (PathBytes::escapedName (path));

    // A file that left the folder is named again when it comes back.
    namesNotUtf8Told = std::move (refused);

    if (newNames.isEmpty())
        return;

    newNames.sort (false);

    for (const auto& name : newNames)
        juce::Logger::writeToLog (juce::String (messageTitle) + ": " + name + " stays in the input folder unprocessed: " + PathBytes::notUtf8Reason);

    tellUser ("These files stay in the input folder unprocessed, since their names are not UTF-8 "
              "(rename them to have them processed):\n" +
              newNames.joinIntoString ("\n"));
}

void WatchFolder::tellUser (const juce::String& text) const
{
    const DialogMessage message{DialogMessage::errorKind, messageTitle, text};

    if (auto* sink = core.getMessageSink())
        sink->showMessage (message);
    else
        juce::Logger::writeToLog (message.title + ": " + message.message);
}
