#include "core/reports/ReportManager.h"

#include "core/reports/JobReport.h"
#include "core/reports/ReportTextBlocks.h"
#include "core/reports/ReportTextStream.h"
#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/Fd.h"
#include "engine/fs/FilePlacement.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/HeldFolders.h"
#include "engine/fs/PlacedFiles.h"
#include "engine/naming/IOProvider.h"

#include <cerrno>
#include <condition_variable>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::Identifier collectionPathAttribute{"reportPerFileCollectionPath"};
const juce::Identifier summaryPathAttribute{"summaryReportPath"};
const juce::Identifier perFileAttribute{"createReportPerFile"};
const juce::Identifier summaryAttribute{"createSummaryReport"};
const juce::Identifier useCollectionAttribute{"useReportPerFileCollectionPath"};

/** A name that a report is being written to, held by one writer at a time: two reports of
    the same name (two jobs of one input name, two summaries of one second) are written one
    after the other, while reports of other names never wait for each other. The lock only
    guards the set of names; no file is touched while it is held, so a file system that
    stops answering holds up only the writers of that one name.
    Thread: any. */
class ReportNameClaim
{
public:
    /** Waits until no other writer holds the name, then holds it.
        @throws std::bad_alloc when the name cannot be noted */
    explicit ReportNameClaim (const juce::String& pathToClaim)
        : path (pathToClaim.toStdString())
    {
        std::unique_lock<std::mutex> guard (lock());
        changed().wait (guard, [this]
                        { return held().count (path) == 0; });
        held().insert (path);
    }

    ~ReportNameClaim()
    {
        {
            const std::lock_guard<std::mutex> guard (lock());
            held().erase (path);
        }

        changed().notify_all();
    }

private:
    static std::mutex& lock()
    {
        static std::mutex names;
        return names;
    }

    static std::condition_variable& changed()
    {
        static std::condition_variable released;
        return released;
    }

    static std::set<std::string>& held()
    {
        static std::set<std::string> paths;
        return paths;
    }

    const std::string path;

    JUCE_DECLARE_NON_COPYABLE (ReportNameClaim)
};

juce::File usableFolderOr (const juce::File& folder, const juce::File& fallback)
{
    // Looked at through a held folder where it lies in one (non_compliant in the watch output).
    if (folder == juce::File() || FolderHandles::existsAsFile (folder))
        return fallback;

    return folder;
}

juce::File fileFromPath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::File numbered (const juce::File& file, int number)
{
    return file == juce::File() ? file : juce::File (OutputNaming::withNumber (file.getFullPathName(), number));
}

/** folder/name for a plain file name; a default File for names that would leave the
    folder or name the folder itself. */
juce::File childOf (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
        return {};

    return folder.getChildFile (name);
}

juce::File readFolder (const juce::XmlElement& element, const juce::Identifier& attribute)
{
    return usableFolderOr (fileFromPath (element.getStringAttribute (attribute)), ReportManager::getDefaultReportFolder());
}

bool isOneOf (const juce::File& file, const juce::StringArray& paths)
{
    return paths.contains (file.getFullPathName());
}

/** Whether the name holds an old report of ours that may be replaced: a regular file of this
    program's user whose first line is the report header, not a user's text file that happens
    to share the name. Nothing at the name can hold the check up or lead it elsewhere: the
    name is opened without following a link, without waiting for a writer (a FIFO) and
    without becoming a terminal, the open file is looked at before a byte is read, and only
    the header's length is read. A line end of "\r\n" counts as one. */
bool startsWithReportHeader (int folderFd, const juce::File& file)
{
    const auto name = folderFd == AT_FDCWD ? file.getFullPathName() : file.getFileName();
    const Fd fd (::openat (folderFd, name.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));

    if (!fd)
        return false;

    struct stat opened;

    if (::fstat (fd.get(), &opened) != 0 || !S_ISREG (opened.st_mode) || opened.st_uid != ::geteuid())
        return false;

    // Two bytes more than the header: enough to see whether its line ends there.
    const juce::String header (ReportText::reportHeaderLine);
    std::vector<char> head (header.getNumBytesAsUTF8() + 2);
    size_t numRead = 0;

    while (numRead < head.size())
    {
        const auto n = ::pread (fd.get(), head.data() + numRead, head.size() - numRead, (off_t)numRead);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        numRead += (size_t)n;
    }

    const auto firstLine = juce::String::fromUTF8 (head.data(), (int)numRead).upToFirstOccurrenceOf ("\n", false, false);
    return firstLine == header || firstLine == header + "\r";
}

/** The descriptor held of the report's folder, the folder opened (and made where missing)
    and held now when it is not held yet; -1 when it cannot be opened. */
int holdFolderOf (HeldFolders& held, const juce::File& report)
{
    const auto folder = report.getParentDirectory();

    if (const auto fd = held.descriptorOf (folder); fd >= 0)
        return fd;

    // Below a folder held for the run (the watch output), entered from it: its path may lead
    // elsewhere by now.
    auto opened = juce::Result::ok();
    int fd = -1;

    if (!FolderHandles::reachBelowHeld (folder, fd, opened))
        fd = ConfiguredFolders::openFolder (folder, opened);

    // The register keeps a descriptor of its own.
    const Fd reached (fd);
    return held.hold (folder, reached.get());
}

/** Whether anything has the name in the folder open as folder (AT_FDCWD: a path), a
    dangling link too. */
bool nameIsTakenIn (int folder, const juce::String& name)
{
    struct stat status;
    return ::fstatat (folder, name.toRawUTF8(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

/** Writes the text as UTF-16 little-endian after a byte-order mark; characters beyond
    U+FFFF become surrogate pairs. */
bool writeUtf16 (juce::OutputStream& out, const juce::String& text)
{
    if (!out.write ("\xff\xfe", 2))
        return false;

    // The converted units live as long as the text.
    for (auto* unit = text.toUTF16().getAddress(); *unit != 0; ++unit)
        if (!out.writeShort ((short)*unit))
            return false;

    return true;
}
} // namespace

//==============================================================================
ReportManager::ReportManager (JobList& jobList)
    : InternalStateModul ("ReportManager")
    , jobs (jobList)
{
}

ReportManager::~ReportManager() = default;

juce::File ReportManager::getDefaultReportFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Sonorell").getChildFile ("Reports");
}

juce::File ReportManager::getReportPerFileCollectionPath() const
{
    const std::lock_guard<std::mutex> guard (folderLock);
    return reportPerFileCollectionPath;
}

void ReportManager::setReportPerFileCollectionPath (const juce::File& folder)
{
    ConfiguredFolders::choose (folder, reportFolderLabel);
    const std::lock_guard<std::mutex> guard (folderLock);
    reportPerFileCollectionPath = folder;
}

juce::File ReportManager::getSummaryReportPath() const
{
    const std::lock_guard<std::mutex> guard (folderLock);
    return summaryReportPath;
}

void ReportManager::setSummaryReportPath (const juce::File& folder)
{
    ConfiguredFolders::choose (folder, summaryFolderLabel);
    const std::lock_guard<std::mutex> guard (folderLock);
    summaryReportPath = folder;
}

juce::File ReportManager::getEffectiveReportPerFileCollectionPath() const
{
    const auto folder = usableFolderOr (getReportPerFileCollectionPath(), getDefaultReportFolder());
    ConfiguredFolders::note (folder, reportFolderLabel);
    return folder;
}

juce::File ReportManager::getEffectiveSummaryReportPath() const
{
    const auto folder = usableFolderOr (getSummaryReportPath(), getDefaultReportFolder());
    ConfiguredFolders::note (folder, summaryFolderLabel);
    return folder;
}

juce::Array<juce::File> ReportManager::getReportFolders() const
{
    const auto perFile = getEffectiveReportPerFileCollectionPath();
    juce::Array<juce::File> folders{perFile, perFile.getChildFile ("Compliant")};
    folders.addIfNotAlreadyThere (getEffectiveSummaryReportPath());
    return folders;
}

//==============================================================================
void ReportManager::restoreState (const juce::XmlElement& element)
{
    // Registered with the mounts remembered when stored, without looking at the file system:
    // a share that is not mounted at this start is missing.
    {
        const std::lock_guard<std::mutex> guard (folderLock);
        reportPerFileCollectionPath = readFolder (element, collectionPathAttribute);
        summaryReportPath = readFolder (element, summaryPathAttribute);
        ConfiguredFolders::note (reportPerFileCollectionPath, reportFolderLabel, ConfiguredFolders::readMount (element, collectionPathAttribute.toString()));
        ConfiguredFolders::note (summaryReportPath, summaryFolderLabel, ConfiguredFolders::readMount (element, summaryPathAttribute.toString()));
    }

    setCreateReportPerFile (element.getBoolAttribute (perFileAttribute, false));
    setCreateSummaryReport (element.getBoolAttribute (summaryAttribute, false));
    setUseReportPerFileCollectionPath (element.getBoolAttribute (useCollectionAttribute, false));
}

void ReportManager::storeState (juce::XmlElement& element)
{
    // A folder that no longer exists is left out and comes back as the default.
    const auto storeFolder = [&element] (const juce::Identifier& attribute, const juce::File& folder)
    {
        if (FolderHandles::isFolder (folder))
        {
            element.setAttribute (attribute, folder.getFullPathName());
            ConfiguredFolders::storeMount (element, attribute.toString(), folder);
        }
    };

    storeFolder (collectionPathAttribute, getReportPerFileCollectionPath());
    storeFolder (summaryPathAttribute, getSummaryReportPath());
    element.setAttribute (perFileAttribute, getCreateReportPerFile() ? 1 : 0);
    element.setAttribute (summaryAttribute, getCreateSummaryReport() ? 1 : 0);
    element.setAttribute (useCollectionAttribute, getUseReportPerFileCollectionPath() ? 1 : 0);
}

//==============================================================================
void ReportManager::setClock (std::function<juce::Time()> newClock)
{
    clock = std::move (newClock);
}

juce::Time ReportManager::now() const
{
    return clock != nullptr ? clock() : juce::Time::getCurrentTime();
}

juce::File ReportManager::insertBeforeExtension (const juce::File& file, const juce::String& suffix)
{
    const auto name = file.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    const auto baseName = dot >= 0 ? name.substring (0, dot) : name;
    const auto extension = dot >= 0 ? name.substring (dot) : juce::String();
    return file.getSiblingFile (baseName + suffix + extension);
}

juce::File ReportManager::getWatchFolderReportFile (const ProcessingJob& job, bool compliant, bool inputSide)
{
    return job.getWatchFolderReportFile (compliant, getDefaultReportFolder(), inputSide);
}

juce::File ReportManager::getFileReportBasePath (const ProcessingJob& job, bool inputSide) const
{
    if (job.isWatchFolderJob())
    {
        // An input that complied already was copied rather than normalised: its output complies too.
        // One with an error is reported beside its output, with the failures.
        const bool compliant = !job.hasErrorsOccured() && (job.isCompliant() || (!inputSide && job.hasSuccessfullyBeenNormalized()));
        return getWatchFolderReportFile (job, compliant, inputSide);
    }

    // Where two jobs' reports would meet, the job's number tells them apart (JobList).
    const auto numbers = job.getOutputNumbers();
    const auto number = inputSide ? numbers.inputReport : numbers.outputReport;

    if (getUseReportPerFileCollectionPath())
    {
        const auto folder = getEffectiveReportPerFileCollectionPath();
        const auto name = JobReport::fileNameOf (job.getInputFileName (true));
        return numbered (childOf (inputSide ? folder : folder.getChildFile ("Compliant"), name), number);
    }

    // The output's report takes the output's name, which carries its number already.
    return inputSide ? numbered (fileFromPath (job.getInputFileName (false)), number) : fileFromPath (job.getOutputFile());
}

ReportResult ReportManager::createFileReport (ProcessingJob& job, bool inputSide)
{
    if (inputSide && !job.hasStateBit (JobState::analyzed))
        return juce::String (notAnalyzedText);

    if (!inputSide && job.getMissingOutput() != MissingOutput::none)
        return JobReport::missingOutputText (job.getMissingOutput());

    if (!inputSide && !job.hasStateBit (JobState::normalized))
        return juce::String (notNormalizedText);

    // A watch-folder job whose audio took no number (it wrote none) takes one for its
    // reports: nothing in the watch output is ever replaced.
    if (job.isWatchFolderJob() && !job.hasWatchFolderNumber())
        job.claimWatchFolderNames ({});

    const auto basePath = getFileReportBasePath (job, inputSide);

    if (basePath == juce::File())
        return juce::String (JobReport::writeFailureText);

    const auto createdAt = now();
    juce::String text;

    try
    {
        text = JobReport (job, inputSide).getText (createdAt);
    }
    catch (const std::bad_alloc&)
    {
        // A huge over-shoot table on a many-channel file: report it, never crash the worker.
        return juce::String (JobReport::writeFailureText);
    }

    auto target = basePath.withFileExtension ("txt");

    // A watch-folder job's report goes through the folder its audio went to, held open (or
    // opened now and held): the folder's name may lead elsewhere by now.
    const auto held = job.isWatchFolderJob() ? job.getHeldFolders() : nullptr;
    const auto heldFolder = held != nullptr ? holdFolderOf (*held, target) : -1;

    if (held != nullptr && heldFolder < 0)
        return juce::String (JobReport::writeFailureText) + " " + target.getParentDirectory().getFullPathName() + " cannot be opened";

    // A user's batch: the report's folder opened now (through the configured folder held for
    // the run), and every name in it reached through that handle.
    auto opened = juce::Result::ok();
    const Fd batchFolderFd (held == nullptr ? ConfiguredFolders::openFolder (target.getParentDirectory(), opened) : -1);
    const int batchFolder = batchFolderFd.get();

    if (opened.failed())
        return opened.getErrorMessage();

    const int folderFd = held != nullptr ? heldFolder : batchFolder;

    const auto isTaken = [folderFd] (const juce::File& file)
    { return nameIsTakenIn (folderFd, file.getFileName()); };

    // Never put a report over one of the job's own audio files.
    const auto isAudioFile = isOneOf (target, job.getInputFiles()) || isOneOf (target, job.getOutputFiles());

    // Reports of this name wait for each other; those of other names do not.
    std::optional<ReportNameClaim> claim;

    try
    {
        claim.emplace (target.getFullPathName());
    }
    catch (const std::bad_alloc&)
    {
        return juce::String (JobReport::writeFailureText);
    }

    // Only an old report of ours is replaced; beside anything else (a user's text file, a
    // folder, a file that cannot be deleted) the report takes a dated name. That name is
    // new as well, so the report is never appended to an old file. In the watch output only
    // the names the job holds may be replaced: any other file there may be the only copy of
    // an earlier result. A user's job whose report name is taken there takes the next free
    // number instead, as the watch folder's results do.
    const auto holdsTarget = job.holdsWatchFolderName (target);
    const auto intoWatchOutput = job.isWatchFolderJob() || (!holdsTarget && job.isInWatchOutput (target));
    const auto mayReplace = !intoWatchOutput || holdsTarget;
    OutputNameClaims renamed; // held until the report is written
    const auto numbers = job.getOutputNumbers();
    const auto number = inputSide ? numbers.inputReport : getUseReportPerFileCollectionPath() ? numbers.outputReport
                                                                                              : numbers.output;

    // The next free number: a user's report whose name is taken in the watch output, or by
    // a report of this batch (a disk that ignores case takes "Take.txt" for "take.txt").
    const auto takeNextNumber = [&]
    {
        const auto plain = OutputNaming::withoutNumber (target.getFullPathName(), renamed.getNumber() > 0 ? renamed.getNumber() : number);
        renamed = OutputNameClaims::claim ([&plain] (int n)
                                           { return juce::StringArray (OutputNaming::withNumber (plain, n)); },
                                           (renamed.getNumber() > 0 ? renamed.getNumber() : number) + 1);

        if (renamed.getNumber() > 0)
            target = juce::File (renamed.getPaths()[0]);

        return renamed.getNumber() > 0;
    };

    if (!job.isWatchFolderJob() && ((!mayReplace && isTaken (target)) || (mayReplace && PlacedFiles::isTakenByThisBatch (target, folderFd))))
        takeNextNumber();

    const auto datedSibling = [&target, &createdAt]
    {
        return insertBeforeExtension (target, " " + juce::File::createLegalFileName (ReportText::formatCreationTime (createdAt)))
            .getNonexistentSibling (false);
    };

    // Written whole under a staging name, then moved onto its name in one step: over an old
    // report of ours, or onto a name that nothing has.
    const auto replaceOldReport = mayReplace && !isAudioFile && (held != nullptr ? held->holdsPlaced (target) : startsWithReportHeader (folderFd, target));

    // A watch take's report is never dated: its audio and reports move on to the next number
    // together, as the retry claims one that nothing has.
    if (held != nullptr && !replaceOldReport && isTaken (target))
        return juce::String (JobReport::writeFailureText) + " " + FileTransfer::describeError (EEXIST) + ": " + target.getFullPathName();

    if (isAudioFile || (!replaceOldReport && isTaken (target)))
        target = datedSibling();

    auto result = JobReport::writeTextTo (target, text, replaceOldReport, folderFd);

    // Another report of this batch took the name meanwhile.
    for (int tried = 0; ReportResults::isError (result) && replaceOldReport && tried < 16 && PlacedFiles::isTakenByThisBatch (target, folderFd); ++tried)
    {
        if (!takeNextNumber())
            break;

        result = JobReport::writeTextTo (target, text, false, folderFd);
    }

    // A name that another program took meanwhile.
    if (held == nullptr && ReportResults::isError (result) && !replaceOldReport && isTaken (target))
    {
        target = datedSibling();
        result = JobReport::writeTextTo (target, text, false, folderFd);
    }

    if (held != nullptr && !ReportResults::isError (result))
        held->recordPlaced (target);

    return result;
}

FileReportResults ReportManager::createFileReports (ProcessingJob& job)
{
    FileReportResults results{createFileReport (job, true), std::nullopt};

    if (job.isNormalizeMode() && job.getMissingOutput() == MissingOutput::none)
        results.output = createFileReport (job, false);

    return results;
}

//==============================================================================
juce::String ReportManager::getSummaryFileName (bool inputSide, juce::Time time)
{
    const juce::String prefix (inputSide ? "Sonorell_Scan_Summary_" : "Sonorell_Normalize_Summary_");
    return juce::File::createLegalFileName (prefix + time.formatted ("%d%m%Y_%H%M%S"));
}

juce::String ReportManager::buildSummaryText (const std::vector<JobList::JobPtr>& found, bool inputSide,
                                              juce::Time createdAt) const
{
    const auto complianceColumn = inputSide ? JobColumn::inputCompliant : JobColumn::outputCompliant;

    ReportTextStream body;
    body.writeLine ("*** COMPLIANT FILES ***");

    int numCompliant = 0;
    std::vector<const ProcessingJob*> notCompliant;

    for (const auto& job : found)
    {
        // Without a verdict a job is not counted as compliant.
        const auto verdict = job->getColumnValue (complianceColumn);

        if (verdict.isVoid() || !static_cast<bool> (verdict))
        {
            notCompliant.push_back (job.get());
            continue;
        }

        ++numCompliant;
        body.writeLine (juce::String (numCompliant) + ") " + JobReport (*job, inputSide, false).getSummaryEntry());
        body.writeLine ({});
    }

    body.writeLine ({});
    body.writeLine ("*** NOT COMPLIANT FILES ***");

    for (size_t i = 0; i < notCompliant.size(); ++i)
    {
        body.writeLine (juce::String ((int)i) + ") " + JobReport (*notCompliant[i], true, false).getSummaryEntry());
        body.writeLine ({});
    }

    ReportTextStream head;
    head.writeLine (ReportText::createReportHeader (createdAt));
    head.writeLine ({});
    head.writeLine ("****** SUMMARY *****");
    head.writeLine (juce::String (numCompliant) + " of " + juce::String ((int)found.size()) + " file(s) are COMPLIANT");
    head.writeLine ("********************");
    head.writeLine ({});
    head.writeLine ("****** Profile INFORMATION ******");

    if (const auto profile = found.front()->getProfile())
        head.writeLine (ReportText::createProfileInformation (*profile, inputSide));

    head.writeLine ("*********************************");
    head.writeLine ({});

    return head.toString() + body.toString();
}

ReportResult ReportManager::createSummaryReport (const juce::Array<int>& jobIds, bool inputSide)
{
    std::vector<JobList::JobPtr> found;

    for (const auto id : jobIds)
        if (auto job = jobs.getSharedJobById (id))
            found.push_back (std::move (job));

    if (found.empty())
        return juce::String();

    const auto createdAt = now();
    const auto folder = getEffectiveSummaryReportPath();
    const auto file = folder.getChildFile (getSummaryFileName (inputSide, createdAt)).withFileExtension ("txt");
    const auto text = buildSummaryText (found, inputSide, createdAt);

    juce::MemoryOutputStream bytes;

    if (!writeUtf16 (bytes, text))
        return juce::String (summaryWriteFailureText) + " (" + file.getFullPathName() + ")";

    std::optional<ReportNameClaim> claim;

    try
    {
        claim.emplace (file.getFullPathName());
    }
    catch (const std::bad_alloc&)
    {
        return juce::String (summaryWriteFailureText) + " (" + file.getFullPathName() + ")";
    }

    // Each failure names the summary's file and the system's cause.
    const auto failure = [&file] (const juce::String& error) -> ReportResult
    { return error + " (" + file.getFullPathName() + ")"; };

    // Through the summary folder's handle (held for the run where one is), never its name.
    auto opened = juce::Result::ok();
    Fd folderFd (ConfiguredFolders::openFolder (folder, opened));

    if (!folderFd)
        return failure (opened.getErrorMessage());

    // Written whole under a staging name, then moved onto a name nothing has.
    const auto written = FilePlacement::writeWhole (file, bytes.getData(), bytes.getDataSize(), false, summaryWriteFailureText, folderFd.get());
    folderFd.reset();

    switch (written.outcome)
    {
        case FilePlacement::Outcome::written:
            return file;
        case FilePlacement::Outcome::nameTaken:
            return failure (summaryExistsText);
        case FilePlacement::Outcome::failed:
            break;
    }

    return failure (written.error);
}
