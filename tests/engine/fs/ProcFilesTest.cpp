#include "engine/fs/ProcFiles.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <limits>
#include <string>

#include <unistd.h>

namespace
{
using Found = ProcFiles::Read::Found;

constexpr size_t noLimit = std::numeric_limits<size_t>::max();
} // namespace

// The cases the readers of /proc tell apart: a process that ended (its files gone) is not a
// file that cannot be read, and what is read stops at the bytes asked for.
TEST (ProcFiles, ReadTellsTextGoneAndUnreadableApart)
{
    juce::TemporaryFile file;
    const std::string bytes (10000, 'x'); // more than one read's buffer
    ASSERT_TRUE (file.getFile().replaceWithData (bytes.data(), bytes.size()));
    const auto path = file.getFile().getFullPathName().toStdString();

    struct Case
    {
        const char* what;
        std::string path;
        size_t maxBytes;
        Found found;
        size_t numBytes;
    };

    const Case cases[] = {
        {"a file read to its end over several reads", path, noLimit, Found::text, bytes.size()},
        {"a file read up to the bytes asked for", path, 63, Found::text, 63},
        {"an empty file", "/dev/null", noLimit, Found::text, 0},
        {"a process that does not run", "/proc/" + std::to_string (std::numeric_limits<int>::max()) + "/stat", 4096, Found::gone, 0},
        {"a missing file", path + ".missing", 4096, Found::gone, 0},
        {"a folder, which cannot be read", "/proc/self", 4096, Found::unknown, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto read = ProcFiles::read (c.path.c_str(), c.maxBytes);
        EXPECT_EQ (read.found, c.found);
        EXPECT_EQ (read.text.size(), c.numBytes);
    }

    // A kernel file tells its size only when read: it is read whole.
    const auto own = ProcFiles::read ("/proc/self/stat", 4096);
    ASSERT_EQ (own.found, Found::text);
    EXPECT_EQ (own.text.back(), '\n') << own.text;
}

TEST (ProcFiles, ReadLinkGivesTheLinksTextAndNothingForANonLink)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto link = folder.getFile().getChildFile ("link").getFullPathName().toStdString();
    const std::string target = "pid:[4026531836]";
    ASSERT_EQ (::symlink (target.c_str(), link.c_str()), 0);

    EXPECT_EQ (ProcFiles::readLink (link.c_str()), target);
    EXPECT_EQ (ProcFiles::readLink (folder.getFile().getFullPathName().toRawUTF8()), "");
    EXPECT_EQ (ProcFiles::readLink ((link + ".missing").c_str()), "");

    ASSERT_TRUE (folder.getFile().deleteRecursively());
}
