#include "engine/fs/ConfiguredFolders.h"

#include "engine/fs/FileTransfer.h"
#include "engine/fs/Folder.h"
#include "engine/fs/FolderHandles.h"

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
};

struct Register
{
    std::mutex lock;
    std::map<juce::String, Registered> folders; // by full path
    bool runHolds = false;                      // a batch runs: a folder opened is held for it (FolderHandles)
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
    @returns the folder, or none with result set to why it could not be made or opened. */
Folder makeAndOpen (const juce::File& folder, juce::Result& result)
{
    bool missing = false;
    auto opened = Folder::resolve (folder, result, &missing);
    const auto parent = folder.getParentDirectory();

    if (opened || !missing || parent == folder)
        return opened;

    int madeError = 0;

    {
        const auto parentFolder = makeAndOpen (parent, result);

        if (!parentFolder)
            return {};

        // Another worker may make it at this moment: EEXIST is no failure, what is there is
        // judged when it is opened.
        madeError = ::mkdirat (parentFolder.fd(), folder.getFileName().toRawUTF8(), 0777) == 0 ? 0 : errno;
    }

    opened = Folder::resolve (folder, result, &missing);

    if (!opened && missing && madeError != 0 && madeError != EEXIST)
        result = juce::Result::fail (folder.getFullPathName() + ": " + FileTransfer::describeError (madeError));

    return opened;
}

/** Enters folder, which lies in (or is) configured (the folder held as configuredFolder),
    one level at a time, each level made where missing and entered by Folder::enter: a link
    at a level's name, whatever it points to, is never followed (another user of a shared
    folder may have put it there).
    @returns the folder, or none with result set to why a level could not be made or entered. */
Folder enterBelow (Folder configuredFolder, const juce::File& configured, const juce::File& folder, juce::Result& result)
{
    juce::StringArray levels;

    for (auto level = folder; level != configured && level.isAChildOf (configured); level = level.getParentDirectory())
        levels.insert (0, level.getFileName());

    auto current = std::move (configuredFolder);
    result = juce::Result::ok();

    for (const auto& name : levels)
    {
        current = current.enter (name, result);

        if (!current)
            return {};
    }

    return current;
}

void update (const juce::File& folder, const std::function<void (Registered&)>& change)
{
    auto& reg = folderRegister();
    const std::lock_guard<std::mutex> guard (reg.lock);

    if (const auto it = reg.folders.find (folder.getFullPathName()); it != reg.folders.end())
        change (it->second);
}

/** Holds folder for the run under the registered folder configured (FolderHandles), unless
    one is held already or no batch runs and always is false.
    @returns the folder held for the run now (the one held before where one was), or none
             when none is held (the caller keeps folder). */
Folder holdIfRunning (const juce::File& configured, const Folder& folder, bool always)
{
    auto& reg = folderRegister();
    // Held over the hold, so that no folder is held for a run that endRun() ended meanwhile.
    const std::lock_guard<std::mutex> guard (reg.lock);

    if (reg.folders.count (configured.getFullPathName()) == 0 || !(reg.runHolds || always))
        return {};

    return FolderHandles::holdForRun (configured, folder);
}

/** Opens the registered folder configured: through the folder held for the run while its
    path still leads there (else it counts as missing), otherwise checked against its
    remembered mount, made where it was never seen, and opened by FolderResolver's rule.
    @returns the folder, or none with result set to the failure. */
Folder openConfigured (const juce::File& configured, const Registered& entry, bool hold, juce::Result& result)
{
    const auto missing = juce::Result::fail (ConfiguredFolders::missingText (entry.label, configured));

    // A folder the watch knows is reached as it knows it: another folder at its path, or
    // none, counts as missing.
    if (const auto known = FolderHandles::knownAs (configured))
    {
        const auto reached = FolderHandles::of (configured);
        auto folder = reached != nullptr ? reached->held.duplicate() : Folder();

        if (!folder)
            result = missing;

        return folder;
    }

    if (auto held = FolderHandles::heldForRun (configured))
    {
        // Renamed, replaced or refused since: not the folder of this run.
        if (held.stillAt (configured))
            return held;

        result = missing;
        return {};
    }

    const auto table = MountTable::read();
    const auto now = table.mountOf (configured);
    bool cameBack = false;

    // Under an empty mount point, or another disk mounted there: not the folder chosen.
    if (entry.mount.has_value() && !table.getMounts().empty())
    {
        if (!table.isMounted (*entry.mount))
            return result = missing, Folder();

        if (now.has_value() && !now->isMountedAgainAs (*entry.mount))
            return result = missing, Folder();

        // From another source, or a disk whose identity was not known: it is the one chosen
        // only if the folder is there.
        cameBack = now.has_value() && !(*now == *entry.mount);
    }

    bool missingNow = false;
    auto folder = Folder::resolve (configured, result, &missingNow);

    // Renamed or deleted while we ran: whatever took it away decides where it is now.
    if (missingNow && (entry.seen || cameBack))
        return result = missing, Folder();

    if (missingNow)
        folder = makeAndOpen (configured, result);

    if (!folder)
        return {};

    // Found there: remembered as mounted now, so that the settings name the new source.
    const auto mount = entry.mount.has_value() && !cameBack ? entry.mount : now;
    update (configured, [&mount, cameBack] (Registered& r)
            {
                r.seen = true;

                if (!r.mount.has_value() || cameBack)
                    r.mount = mount; });

    // Held from its first opening in a batch: what is at its path later is compared with it.
    if (auto held = holdIfRunning (configured, folder, hold))
        return held;

    return folder;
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
    // Chosen anew: what its path leads to now is opened and held at its next use.
    FolderHandles::stopHoldingForRun (folder);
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
    open (folder, result);
    return result;
}

Folder ConfiguredFolders::open (const juce::File& folder, juce::Result& result)
{
    if (folder == juce::File())
    {
        result = juce::Result::fail ("No folder given");
        return {};
    }

    const auto registered = registeredFolderOf (folder);

    if (!registered.has_value())
        return makeAndOpen (folder, result);

    const auto& [configured, entry] = *registered;
    auto configuredFolder = openConfigured (configured, entry, false, result);

    if (!configuredFolder)
        return {};

    return enterBelow (std::move (configuredFolder), configured, folder, result);
}

int ConfiguredFolders::openFolder (const juce::File& folder, juce::Result& result)
{
    return open (folder, result).release();
}

juce::Result ConfiguredFolders::hold (const juce::File& folder)
{
    const auto registered = registeredFolderOf (folder);

    if (!registered.has_value() || registered->first != folder)
        return juce::Result::fail (folder.getFullPathName() + " is no configured folder");

    auto result = juce::Result::ok();
    openConfigured (folder, registered->second, true, result);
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
    FolderHandles::endRun();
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
