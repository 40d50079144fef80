#pragma once

#include "engine/files/FileVersion.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** The watch inputs whose jobs are done but that stay in the input folder (they could not
    be deleted, or were kept since they were cut), each with the version its job processed.
    They are kept in a hidden record file in the watch output folder, so that neither a later
    listing nor a later start offers that version again; an entry whose file left the folder
    or changed is forgotten, and the file is then offered as any new one.

    The record holds one line per input: device, inode, size, modification and change time
    (nanoseconds) in decimal, then the path's bytes in hexadecimal (any name fits on a line).
    It is written under a staging name (StagingFileName) beside it, synced and renamed into
    place, so that a reader never sees half of it. A record that cannot be read counts as
    empty.

    Thread: any. One lock in the process serialises the reads and writes of all records;
    each call reads (and writes) a small file while holding it. */
class KeptInputs
{
public:
    static constexpr const char* recordName = ".sonorell-kept-inputs";

    /** One input and the version that was processed. */
    struct Entry
    {
        juce::String path;
        FileVersion version;
    };

    /** The record file in that watch output folder. */
    static juce::File recordIn (const juce::File& outputFolder);

    /** Adds the input with its version to the record in outputFolder (replacing an entry of
        the same path). @returns ok, or why the record could not be written (the folder is
        not writable, the disk is full), naming the record file. */
    static juce::Result remember (const juce::File& outputFolder, const juce::File& input, const FileVersion& version);

    /** The entries of the record in outputFolder; none when there is no record or it
        cannot be read. Lines that cannot be read are left out. */
    static std::vector<Entry> read (const juce::File& outputFolder);

    /** Keeps only the entries for which keep returns true, rewriting the record when any
        went (and removing it when none stays). keep runs under the lock: it must not call
        this class. @returns ok, or why the record could not be written. */
    static juce::Result keepOnly (const juce::File& outputFolder, const std::function<bool (const Entry&)>& keep);
};
