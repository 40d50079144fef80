#pragma once

// A folder on a small disk image that ignores the case of names, mounted for the life of the
// object: an exFAT image through exfat-fuse on a loop device, or a folder of an ext4 image
// made to ignore case (its casefold feature, chattr +F). Only root can make either, and only
// where the kernel and the tools allow: folder() is a default File then, and whyNot says why.

#include <juce_core/juce_core.h>

#include <sys/mount.h>
#include <unistd.h>

class CaseInsensitiveDisk
{
public:
    enum class Kind
    {
        exfatFuse,
        ext4Casefold
    };

    /** Makes the image in scratch (an existing folder of the test's own). */
    CaseInsensitiveDisk (Kind kind, const juce::File& scratch)
        : image (scratch.getChildFile ("disk.img"))
        , mountPoint (scratch.getChildFile ("disk"))
    {
        if (::geteuid() != 0)
        {
            whyNot = "only root can mount a disk image";
            return;
        }

        if (!mountPoint.createDirectory() || !run ({"truncate", "-s", "64M", image.getFullPathName()}))
            return;

        if (kind == Kind::exfatFuse)
            makeExfat();
        else
            makeCasefoldExt4();
    }

    ~CaseInsensitiveDisk()
    {
        if (mounted)
            ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);

        for (const auto& device : loopDevices)
            run ({"losetup", "-d", device});
    }

    /** An exFAT disk taken away and put in again, as a USB disk that comes back as another
        device node: unmounted, then mounted at the same point from a new loop device, of the
        same image or of a new empty one (another disk). Every earlier loop device stays
        attached until the end, so the new one has another number. @returns the new device,
        or empty with whyNot set. */
    juce::String mountAgainFromAnotherDevice (bool anotherDisk)
    {
        if (mounted && ::umount2 (mountPoint.getFullPathName().toRawUTF8(), 0) != 0)
        {
            whyNot = "the disk cannot be unmounted";
            return {};
        }

        mounted = false;

        if (anotherDisk)
        {
            image = image.getSiblingFile ("another-" + image.getFileName());

            if (!run ({"truncate", "-s", "64M", image.getFullPathName()}) || !run ({"mkfs.exfat", image.getFullPathName()}))
                return {};
        }

        if (!attachLoop())
            return {};

        mounted = run ({"mount.exfat-fuse", loopDevice, mountPoint.getFullPathName()});
        return mounted ? loopDevice : juce::String();
    }

    /** The loop device the disk is mounted from now. */
    const juce::String& getDevice() const noexcept { return loopDevice; }

    CaseInsensitiveDisk (const CaseInsensitiveDisk&) = delete;
    CaseInsensitiveDisk& operator= (const CaseInsensitiveDisk&) = delete;

    /** The folder that ignores case; a default File when it could not be made. */
    juce::File folder() const { return ready; }

    juce::String whyNot;

private:
    void makeExfat()
    {
        if (!run ({"mkfs.exfat", image.getFullPathName()}) || !attachLoop())
            return;

        mounted = run ({"mount.exfat-fuse", loopDevice, mountPoint.getFullPathName()});

        if (mounted)
            ready = mountPoint;
    }

    void makeCasefoldExt4()
    {
        if (!juce::File ("/sys/fs/ext4/features/casefold").exists())
        {
            whyNot = "this kernel's ext4 cannot ignore case (no casefold feature)";
            return;
        }

        if (!run ({"mkfs.ext4", "-q", "-O", "casefold", image.getFullPathName()}) || !attachLoop())
            return;

        mounted = ::mount (loopDevice.toRawUTF8(), mountPoint.getFullPathName().toRawUTF8(), "ext4", 0, nullptr) == 0;

        if (!mounted)
        {
            whyNot = "cannot mount the ext4 image";
            return;
        }

        const auto caseless = mountPoint.getChildFile ("caseless");

        if (caseless.createDirectory() && run ({"chattr", "+F", caseless.getFullPathName()}))
            ready = caseless;
    }

    bool attachLoop()
    {
        juce::ChildProcess losetup;

        if (!losetup.start (juce::StringArray{"losetup", "-f", "--show", image.getFullPathName()}))
        {
            whyNot = "losetup cannot be started";
            return false;
        }

        const auto device = losetup.readAllProcessOutput().trim();

        if (!losetup.waitForProcessToFinish (20000) || losetup.getExitCode() != 0 || !device.startsWith ("/dev/"))
        {
            whyNot = "no loop device: " + device;
            return false;
        }

        loopDevice = device;
        loopDevices.add (device);
        return true;
    }

    bool run (const juce::StringArray& command)
    {
        juce::ChildProcess process;

        if (!process.start (command))
        {
            whyNot = command[0] + " cannot be started (is its package installed?)";
            return false;
        }

        const auto output = process.readAllProcessOutput();

        if (!process.waitForProcessToFinish (60000) || process.getExitCode() != 0)
        {
            whyNot = command.joinIntoString (" ") + " failed: " + output.trim();
            return false;
        }

        return true;
    }

    juce::File image, mountPoint, ready;
    juce::String loopDevice;
    juce::StringArray loopDevices; // every one attached, detached at the end
    bool mounted = false;
};
