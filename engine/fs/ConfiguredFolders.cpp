#include "engine/fs/ConfiguredFolders.h"

#include "engine/fs/FileTransfer.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/FolderResolver.h"

#include <cerrno>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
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
    int held = -1;     // the folder held for the run (O_PATH), -1 when none is
};

struct Register
{
    std::mutex lock;
    std::map<juce::String, Registered> folders; // by full path
    bool runHolds = false;                      // a batch runs: a folder opened is held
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

/** Makes the folder where it is missing, each missing level made (mkdirat) in the folder
    above it opened by FolderResolver's rule, and opens it by that rule.
    @returns the handle, or -1 with result set to why it could not be made or opened. */
int makeAndOpen (const juce::File& folder, juce::Result& result)
{
    auto opened = FolderResolver::open (folder);
    const auto parent = folder.getParentDirectory();

    if (opened.fd >= 0 || !opened.missing || parent == folder)
    {
        result = opened.result;
        return opened.fd;
    }

    const int parentFd = makeAndOpen (parent, result);

    if (parentFd < 0)
        return -1;

    // Another worker may make it at this moment: EEXIST is no failure, what is there is
    // judged when it is opened.
    const auto madeError = ::mkdirat (parentFd, folder.getFileName().toRawUTF8(), 0777) == 0 ? 0 : errno;
    ::close (parentFd);
    opened = FolderResolver::open (folder);
    result = opened.fd < 0 && opened.missing && madeError != 0 && madeError != EEXIST
                 ? juce::Result::fail (folder.getFullPathName() + ": " + FileTransfer::describeError (madeError))
                 : opened.result;
    return opened.fd;
}

/** Enters folder, which lies in (or is) configured, one level at a time from configured's
    handle (configuredFd, this call's to close), each level made where missing and entered as
    FolderHandles::enterOrMake does: a link at a level's name, whatever it points to, is never
    followed (another user of a shared folder may have put it there).
    @param fd  when given, receives folder's handle (the caller's to close) on success
    @returns ok, or why a level could not be made or entered. */
juce::Result enterBelow (int configuredFd, const juce::File& configured, const juce::File& folder, int* fd)
{
    int current = configuredFd;
    juce::StringArray levels;

    for (auto level = folder; level != configured && level.isAChildOf (configured); level = level.getParentDirectory())
        levels.insert (0, level.getFileName());

    auto path = configured;
    auto result = juce::Result::ok();

    for (const auto& name : levels)
    {
        path = path.getChildFile (name);
        const auto next = FolderHandles::enterOrMake (current, name, path, result);
        ::close (current);
        current = next;

        if (current < 0)
            return result;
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
/** A duplicate of the descriptor held for the registered folder; -1 when none is held. */
int heldCopyOf (const juce::File& configured)
{
    auto& reg = folderRegister();
    const std::lock_guard<std::mutex> guard (reg.lock);
    const auto it = reg.folders.find (configured.getFullPathName());
    return it != reg.folders.end() && it->second.held >= 0 ? ::fcntl (it->second.held, F_DUPFD_CLOEXEC, 0) : -1;
}

/** Holds fd (the caller's, kept open) for the registered folder, unless one is held already
    or no batch runs and always is false. @returns a duplicate of the descriptor held now
    (the one held before where one was), or -1 when none is held. */
int holdIfRunning (const juce::File& configured, int fd, bool always)
{
    auto& reg = folderRegister();
    const std::lock_guard<std::mutex> guard (reg.lock);
    const auto it = reg.folders.find (configured.getFullPathName());

    if (it == reg.folders.end() || !(reg.runHolds || always))
        return -1;

    if (it->second.held < 0)
        it->second.held = ::fcntl (fd, F_DUPFD_CLOEXEC, 0);

    return it->second.held >= 0 ? ::fcntl (it->second.held, F_DUPFD_CLOEXEC, 0) : -1;
}

/** Opens the registered folder configured: through the folder held for the run while its
    path still leads there (else it counts as missing), otherwise checked against its
    remembered mount, made where it was never seen, and opened by FolderResolver's rule.
    @returns the handle (the caller's to close), or -1 with result set to the failure. */
int openConfigured (const juce::File& configured, const Registered& entry, bool hold, juce::Result& result)
{
    const auto missing = juce::Result::fail (ConfiguredFolders::missingText (entry.label, configured));

    // A folder the watch knows is reached as it knows it: another folder at its path, or
    // none, counts as missing.
    if (const auto known = FolderHandles::knownAs (configured))
    {
        const auto reached = FolderHandles::of (configured);
        const int fd = reached != nullptr && reached->fd >= 0 ? ::fcntl (reached->fd, F_DUPFD_CLOEXEC, 0) : -1;

        if (fd < 0)
            result = missing;

        return fd;
    }

    if (const int held = heldCopyOf (configured); held >= 0)
    {
        // Renamed, replaced or refused since: not the folder of this run.
        if (FolderResolver::stillLeadsTo (configured, held))
            return held;

        ::close (held);
        result = missing;
        return -1;
    }

    const auto table = MountTable::read();
    const auto now = table.mountOf (configured);
    bool cameBack = false;

    // Under an empty mount point, or another disk mounted there: not the folder chosen.
    if (entry.mount.has_value() && !table.getMounts().empty())
    {
        if (!table.isMounted (*entry.mount))
            return result = missing, -1;

        if (now.has_value() && !now->isMountedAgainAs (*entry.mount))
            return result = missing, -1;

        // From another source, or a disk whose identity was not known: it is the one chosen
        // only if the folder is there.
        cameBack = now.has_value() && !(*now == *entry.mount);
    }

    auto opened = FolderResolver::open (configured);

    // Renamed or deleted while we ran: whatever took it away decides where it is now.
    if (opened.missing && (entry.seen || cameBack))
        return result = missing, -1;

    int fd = opened.fd;
    result = opened.result;

    if (opened.missing)
        fd = makeAndOpen (configured, result);

    if (fd < 0)
        return -1;

    // Found there: remembered as mounted now, so that the settings name the new source.
    const auto mount = entry.mount.has_value() && !cameBack ? entry.mount : now;
    update (configured, [&mount, cameBack] (Registered& r)
            {
                r.seen = true;

                if (!r.mount.has_value() || cameBack)
                    r.mount = mount; });

    // Held from its first opening in a batch: what is at its path later is compared with it.
    if (const int held = holdIfRunning (configured, fd, hold); held >= 0)
    {
        ::close (fd);
        fd = held;
    }

    return fd;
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
    auto result = juce::Result::ok();
    const int fd = openFolder (folder, result);

    if (fd >= 0)
        ::close (fd);

    return result;
}

int ConfiguredFolders::openFolder (const juce::File& folder, juce::Result& result)
{
    if (folder == juce::File())
    {
        result = juce::Result::fail ("No folder given");
        return -1;
    }

    const auto registered = registeredFolderOf (folder);

    if (!registered.has_value())
        return makeAndOpen (folder, result);

    const auto& [configured, entry] = *registered;
    const int configuredFd = openConfigured (configured, entry, false, result);

    if (configuredFd < 0)
        return -1;

    int fd = -1;
    result = enterBelow (configuredFd, configured, folder, &fd);
    return result.wasOk() ? fd : -1;
}

juce::Result ConfiguredFolders::hold (const juce::File& folder)
{
    const auto registered = registeredFolderOf (folder);

    if (!registered.has_value() || registered->first != folder)
        return juce::Result::fail (folder.getFullPathName() + " is no configured folder");

    auto result = juce::Result::ok();
    const int fd = openConfigured (folder, registered->second, true, result);

    if (fd >= 0)
        ::close (fd);

    return result;
}

void ConfiguredFolders::beginRun()
{
    auto& reg = folderRegister();
    const std::lock_guard<std::mutex> guard (reg.lock);
    reg.runHolds = true;
}

void ConfiguredFolders::endRun()
{
    auto& reg = folderRegister();
    const std::lock_guard<std::mutex> guard (reg.lock);
    reg.runHolds = false;

    for (auto& [path, entry] : reg.folders)
    {
        if (entry.held >= 0)
            ::close (entry.held);

        entry.held = -1;
    }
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

namespace
{
/** The name an account database gives id through lookUp (getpwuid_r, getgrgid_r), else
    unnamed and the number. The plain calls' answer is one for all threads: the reentrant
    ones fill a buffer of ours. */
template <typename Entry, typename Id, typename LookUp>
juce::String databaseNameOf (Id id, LookUp lookUp, char* Entry::*name, const char* unnamed)
{
    Entry entry;
    Entry* found = nullptr;
    std::vector<char> buffer (16384);

    if (lookUp (id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->*name != nullptr)
        return juce::String (juce::CharPointer_UTF8 (found->*name));

    return juce::String (unnamed) + juce::String ((int)id);
}
} // namespace

juce::String ConfiguredFolders::accountNameOf (uid_t uid)
{
    return databaseNameOf<struct passwd> (uid, ::getpwuid_r, &passwd::pw_name, "user id ");
}

juce::String ConfiguredFolders::groupNameOf (gid_t gid)
{
    return databaseNameOf<struct group> (gid, ::getgrgid_r, &group::gr_name, "group id ");
}

juce::String ConfiguredFolders::userNameOf (uid_t uid)
{
    const auto name = accountNameOf (uid);
    return name.startsWith ("user id ") ? name : name + " (" + juce::String ((int)uid) + ")";
}
