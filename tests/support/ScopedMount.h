#pragma once

// A file system mounted on a test's folder for the life of the object: a small tmpfs (a disk
// that fills up, or that another mount replaces), a bind mount (a share that goes away and
// comes back) or an overlay (a container's). Only root may mount: tests skip with the reason made() gives.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

class ScopedMount
{
public:
    /** Mounts a tmpfs with the options ("size=64k") on the folder. */
    static ScopedMount tmpfs (const juce::File& folder, const juce::String& options)
    {
        ScopedMount mount (folder);
        mount.result = ::mount ("sonorell-test", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0 ? 0 : errno;
        return mount;
    }

    /** Mounts source (a folder) on the folder as well. */
    static ScopedMount bind (const juce::File& source, const juce::File& folder)
    {
        ScopedMount mount (folder);
        mount.result = ::mount (source.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8(), nullptr, MS_BIND, nullptr) == 0 ? 0 : errno;
        return mount;
    }

    /** Mounts an overlay of lower, with upper written and work its own, on the folder (a
        container's file system). */
    static ScopedMount overlay (const juce::File& lower, const juce::File& upper, const juce::File& work, const juce::File& folder)
    {
        ScopedMount mount (folder);
        const auto options = "lowerdir=" + lower.getFullPathName() + ",upperdir=" + upper.getFullPathName() + ",workdir=" + work.getFullPathName();
        mount.result = ::mount ("overlay", folder.getFullPathName().toRawUTF8(), "overlay", 0, options.toRawUTF8()) == 0 ? 0 : errno;
        return mount;
    }

    ScopedMount (ScopedMount&& other) noexcept
        : folder (other.folder)
        , result (other.result)
    {
        other.result = -1;
    }

    ScopedMount& operator= (ScopedMount&&) = delete;

    ~ScopedMount() { unmount(); }

    /** Whether it is mounted; why not in whyNot. */
    bool made (juce::String& whyNot) const
    {
        if (result != 0)
            whyNot = "cannot mount on " + folder.getFullPathName() + " (" + juce::String (std::strerror (result)) + "): only root may mount";

        return result == 0;
    }

    /** A tmpfs mounted again with other options ("size=16m"). */
    bool remount (const juce::String& options) const
    {
        return result == 0 && ::mount ("sonorell-test", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_REMOUNT, options.toRawUTF8()) == 0;
    }

    /** A bind mount made read-only, or writable again. */
    bool remountBind (bool readOnly) const
    {
        const auto flags = MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0);
        return result == 0 && ::mount (nullptr, folder.getFullPathName().toRawUTF8(), nullptr, flags, nullptr) == 0;
    }

    /** Takes the mount away (detached at once even while a file on it is open). */
    bool unmount()
    {
        if (result != 0)
            return false;

        result = -1;
        return ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH) == 0;
    }

private:
    explicit ScopedMount (const juce::File& mountPoint)
        : folder (mountPoint)
    {
    }

    juce::File folder;
    int result = -1; // 0 while mounted, else the error of the mount
};
