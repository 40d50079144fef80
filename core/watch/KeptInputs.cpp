#include "core/watch/KeptInputs.h"

#include "core/profiles/ProcessingProfile.h"

#include "engine/fs/Fd.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/Folder.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/LinkRule.h"
#include "engine/fs/NewFile.h"
#include "engine/naming/ControlCharacters.h"
#include "engine/naming/StagingFileName.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* firstLineStart = "sonorell-kept-inputs 1 ";

constexpr const char* forgetWord = "forget";

/** What this process holds of one input folder's record. The entries keep the order they
    were remembered in; one forgotten or remembered again leaves an empty slot (its path
    cleared), dropped once the slots outnumber the entries. */
struct Held
{
    std::vector<KeptInputs::Entry> entries;
    std::map<juce::String, size_t> positions; // of each path's entry
    size_t numEmpty = 0;
    std::optional<FileVersion> readVersion; // of the record file last read or written
    size_t linesInFile = 0;                 // entry and forget lines of that file
    bool appendable = false;                // that file holds whole lines of this folder only
    bool believed = true;                   // false: its file failed a check and is never overwritten
    bool carriedOver = false;

    size_t numLive() const noexcept { return entries.size() - numEmpty; }

    /** Adds the entry, replacing one of the same path. */
    void add (KeptInputs::Entry entry)
    {
        forget (entry.path);
        positions[entry.path] = entries.size();
        entries.push_back (std::move (entry));
    }

    /** @returns whether the path had an entry. */
    bool forget (const juce::String& path)
    {
        const auto found = positions.find (path);

        if (found == positions.end())
            return false;

        entries[found->second] = {};
        positions.erase (found);

        if (++numEmpty > 64 && numEmpty > numLive())
            setLive (live());

        return true;
    }

    std::vector<KeptInputs::Entry> live() const
    {
        std::vector<KeptInputs::Entry> kept;
        kept.reserve (numLive());

        for (const auto& entry : entries)
            if (entry.path.isNotEmpty())
                kept.push_back (entry);

        return kept;
    }

    void setLive (std::vector<KeptInputs::Entry> kept)
    {
        entries = std::move (kept);
        positions.clear();
        numEmpty = 0;

        for (size_t i = 0; i < entries.size(); ++i)
            positions[entries[i].path] = i;
    }
};

/** The record folder as opened for its path: every record is reached through it. */
struct RecordFolder
{
    Folder held;          // at the path opened (or refused); not open: not used, for problem
    juce::String problem; // why it is not used, as told
};

struct State
{
    std::mutex lock;
    RecordFolder folder;
    std::map<juce::String, Held> held; // by input folder path
    std::set<juce::String> told;
    juce::StringArray toTell;
    std::mutex judgementLock; // its own: the message thread never waits on a record's write
    juce::String judgement;   // judgeUnder's, under judgementLock; empty until called
};

juce::String judgementOfNow (State& s)
{
    const std::lock_guard<std::mutex> lock (s.judgementLock);
    return s.judgement;
}

State& state()
{
    static State s;
    return s;
}

void tellOnce (State& s, const juce::String& text)
{
    // The watch folder logs it as it tells it (takeProblems).
    if (s.told.insert (text).second)
        s.toTell.add (text);
}

juce::String hexOf (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return juce::String::toHexString (bytes, (int)std::strlen (bytes), 0);
}

std::optional<juce::String> textOfHex (const juce::String& hex)
{
    if (!hex.containsOnly ("0123456789abcdef") || hex.length() % 2 != 0)
        return std::nullopt;

    juce::MemoryBlock bytes;
    bytes.loadFromHexString (hex);
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getSize());
}

/** Why the folder open as fd is not one of the program's own, or empty when it is: it must be
    a folder of the program's user (or of root, where rootToo) that no one else may write. */
juce::String whyNotOurs (int fd, bool rootToo)
{
    struct stat status;

    if (::fstat (fd, &status) != 0)
        return FileTransfer::describeError (errno);

    if (!S_ISDIR (status.st_mode))
        return "it is not a folder";

    if (status.st_uid != ::geteuid() && !(rootToo && status.st_uid == 0))
        return "it belongs to user id " + juce::String ((int)status.st_uid) + ", not to the program's user";

    if (LinkRule::othersThanItsOwnerMayWrite (fd, status))
        return "other users may write it";

    return {};
}

/** Opens the folder at path as given (links followed: the user chose it), making it (0700)
    where it is missing. @returns its descriptor, or none with problem set. */
Fd openAsGiven (const juce::File& path, juce::String& problem)
{
    const auto open = [&path]
    { return Fd (::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC)); };

    auto fd = open();

    if (!fd && errno == ENOENT)
    {
        path.getParentDirectory().createDirectory();

        if (::mkdir (path.getFullPathName().toRawUTF8(), 0700) == 0 || errno == EEXIST)
            fd = open();
    }

    if (!fd)
        problem = "it could not be opened (" + FileTransfer::describeError (errno) + ")";
    else if (problem = whyNotOurs (fd.get(), true); problem.isNotEmpty())
        fd.reset();

    return fd;
}

/** Makes (0700) or enters the folder name in the one open as parent, never through a link.
    @returns its descriptor, or none with problem set. */
Fd openLevel (int parent, const juce::String& name, juce::String& problem)
{
    const bool made = ::mkdirat (parent, name.toRawUTF8(), 0700) == 0;

    if (!made && errno != EEXIST)
    {
        problem = "it could not be made (" + FileTransfer::describeError (errno) + ")";
        return {};
    }

    // Read-only: a descriptor of O_PATH could not set the mode below.
    Fd fd (::openat (parent, name.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));

    if (!fd)
    {
        const auto error = errno;
        struct stat status;
        const bool link = error == ELOOP || (::fstatat (parent, name.toRawUTF8(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (status.st_mode));
        problem = link ? juce::String ("it is a symbolic link") : error == ENOTDIR ? juce::String ("it is not a folder")
                                                                                   : FileTransfer::describeError (error);
        return {};
    }

    if (problem = whyNotOurs (fd.get(), false); problem.isEmpty() && made && ::fchmod (fd.get(), 0700) != 0)
        problem = FileTransfer::describeError (errno);

    if (problem.isNotEmpty())
        fd.reset();

    return fd;
}

/** The record folder opened level by level below the state folder, or why it is not used
    (naming the level). Only the state folder itself is opened by its path. */
RecordFolder openRecordFolder (const juce::File& recordFolder)
{
    RecordFolder opened;
    juce::Array<juce::File> levels;

    for (auto level = recordFolder; levels.size() < 3; level = level.getParentDirectory())
        levels.insert (0, level);

    auto stateFolder = levels[0].getParentDirectory();
    juce::String problem;
    auto fd = openAsGiven (stateFolder, problem);
    auto failedAt = stateFolder;

    for (const auto& level : levels)
    {
        if (!fd)
            break;

        fd = openLevel (fd.get(), level.getFileName(), problem);
        failedAt = level;
    }

    opened.held = Folder (std::move (fd), recordFolder);

    if (!opened.held.isOpen())
        opened.problem = "the folder " + ControlCharacters::escape (failedAt.getFullPathName()) + " is not used: " + problem;

    return opened;
}

/** The record folder of now, opened once per path and process; opened again only once the
    folder it holds was removed. @returns its descriptor, or -1 when it has none or is not
    used (told once). */
int recordFolderLocked (State& s)
{
    const auto path = KeptInputs::recordFolder();

    if (path == juce::File())
        return -1;

    struct stat status;

    if (s.folder.held.path() == path && (!s.folder.held.isOpen() || (::fstat (s.folder.held.fd(), &status) == 0 && status.st_nlink > 0)))
        return s.folder.held.fd();

    s.folder = {}; // closed before it is opened again
    s.folder = openRecordFolder (path);

    if (!s.folder.held.isOpen())
        tellOnce (s, "Inputs kept in the watch input folder are remembered for this run only: " + s.folder.problem + ".");

    return s.folder.held.fd();
}

/** A record's bytes once it passed every check, or why it is not believed. */
struct Checked
{
    std::optional<juce::MemoryBlock> bytes;
    juce::String problem; // empty when read, or when there is no record
    std::optional<FileVersion> version;
};

/** Reads the record name in the folder open as folder (AT_FDCWD: name is a path) when it is
    one to believe. Never blocks on what is at its name: a FIFO or device is opened without
    blocking and refused on its descriptor. */
Checked readChecked (int folder, const char* name)
{
    Checked checked;
    const Fd fd (::openat (folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));

    if (!fd)
    {
        if (errno != ENOENT && errno != ENOTDIR) // none there, or no folder to hold one
            checked.problem = errno == ELOOP ? juce::String ("it is a symbolic link") : FileTransfer::describeError (errno);

        return checked;
    }

    struct stat status;

    if (::fstat (fd.get(), &status) != 0)
        checked.problem = FileTransfer::describeError (errno);
    else if (!S_ISREG (status.st_mode))
        checked.problem = "it is not a regular file";
    else if (status.st_uid != ::geteuid())
        checked.problem = "it belongs to user id " + juce::String ((int)status.st_uid) + ", not to the program's user";
    else if (LinkRule::othersThanItsOwnerMayWrite (fd.get(), status))
        checked.problem = "other users may write it";
    else if ((juce::int64)status.st_size > KeptInputs::maxRecordBytes)
        checked.problem = "it is larger than " + juce::String (KeptInputs::maxRecordBytes >> 20) + " MiB";

    if (checked.problem.isEmpty())
    {
        checked.version = FileVersion::of (status);
        juce::MemoryBlock bytes ((size_t)status.st_size);
        size_t got = 0;

        while (got < bytes.getSize())
        {
            const auto n = ::read (fd.get(), static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);

            if (n < 0 && errno == EINTR)
                continue;

            if (n < 0)
                checked.problem = FileTransfer::describeError (errno);

            if (n <= 0)
                break;

            got += (size_t)n;
        }

        bytes.setSize (got);

        if (checked.problem.isEmpty())
            checked.bytes = std::move (bytes);
    }

    return checked;
}

/** A record's entries for one folder, as its lines leave them. */
struct Parsed
{
    Held entries;
    size_t lines = 0;  // entry and forget lines read
    bool whole = true; // every line was one of the folder's, the last one ended
};

/** The entries of a record's bytes that belong to inputFolder: each line adds its entry
    (replacing one of the same path) or forgets one. Only whole lines count: a cut last line
    loses its entry only. */
Parsed entriesOf (const juce::MemoryBlock& bytes, const juce::File& inputFolder, bool withFirstLine)
{
    Parsed parsed;
    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    bool first = withFirstLine;

    for (size_t start = 0; start < size;)
    {
        const auto* end = static_cast<const char*> (std::memchr (text + start, '\n', size - start));

        if (end == nullptr)
        {
            parsed.whole = false;
            break;
        }

        const auto line = juce::String::fromUTF8 (text + start, (int)(end - (text + start)));
        start = (size_t)(end - text) + 1;

        if (first)
        {
            first = false;

            // A record of another folder (a hash shared by two paths): none of its entries.
            if (!line.startsWith (firstLineStart) || textOfHex (line.fromFirstOccurrenceOf (firstLineStart, false, false)) != std::optional<juce::String> (inputFolder.getFullPathName()))
            {
                parsed = {};
                parsed.whole = false;
                return parsed;
            }

            continue;
        }

        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        const auto isOfFolder = [&inputFolder] (const std::optional<juce::String>& path)
        { return path.has_value() && juce::File::isAbsolutePath (*path) && juce::File (*path).getParentDirectory() == inputFolder; };

        if (fields.size() == 2 && fields[0] == forgetWord && isOfFolder (textOfHex (fields[1])))
        {
            parsed.entries.forget (*textOfHex (fields[1]));
            ++parsed.lines;
            continue;
        }

        if ((fields.size() != 6 && fields.size() != 7) || !fields[0].containsOnly ("0123456789") || !fields[1].containsOnly ("0123456789"))
        {
            parsed.whole = false;
            continue;
        }

        const auto path = textOfHex (fields[5]);
        const auto judgement = fields.size() == 7 ? textOfHex (fields[6]) : std::optional<juce::String> (juce::String());

        if (!judgement.has_value() || !isOfFolder (path))
        {
            parsed.whole = false;
            continue;
        }

        KeptInputs::Entry entry;
        entry.version.device = (juce::uint64)fields[0].getLargeIntValue();
        entry.version.inode = (juce::uint64)fields[1].getLargeIntValue();
        entry.version.sizeBytes = fields[2].getLargeIntValue();
        entry.version.modifiedNs = fields[3].getLargeIntValue();
        entry.version.changedNs = fields[4].getLargeIntValue();
        entry.path = *path;
        entry.judgedUnder = *judgement;
        parsed.entries.add (std::move (entry));
        ++parsed.lines;
    }

    return parsed;
}

/** Brings the folder's entries up to its record file, reading it only when its version
    changed since this process last read or wrote it. */
Held& loadLocked (State& s, const juce::File& inputFolder)
{
    auto& held = s.held[inputFolder.getFullPathName()];
    const auto record = KeptInputs::recordFor (inputFolder);
    const int folder = recordFolderLocked (s);

    if (folder < 0)
        return held;

    struct stat status;
    const auto name = record.getFileName();

    if (::fstatat (folder, name.toRawUTF8(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    {
        held.readVersion.reset();
        held.appendable = false;
        held.believed = true; // a record not believed was removed: the next write makes one
        return held;
    }

    if (held.readVersion == std::optional<FileVersion> (FileVersion::of (status)))
        return held;

    held.readVersion = FileVersion::of (status);
    held.appendable = false;
    auto checked = readChecked (folder, name.toRawUTF8());

    if (checked.problem.isNotEmpty())
    {
        held.believed = false;
        tellOnce (s, "The record of kept inputs " + ControlCharacters::escape (record.getFullPathName()) + " is not believed and not written: " + checked.problem + ". Inputs kept are remembered for this run only; remove it to have them remembered again.");
        return held;
    }

    if (checked.bytes.has_value())
    {
        auto parsed = entriesOf (*checked.bytes, inputFolder, true);
        held.believed = true;
        held.setLive (parsed.entries.live());
        held.linesInFile = parsed.lines;
        held.appendable = parsed.whole && checked.bytes->getSize() > 0;
        held.readVersion = checked.version;
    }

    return held;
}

/** The line of an entry, with its line end. */
juce::String lineOf (const KeptInputs::Entry& entry)
{
    const auto& v = entry.version;
    auto line = juce::String ((juce::int64)v.device) + " " + juce::String ((juce::int64)v.inode) + " " + juce::String (v.sizeBytes) + " " + juce::String (v.modifiedNs) + " " + juce::String (v.changedNs) + " " + hexOf (entry.path);

    if (entry.judgedUnder.isNotEmpty())
        line << ' ' << hexOf (entry.judgedUnder);

    return line + "\n";
}

/** Writes all numBytes, again after a signal. @returns 0, or the error that stopped it. */
int writeWhole (int fd, const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto n = ::write (fd, data, numBytes);

        if (n < 0 && errno != EINTR)
            return errno;

        if (n > 0)
        {
            data += n;
            numBytes -= (size_t)n;
        }
    }

    return 0;
}

juce::Result writeLocked (State& s, const juce::File& inputFolder, Held& held)
{
    const auto record = KeptInputs::recordFor (inputFolder);

    if (record == juce::File())
        return juce::Result::fail ("there is no state folder to keep the record of kept inputs in (neither XDG_STATE_HOME nor HOME is set)");

    const int folder = recordFolderLocked (s);

    if (folder < 0)
        return juce::Result::fail ("the record of kept inputs is not written: " + s.folder.problem);

    const auto recordText = ControlCharacters::escape (record.getFullPathName());

    if (!held.believed)
        return juce::Result::fail ("the record " + recordText + " is not believed, so it is not written");

    const auto failed = [&recordText, &s] (const juce::String& what)
    {
        const auto text = "the record " + recordText + " could not be written: " + what;
        tellOnce (s, "The watch folder's record of kept inputs " + recordText + " could not be written: " + what + ". Inputs kept are remembered for this run only.");
        return juce::Result::fail (text);
    };

    juce::MemoryOutputStream text;
    text << firstLineStart << hexOf (inputFolder.getFullPathName()) << '\n';
    const auto kept = held.live();

    for (const auto& entry : kept)
        text << lineOf (entry);

    // A name taken (by anything: a file, a link, a FIFO) is never opened: the next one is.
    const auto name = record.getFileName();
    const auto made = NewFile::createUnderFreeName (
        record.getParentDirectory(), [&name]
        { return StagingFileName::makeStagingCopyName (name); },
        0600, folder);

    if (made.descriptor < 0)
        return failed (FileTransfer::describeError (made.errorNumber));

    Fd fd (made.descriptor);
    const auto stagingName = made.file.getFileName();

    int error = writeWhole (fd.get(), static_cast<const char*> (text.getData()), text.getDataSize());

    if (error == 0 && ::fsync (fd.get()) != 0)
        error = errno;

    if (const auto closeError = fd.close(); error == 0)
        error = closeError;

    if (error == 0 && ::renameat (folder, stagingName.toRawUTF8(), folder, name.toRawUTF8()) != 0)
        error = errno;

    if (error != 0)
    {
        ::unlinkat (folder, stagingName.toRawUTF8(), 0);
        return failed (FileTransfer::describeError (error));
    }

    struct stat status;
    held.readVersion.reset();
    held.appendable = false;

    if (::fstatat (folder, name.toRawUTF8(), &status, AT_SYMLINK_NOFOLLOW) == 0)
    {
        held.readVersion = FileVersion::of (status);
        held.linesInFile = kept.size();
        held.appendable = true;
    }

    return juce::Result::ok();
}

/** Appends the lines to the folder's record, in time that does not grow with the record:
    one write and one sync of the new lines. The record is written whole instead where it
    cannot be appended to (none yet, or it holds lines that are not whole lines of this
    folder), where it is not the file this process last read or wrote, and once the lines it
    holds pass twice the entries (forgotten and replaced ones compacted away). */
juce::Result appendLocked (State& s, const juce::File& inputFolder, Held& held, const juce::String& lines, size_t numLines)
{
    const auto record = KeptInputs::recordFor (inputFolder);
    const int folder = recordFolderLocked (s);
    constexpr size_t minLinesToCompact = 256;

    if (record == juce::File() || folder < 0 || !held.believed || !held.appendable || !held.readVersion.has_value() || held.linesInFile + numLines > 2 * held.numLive() + minLinesToCompact)
        return writeLocked (s, inputFolder, held);

    const auto name = record.getFileName();
    Fd fd (::openat (folder, name.toRawUTF8(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status;

    // The file read or written last, and still one believed: else it is written whole.
    const bool same = fd && ::fstat (fd.get(), &status) == 0 && S_ISREG (status.st_mode) && status.st_uid == ::geteuid() && !LinkRule::othersThanItsOwnerMayWrite (fd.get(), status) && FileVersion::of (status) == *held.readVersion;

    if (!same)
    {
        fd.reset();
        return writeLocked (s, inputFolder, held);
    }

    int error = writeWhole (fd.get(), lines.toRawUTF8(), lines.getNumBytesAsUTF8());

    if (error == 0 && ::fdatasync (fd.get()) != 0)
        error = errno;

    held.readVersion.reset();
    held.appendable = false;

    if (error == 0 && ::fstat (fd.get(), &status) == 0)
    {
        held.readVersion = FileVersion::of (status);
        held.linesInFile += numLines;
        held.appendable = true;
    }

    fd.reset();

    // A line cut by a full disk is dropped when read; the next write writes the record whole.
    if (error != 0)
    {
        const auto recordText = ControlCharacters::escape (record.getFullPathName());
        tellOnce (s, "The watch folder's record of kept inputs " + recordText + " could not be written: " + FileTransfer::describeError (error) + ". Inputs kept are remembered for this run only.");
        return juce::Result::fail ("the record " + recordText + " could not be written: " + FileTransfer::describeError (error));
    }

    return juce::Result::ok();
}
} // namespace

juce::File KeptInputs::recordFolder()
{
    juce::File base;

    if (const auto* stateHome = std::getenv ("XDG_STATE_HOME"); stateHome != nullptr && stateHome[0] == '/')
        base = juce::File (juce::CharPointer_UTF8 (stateHome));
    else if (const auto* home = std::getenv ("HOME"); home != nullptr && home[0] == '/')
        base = juce::File (juce::CharPointer_UTF8 (home)).getChildFile (".local").getChildFile ("state");
    else
        return {};

    return base.getChildFile ("quorix").getChildFile ("Sonorell").getChildFile ("kept-inputs");
}

juce::File KeptInputs::recordFor (const juce::File& inputFolder)
{
    const auto folder = recordFolder();

    if (folder == juce::File() || inputFolder == juce::File())
        return {};

    const auto hash = (juce::uint64)inputFolder.getFullPathName().hashCode64();
    return folder.getChildFile (juce::String::toHexString ((juce::int64)hash).paddedLeft ('0', 16) + ".kept");
}

void KeptInputs::checkRecordFolder()
{
    auto& s = state();
    const std::lock_guard<std::mutex> held (s.lock);
    if (recordFolder() == juce::File())
        tellOnce (s, "Inputs kept in the watch input folder are remembered for this run only: there is no state folder to keep their record in (neither XDG_STATE_HOME nor HOME is set).");
    else
        recordFolderLocked (s); // tells once where it is not used
}

juce::String KeptInputs::judgementOf (const ProcessingProfile* profile, bool normalize)
{
    juce::String values;

    if (profile != nullptr)
    {
        values << profile->getName();

        for (const auto* value : profile->getValues())
            values << '\n'
                   << value->toXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    return (normalize ? "normalize " : "scan ") + juce::String::toHexString (values.hashCode64());
}

void KeptInputs::judgeUnder (const juce::String& judgement)
{
    auto& s = state();
    const std::lock_guard<std::mutex> lock (s.judgementLock);
    s.judgement = judgement;
}

juce::Result KeptInputs::remember (const juce::File& input, const FileVersion& version, const juce::String& judgedUnder)
{
    auto& s = state();
    const std::lock_guard<std::mutex> lock (s.lock);
    const auto inputFolder = input.getParentDirectory();
    auto& held = loadLocked (s, inputFolder);
    Entry entry{input.getFullPathName(), version, judgedUnder};
    const auto line = lineOf (entry);
    held.add (std::move (entry));
    return appendLocked (s, inputFolder, held, line, 1);
}

std::vector<KeptInputs::Entry> KeptInputs::read (const juce::File& inputFolder)
{
    auto& s = state();
    const std::lock_guard<std::mutex> lock (s.lock);
    return loadLocked (s, inputFolder).live();
}

juce::Result KeptInputs::keepOnly (const juce::File& inputFolder, const std::function<bool (const Entry&)>& keep)
{
    auto& s = state();
    const std::lock_guard<std::mutex> lock (s.lock);
    auto& held = loadLocked (s, inputFolder);

    // A take judged under another profile or mode is judged again.
    const auto judgement = judgementOfNow (s);
    const auto judgedNow = [&judgement] (const Entry& e)
    { return e.judgedUnder.isEmpty() || judgement.isEmpty() || e.judgedUnder == judgement; };

    juce::StringArray forgotten;

    for (const auto& entry : held.entries)
        if (entry.path.isNotEmpty() && (!judgedNow (entry) || !keep (entry)))
            forgotten.add (entry.path);

    if (forgotten.isEmpty())
        return juce::Result::ok();

    juce::String lines;

    for (const auto& path : forgotten)
    {
        held.forget (path);
        lines << forgetWord << ' ' << hexOf (path) << '\n';
    }

    return appendLocked (s, inputFolder, held, lines, (size_t)forgotten.size());
}

void KeptInputs::carryOverOldRecord (const juce::File& inputFolder, const juce::File& outputFolder)
{
    auto& s = state();
    const std::lock_guard<std::mutex> lock (s.lock);
    auto& held = loadLocked (s, inputFolder);
    const auto record = recordFor (inputFolder);

    if (held.carriedOver || outputFolder == juce::File())
        return;

    held.carriedOver = true;
    struct stat status;
    const int folder = recordFolderLocked (s);

    // Not the first start: the folder's own record exists.
    if (folder >= 0 && ::fstatat (folder, record.getFileName().toRawUTF8(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return;

    // Through the output folder known for the run, where it is: its path may lead elsewhere.
    const auto old = outputFolder.getChildFile (oldRecordName);
    const auto heldOutput = FolderHandles::of (outputFolder);
    const auto checked = heldOutput != nullptr ? readChecked (heldOutput->fd, oldRecordName) : readChecked (AT_FDCWD, old.getFullPathName().toRawUTF8());

    if (checked.problem.isNotEmpty())
    {
        tellOnce (s, "The record of kept inputs " + ControlCharacters::escape (old.getFullPathName()) + " left by an earlier release is not believed: " + checked.problem + ". Inputs it held that are still in the input folder are processed again.");
        return;
    }

    if (!checked.bytes.has_value())
        return;

    for (auto& entry : entriesOf (*checked.bytes, inputFolder, false).entries.live())
        if (held.positions.count (entry.path) == 0)
            held.add (std::move (entry));

    writeLocked (s, inputFolder, held);
}

juce::StringArray KeptInputs::takeProblems()
{
    auto& s = state();
    const std::lock_guard<std::mutex> lock (s.lock);
    return std::exchange (s.toTell, {});
}

void KeptInputs::forgetForTests()
{
    auto& s = state();
    const std::lock_guard<std::mutex> lock (s.lock);

    s.folder = {};
    s.held.clear();
    s.told.clear();
    s.toTell.clear();
    const std::lock_guard<std::mutex> judgementLock (s.judgementLock);
    s.judgement.clear();
}
