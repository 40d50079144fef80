#include "engine/naming/ConfiguredFolders.h"

#include "engine/naming/CreateFolder.h"

#include <functional>
#include <map>
#include <mutex>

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

    return ::createFolder (folder);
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
