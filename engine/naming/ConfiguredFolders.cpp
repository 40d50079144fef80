#include "engine/naming/ConfiguredFolders.h"

#include "engine/naming/CreateFolder.h"
#include "engine/naming/FileTransfer.h"

#include <cerrno>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Registered
{
    juce::String label;
    std::optional<MountTable::Mount> mount;
    bool seen = false; // existed while this program ran
};

struct Register
{
    std::mutex lock;
    std::map<juce::String, Registered> folders; // by full path
};

Register& folderRegister()
{
    static Register instance;
    return instance;
}

/** The registered folder that is the folder or holds it (the deepest); its path or empty. */
std::optional<std::pair<juce::File, Registered>> registeredFolderOf (const juce::File& folder)
{
    auto& reg = folderRegister();
    const std::lock_guard<std::mutex> guard (reg.lock);
    std::optional<std::pair<juce::File, Registered>> found;

    for (const auto& [path, entry] : reg.folders)
    {
        const juce::File candidate (path);

        if ((folder == candidate || folder.isAChildOf (candidate)) && (!found.has_value() || candidate.isAChildOf (found->first)))
            found = std::make_pair (candidate, entry);
    }

    return found;
}

/** Opens a folder (following links: a configured folder may be a link its owner chose) as a
    handle to make and move files through (O_PATH: a folder its user may write to but not
    read is entered as by its name).
    @returns ok, or the system's cause. */
juce::Result openPlainFolder (const juce::File& folder, int& fd)
{
    do
        fd = ::open (folder.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);

    return fd >= 0 ? juce::Result::ok() : juce::Result::fail (folder.getFullPathName() + ": " + FileTransfer::describeError (errno));
}

/** Whether this process may make and remove files in the folder open as fd (its effective
    ids, as the placement would use them). */
bool mayWriteInto (int fd)
{
    const auto reached = "/proc/self/fd/" + std::to_string (fd);
    // Without /proc the placement itself tells.
    return ::faccessat (AT_FDCWD, reached.c_str(), W_OK | X_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

/** Enters folder, which lies in (or is) configured, one level at a time from configured's
    handle, each level made where missing (mkdirat) and opened with O_NOFOLLOW: a link at a
    level's name, whatever it points to, is never followed (another user of a shared folder
    may have put it there) and fails with "<path> is a link, not a folder".
    @param fd  when given, receives folder's handle (the caller's to close) on success
    @returns ok, or why a level could not be made or entered. */
juce::Result enterBelow (const juce::File& configured, const juce::File& folder, int* fd)
{
    int current = -1;

    if (auto opened = openPlainFolder (configured, current); opened.failed())
        return opened;

    juce::StringArray levels;

    for (auto level = folder; level != configured && level.isAChildOf (configured); level = level.getParentDirectory())
        levels.insert (0, level.getFileName());

    auto path = configured;

    for (const auto& name : levels)
    {
        path = path.getChildFile (name);
        const auto* raw = name.toRawUTF8();

        // Another worker may make it at this moment: EEXIST is no failure, what is there is
        // looked at when it is opened.
        const auto madeError = ::mkdirat (current, raw, 0777) == 0 ? 0 : errno;
        int next;

        do
            next = ::openat (current, raw, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        while (next < 0 && errno == EINTR);

        auto openError = errno;
        struct stat opened;

        // O_PATH never follows the link O_NOFOLLOW names: only a folder may come back.
        if (next >= 0 && (::fstat (next, &opened) != 0 || !S_ISDIR (opened.st_mode)))
        {
            ::close (next);
            next = -1;
            openError = ENOTDIR;
        }

        // A folder another user made there is used only while this program may write it.
        if (next >= 0 && opened.st_uid != ::geteuid() && !mayWriteInto (next))
        {
            ::close (next);
            ::close (current);
            return juce::Result::fail (path.getFullPathName() + " belongs to " + ConfiguredFolders::userNameOf (opened.st_uid) + " and may not be written by " + ConfiguredFolders::userNameOf (::geteuid()));
        }

        ::close (current);
        current = next;

        if (current >= 0)
            continue;

        struct stat status;
        const bool isLink = openError == ELOOP || (::lstat (path.getFullPathName().toRawUTF8(), &status) == 0 && S_ISLNK (status.st_mode));

        if (isLink)
            return juce::Result::fail (path.getFullPathName() + " is a link, not a folder");

        if (openError == ENOTDIR)
            return juce::Result::fail (path.getFullPathName() + " is a file, not a folder");

        return juce::Result::fail (path.getFullPathName() + ": " + FileTransfer::describeError (madeError != 0 && madeError != EEXIST ? madeError : openError));
    }

    if (fd != nullptr)
        *fd = current;
    else
        ::close (current);

    return juce::Result::ok();
}

void update (const juce::File& folder, const std::function<void (Registered&)>& change)
{
    auto& reg = folderRegister();
    const std::lock_guard<std::mutex> guard (reg.lock);

    if (const auto it = reg.folders.find (folder.getFullPathName()); it != reg.folders.end())
        change (it->second);
}
} // namespace

void ConfiguredFolders::choose (const juce::File& folder, const juce::String& label)
{
    if (folder == juce::File())
        return;

    // Looked at before the lock: a folder on a slow share keeps no other caller waiting.
    const bool exists = folder.isDirectory();
    const auto mount = exists ? MountTable::read().mountOf (folder) : std::nullopt;

    auto& reg = folderRegister();
    const std::lock_guard<std::mutex> guard (reg.lock);
    reg.folders[folder.getFullPathName()] = Registered{label, mount, exists};
}

void ConfiguredFolders::note (const juce::File& folder, const juce::String& label, const std::optional<MountTable::Mount>& mount)
{
    if (folder == juce::File())
        return;

    auto& reg = folderRegister();
    const std::lock_guard<std::mutex> guard (reg.lock);
    auto& entry = reg.folders[folder.getFullPathName()];
    entry.label = label;

    if (mount.has_value() && !entry.mount.has_value())
        entry.mount = mount;
}

std::optional<MountTable::Mount> ConfiguredFolders::rememberedMount (const juce::File& folder)
{
    auto& reg = folderRegister();
    const std::lock_guard<std::mutex> guard (reg.lock);
    const auto it = reg.folders.find (folder.getFullPathName());
    return it != reg.folders.end() ? it->second.mount : std::nullopt;
}

juce::String ConfiguredFolders::missingText (const juce::String& label, const juce::File& folder)
{
    return "the " + label + " " + folder.getFullPathName() + " is missing: connect its disk or share, or choose the folder again in the Preferences";
}

juce::Result ConfiguredFolders::createFolder (const juce::File& folder)
{
    const auto registered = registeredFolderOf (folder);

    if (!registered.has_value())
        return ::createFolder (folder);

    const auto& [configured, entry] = *registered;
    const auto missing = juce::Result::fail (missingText (entry.label, configured));
    const auto table = MountTable::read();

    const auto now = table.mountOf (configured);
    bool cameBack = false;

    // Under an empty mount point, or another disk mounted there: not the folder chosen.
    if (entry.mount.has_value() && !table.getMounts().empty())
    {
        if (!table.isMounted (*entry.mount))
            return missing;

        if (now.has_value() && !now->isMountedAgainAs (*entry.mount))
            return missing;

        // From another source, or a disk whose identity was not known: it is the one chosen
        // only if the folder is there.
        cameBack = now.has_value() && !(*now == *entry.mount);

        if (cameBack && !configured.isDirectory())
            return missing;
    }

    if (!configured.isDirectory())
    {
        // A file in its place says so (createFolder's words).
        if (configured.existsAsFile())
            return ::createFolder (configured);

        // Renamed or deleted while we ran: whatever took it away decides where it is now.
        if (entry.seen)
            return missing;

        if (const auto made = ::createFolder (configured); made.failed())
            return made;
    }

    // Found there: remembered as mounted now, so that the settings name the new source.
    const auto mount = entry.mount.has_value() && !cameBack ? entry.mount : now;
    update (configured, [&mount, cameBack] (Registered& r)
            {
                r.seen = true;

                if (!r.mount.has_value() || cameBack)
                    r.mount = mount; });

    return enterBelow (configured, folder, nullptr);
}

int ConfiguredFolders::openFolder (const juce::File& folder, juce::Result& result)
{
    int fd = -1;
    result = createFolder (folder);

    if (result.wasOk())
    {
        const auto registered = registeredFolderOf (folder);
        result = registered.has_value() ? enterBelow (registered->first, folder, &fd) : openPlainFolder (folder, fd);
    }

    return result.wasOk() ? fd : -1;
}

void ConfiguredFolders::storeMount (juce::XmlElement& element, const juce::String& prefix, const juce::File& folder)
{
    const auto mount = rememberedMount (folder);

    if (!mount.has_value())
        return;

    element.setAttribute (prefix + "MountPoint", mount->mountPoint);
    element.setAttribute (prefix + "MountRoot", mount->root);
    element.setAttribute (prefix + "MountSource", mount->source);
    element.setAttribute (prefix + "MountType", mount->fsType);

    if (mount->identity.isNotEmpty())
        element.setAttribute (prefix + "MountIdentity", mount->identity);
}

std::optional<MountTable::Mount> ConfiguredFolders::readMount (const juce::XmlElement& element, const juce::String& prefix)
{
    if (!element.hasAttribute (prefix + "MountPoint"))
        return std::nullopt;

    MountTable::Mount mount;
    mount.mountPoint = element.getStringAttribute (prefix + "MountPoint");
    mount.root = element.getStringAttribute (prefix + "MountRoot");
    mount.source = element.getStringAttribute (prefix + "MountSource");
    mount.fsType = element.getStringAttribute (prefix + "MountType");
    mount.identity = element.getStringAttribute (prefix + "MountIdentity");
    return mount.mountPoint.startsWithChar ('/') ? std::optional<MountTable::Mount> (mount) : std::nullopt;
}

juce::String ConfiguredFolders::accountNameOf (uid_t uid)
{
    // getpwuid's answer is one for all threads: the reentrant call fills a buffer of ours.
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer (16384);

    if (::getpwuid_r (uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_name != nullptr)
        return juce::String (juce::CharPointer_UTF8 (found->pw_name));

    return "user id " + juce::String ((int)uid);
}

juce::String ConfiguredFolders::userNameOf (uid_t uid)
{
    const auto name = accountNameOf (uid);
    return name.startsWith ("user id ") ? name : name + " (" + juce::String ((int)uid) + ")";
}
