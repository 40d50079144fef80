#include "engine/fs/PlacedFiles.h"

#include "engine/fs/Fd.h"
#include "engine/fs/FileVersion.h"

#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
struct Placed
{
    juce::String path; // as placed
    FileVersion version;
};

struct Record
{
    std::mutex lock;
    std::vector<Placed> files; // under lock
    bool active = false;       // under lock: a batch runs
};

Record& record()
{
    static Record instance;
    return instance;
}

/** The version of what is at the file's name, in the folder open as folderFd (AT_FDCWD: by
    its path), looked at without following a link. */
std::optional<FileVersion> versionAt (int folderFd, const juce::File& file)
{
    struct stat status;
    const auto name = folderFd == AT_FDCWD ? file.getFullPathName() : file.getFileName();

    if (::fstatat (folderFd, name.toRawUTF8(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;

    return FileVersion::of (status);
}

// A FUSE file system may number one file anew at each lookup of another spelling of its
// name: there the name as placed, its size and its modification time tell it.
bool isPlaced (const std::vector<Placed>& files, const juce::String& path, const FileVersion& now)
{
    for (const auto& placed : files)
    {
        if (placed.version.device != now.device)
            continue;

        if (placed.version.inode == now.inode)
            return true;

        if (placed.path == path && placed.version.sizeBytes == now.sizeBytes && placed.version.modifiedNs == now.modifiedNs)
            return true;
    }

    return false;
}

/** The entries of the folder whose names equal name but for case, name itself left out;
    none when the folder lists an entry of exactly that name (then it is that entry). */
juce::StringArray otherSpellingsOf (int folderFd, const juce::File& folder, const juce::String& name)
{
    juce::StringArray spellings;
    Fd listed (::openat (folderFd, folderFd == AT_FDCWD ? folder.getFullPathName().toRawUTF8() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto* listing = listed ? ::fdopendir (listed.get()) : nullptr;

    if (listing == nullptr)
        return spellings;

    static_cast<void> (listed.release()); // closed with the listing

    while (const auto* entry = ::readdir (listing))
    {
        const auto entryName = juce::String::fromUTF8 (entry->d_name);

        if (entryName == name)
        {
            spellings.clear();
            break;
        }

        if (entryName.equalsIgnoreCase (name))
            spellings.add (entryName);
    }

    ::closedir (listing);
    return spellings;
}

bool isTaken (const std::vector<Placed>& files, const juce::File& target, int folderFd)
{
    if (files.empty())
        return false;

    const auto now = versionAt (folderFd, target);

    if (!now.has_value())
        return false;

    if (isPlaced (files, target.getFullPathName(), *now))
        return true;

    for (const auto& spelling : otherSpellingsOf (folderFd, target.getParentDirectory(), target.getFileName()))
    {
        const auto sibling = target.getSiblingFile (spelling);

        if (const auto version = versionAt (folderFd, sibling); version.has_value() && isPlaced (files, sibling.getFullPathName(), *version))
            return true;
    }

    return false;
}
} // namespace

void PlacedFiles::beginBatch()
{
    auto& r = record();
    const std::lock_guard<std::mutex> guard (r.lock);
    r.files.clear();
    r.active = true;
}

void PlacedFiles::endBatch()
{
    auto& r = record();
    const std::lock_guard<std::mutex> guard (r.lock);
    r.files.clear();
    r.active = false;
}

int PlacedFiles::placeUnlessTaken (const juce::File& target, int folderFd, const std::function<int()>& place)
{
    auto& r = record();
    const std::lock_guard<std::mutex> guard (r.lock);

    if (isTaken (r.files, target, folderFd))
        return EEXIST;

    const auto error = place();

    if (error == 0 && r.active)
        if (const auto version = versionAt (folderFd, target))
            r.files.push_back ({target.getFullPathName(), *version});

    return error;
}

bool PlacedFiles::isTakenByThisBatch (const juce::File& target, int folderFd)
{
    auto& r = record();
    const std::lock_guard<std::mutex> guard (r.lock);
    return isTaken (r.files, target, folderFd);
}
