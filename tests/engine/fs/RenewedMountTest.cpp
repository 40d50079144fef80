/*
 * Runs the rule that tells a file reached through a renewed mount from another file in its place,
 * over a table of FileVersion records derived from one starting version. Each row gives the
 * version seen now, the device its folder has now and whether that folder is local, and the loop
 * compares the answer with the expected one. No file is touched, so a row may state device and
 * inode pairs that would be hard to produce on a real disk.
 */
#include "engine/fs/RenewedMount.h"

#include <gtest/gtest.h>

// The rule alone, over versions as a share that reconnects shows them: the same file seen
// through a new mount (new device and inode, its folder on the new device too) against the
// ways another file can look like it.
TEST (RenewedMount, OnlyAFileOfARenewedMountOfAShareIsTheSameFileUnderANewDeviceAndInode)
{
    FileVersion before;
    before.device = 40;
    before.inode = 1234;
    before.sizeBytes = 576044;
    before.modifiedNs = 1765700000123456789;
    before.changedNs = 1765700000223456789;
    before.linkCount = 2;

    // Size, both times and link count stay equal here, so a row built on this copy that expects
    // false fails for the one further difference it names.
    auto remounted = before;
    remounted.device = 41;
    remounted.inode = 5234;

    // Takes the version by value, so each row edits a copy and the records shared by the other
    // rows stay as they are.
    const auto with = [] (FileVersion v, auto&& change)
    {
        change (v);
        return v;
    };

    struct Case
    {
        const char* name;
        FileVersion now;
        // Read against now.device: 41 next to a file on 41 is a folder that moved along, 40 is a
        // folder that never changed device, and 42 matches neither.
        juce::uint64 folderDeviceNow;
        bool folderIsLocal;
        bool same;
    };

    const Case cases[] = {
        {"unchanged, on a share", before, 40, false, true},
        {"unchanged, on a local disk", before, 40, true, true},
        {"a renewed mount of a share", remounted, 41, false, true},
        {"a renewed mount that kept the inode numbers", with (remounted, [] (FileVersion& v)
                                                              { v.inode = 1234; }),
         41, false, true},
        {"a local file system: a new inode is another file", remounted, 41, true, false},
        {"the folder kept its device: another file put in its place", remounted, 40, false, false},
        {"the file lies on another device than its folder", remounted, 42, false, false},
        {"written to", with (remounted, [] (FileVersion& v)
                             { v.sizeBytes += 4096; }),
         41, false, false},
        {"its modification time differs", with (remounted, [] (FileVersion& v)
                                                { v.modifiedNs += 1; }),
         41, false, false},
        {"its change time differs (a rewrite whose time was put back)", with (remounted, [] (FileVersion& v)
                                                                              { v.changedNs += 1000; }),
         41, false, false},
        {"another link of it removed: its change time and link count alone differ", with (before, [] (FileVersion& v)
                                                                                          {
                                                                                              // Removing a hard link moves the change time of the
                                                                                              // inode, so a later change time alone is no proof of
                                                                                              // a rewrite when the link count fell as well, here
                                                                                              // from 2 to 1.
                                                                                              v.changedNs += 1000;
                                                                                              v.linkCount -= 1; }),
         40, true, true},
        {"rewritten with its time put back and another link removed", with (before, [] (FileVersion& v)
                                                                            {
                                                                                 // The size goes from 576044 to 576045, which a
                                                                                 // removed link cannot explain, so the lower link
                                                                                 // count must not excuse it.
                                                                                 v.changedNs += 1000;
                                                                                 v.sizeBytes += 1;
                                                                                 v.linkCount -= 1; }),
         40, true, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (RenewedMount::sameFile (before, c.now, c.folderDeviceNow, c.folderIsLocal), c.same) << c.name;
}
