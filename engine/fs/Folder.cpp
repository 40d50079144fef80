#include "engine/fs/Folder.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/FolderResolver.h"
#include "engine/naming/ControlCharacters.h"

#include <atomic>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Names a rename aside may pass over in a row while another program takes them.
constexpr int maxAsideNamesTried = 100;

/** A hidden name in the same folder that a removal renames a name aside to. It is not a
    staging name, which a later start would sweep away: what lies under it may be another
    user's file on its way back. */
juce::String asideNameFor (const juce::String& name)
{
    static std::atomic<juce::uint32> counter{0};
    const auto suffix = ".taken-back-" + juce::String ((int)::getpid()) + "-" + juce::String (++counter);
    // A name's bytes are bounded (NAME_MAX): the start of the name is enough to tell it.
    auto start = name;

    while (start.getNumBytesAsUTF8() + suffix.getNumBytesAsUTF8() + 1 > 250)
        start = start.dropLastCharacters (1);

    return "." + start + suffix;
}

/** Renames name aside in the folder, never over anything. @returns 0 (aside set) or the
    error number. */
int renameAside (int folder, const juce::String& name, juce::String& aside)
{
    int error = EEXIST;

    for (int tried = 0; error == EEXIST && tried < maxAsideNamesTried; ++tried)
    {
        aside = asideNameFor (name);
        error = FileTransfer::moveKeepingTarget (folder, name.toRawUTF8(), folder, aside.toRawUTF8());
    }

    return error;
}

/** Renames aside back to name in the folder, never over anything. @returns ESTALE (the name
    holds another file than the one meant, which stays), also when it cannot go back: then it
    stays under aside, which is told. */
int moveBack (int folder, const juce::String& aside, const juce::String& name)
{
    if (const auto error = FileTransfer::moveKeepingTarget (folder, aside.toRawUTF8(), folder, name.toRawUTF8()); error != 0)
        juce::Logger::writeToLog ("HeldFolders: a file renamed aside could not go back to " + ControlCharacters::escape (name) + " (" + FileTransfer::describeError (error) + "); it stays as " + ControlCharacters::escape (aside));

    return ESTALE;
}

/** Deletes aside in the folder; a name that cannot be deleted goes back to name, never left
    under a hidden name. @returns 0 or the error number of the delete. */
int removeAside (int folder, const juce::String& aside, const juce::String& name)
{
    if (::unlinkat (folder, aside.toRawUTF8(), 0) == 0)
        return 0;

    const auto error = errno;
    moveBack (folder, aside, name);
    return error;
}

/** Moves aside out of the folder to returnTo (a path), never over anything at returnTo: a
    taken returnTo leaves the file aside, which is told; one that cannot be moved otherwise
    is deleted (or goes back to name). @returns 0 or the error number. */
int moveOut (int folder, const juce::String& aside, const juce::String& name, const juce::File& returnTo)
{
    const auto error = FileTransfer::moveKeepingTarget (folder, aside.toRawUTF8(), AT_FDCWD, returnTo.getFullPathName().toRawUTF8());

    if (error == EEXIST)
        juce::Logger::writeToLog ("HeldFolders: a file taken back could not go to " + ControlCharacters::escape (returnTo.getFullPathName()) + ", which another file has; it stays as " + ControlCharacters::escape (aside));

    return error == 0 || error == EEXIST ? error : removeAside (folder, aside, name);
}

std::optional<FileVersion> versionIn (int folder, const char* name, int flags)
{
    struct stat status;

    if (::fstatat (folder, name, &status, flags) != 0)
        return std::nullopt;

    return FileVersion::of (status);
}

juce::String notAFolder (const juce::File& path, const struct stat& status)
{
    return path.getFullPathName() + (S_ISLNK (status.st_mode) ? " is a link, not a folder" : " is a file, not a folder");
}
} // namespace

Folder::Folder (Fd fd, const juce::File& path) noexcept
    : descriptor (std::move (fd))
    , reachedBy (path)
{
}

Folder Folder::resolve (const juce::File& path, juce::Result& result, bool* missing)
{
    auto opened = FolderResolver::open (path);
    result = opened.result;

    if (missing != nullptr)
        *missing = opened.missing;

    return Folder (Fd (opened.fd), path);
}

Folder Folder::duplicate() const
{
    if (!isOpen())
        return {};

    return Folder (Fd (::fcntl (fd(), F_DUPFD_CLOEXEC, 0)), reachedBy);
}

bool Folder::stillAt (const juce::File& path) const
{
    return isOpen() && FolderResolver::stillLeadsTo (path, fd());
}

bool Folder::isSameAs (const Folder& other) const
{
    return isOpen() && other.isOpen() && FolderResolver::sameFolder (fd(), other.fd());
}

Folder Folder::enter (const juce::String& name, juce::Result& result, bool makeMissing) const
{
    const auto path = reachedBy.getChildFile (name);
    const auto* raw = name.toRawUTF8();

    // Another worker may make it at this moment: what is there is looked at when opened.
    const auto madeError = makeMissing && ::mkdirat (fd(), raw, 0777) != 0 ? errno : 0;
    Fd below;

    do
        below.reset (::openat (fd(), raw, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    while (!below && errno == EINTR);

    const auto openError = errno;
    struct stat status;

    // O_PATH with O_NOFOLLOW opens a link itself: only a folder may come back.
    if (below && (::fstat (below.get(), &status) != 0 || !S_ISDIR (status.st_mode)))
    {
        result = juce::Result::fail (notAFolder (path, status));
        return {};
    }

    if (!below && (openError == ENOTDIR || openError == ELOOP))
    {
        status.st_mode = 0;
        ::fstatat (fd(), raw, &status, AT_SYMLINK_NOFOLLOW);
        result = juce::Result::fail (notAFolder (path, status));
        return {};
    }

    if (!below)
    {
        result = juce::Result::fail (path.getFullPathName() + ": " + FileTransfer::describeError (madeError != 0 && madeError != EEXIST ? madeError : openError));
        return {};
    }

    // A folder another user made there is used only while this process may write it.
    if (makeMissing && status.st_uid != ::geteuid() && ::faccessat (AT_FDCWD, below.procPath().c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno != ENOENT)
    {
        result = juce::Result::fail (path.getFullPathName() + " belongs to " + ConfiguredFolders::userNameOf (status.st_uid) + " and may not be written by " + ConfiguredFolders::userNameOf (::geteuid()));
        return {};
    }

    result = juce::Result::ok();
    return Folder (std::move (below), path);
}

InputFileOpen::Opened Folder::openInput (const juce::String& name, int extraFlags) const
{
    return InputFileOpen::openIn (fd(), name, reachedBy.getChildFile (name).getFullPathName(), extraFlags);
}

Fd Folder::createNew (const juce::String& name, mode_t mode) const
{
    return Fd (NewFile::create (fd(), name.toRawUTF8(), mode));
}

int Folder::moveKeepingTarget (const juce::String& name, const Folder& to, const juce::String& newName) const
{
    return FileTransfer::moveKeepingTarget (fd(), name.toRawUTF8(), to.fd(), newName.toRawUTF8());
}

int Folder::removeIfStill (const juce::String& name, const std::function<bool (const FileVersion& now)>& isSame, Links links,
                           const juce::File& returnTo) const
{
    juce::String aside;

    if (const auto error = renameAside (fd(), name, aside); error != 0)
        return error;

    struct stat entry;
    const auto isLink = ::fstatat (fd(), aside.toRawUTF8(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (entry.st_mode);
    // A link read as the file it leads to is judged by that file; only the link goes.
    const auto now = versionIn (fd(), aside.toRawUTF8(), isLink && links == Links::judgedByTheirFile ? 0 : AT_SYMLINK_NOFOLLOW);

    if (!now.has_value() || !isSame (*now))
        return moveBack (fd(), aside, name); // another file came to the name since: it goes back

    return returnTo == juce::File() ? removeAside (fd(), aside, name) : moveOut (fd(), aside, name, returnTo);
}

bool Folder::statusOf (const juce::String& name, struct stat& status, bool followLink) const
{
    return ::fstatat (fd(), name.toRawUTF8(), &status, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

int Folder::sync() const
{
    // A held descriptor may only name the folder (O_PATH): it is opened for reading through it.
    const Fd readable (::openat (fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto error = readable ? 0 : errno;

    if (readable && ::fsync (readable.get()) != 0 && errno != EINVAL)
        error = errno;

    return error;
}
