#pragma once

#include <juce_core/juce_core.h>

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

namespace test_support
{
/** Whether the process has an inotify watch on the folder: the sign that a watch run
    watches its input (the watch holds nothing else of the folder while it waits). Read from
    /proc/<pid>/fdinfo, whose lines name each watch's inode and device ("ino:1a2b
    sdev:800021", both hexadecimal, the device as the kernel encodes it: major << 20 | minor).
    Needs the right to look at the process's descriptors (its user, or root).

    Thread: any. */
inline bool watchesFolder (pid_t pid, const juce::File& folder)
{
    struct stat status;

    if (::stat (folder.getFullPathName().toRawUTF8(), &status) != 0)
        return false;

    const auto device = ((juce::uint64)::major (status.st_dev) << 20) | (juce::uint64)::minor (status.st_dev);
    const auto wanted = "ino:" + juce::String::toHexString ((juce::int64)status.st_ino) + " sdev:" + juce::String::toHexString ((juce::int64)device) + " ";

    // Read line by line: /proc's files tell no size.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/" + juce::String (pid) + "/fdinfo"), false, "*", juce::File::findFiles))
    {
        std::ifstream info (entry.getFile().getFullPathName().toStdString());

        for (std::string line; std::getline (info, line);)
            if (line.rfind ("inotify wd:", 0) == 0 && line.find (wanted.toStdString()) != std::string::npos)
                return true;
    }

    return false;
}
} // namespace test_support
