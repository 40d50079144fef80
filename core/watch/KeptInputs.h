#pragma once

#include "engine/fs/FileVersion.h"

#include <juce_core/juce_core.h>

class ProcessingProfile;

#include <functional>
#include <vector>

/** The watch inputs whose jobs are done but that stay in the input folder (they could not
    be deleted, or were kept since they were cut), each with the version its job processed,
    so that neither a later listing nor a later start offers that version again; an entry
    whose file left the folder or changed is forgotten, and the file is then offered as any
    new one. An input whose job ended with a verdict and no output (silence, too short to
    measure, no normalizing pass compliant) is kept with the profile and mode it was judged
    under too (judgementOf): its entry is forgotten as well once the watch judges under
    another (judgeUnder), so that the take is judged again.

    Each input folder has its own record, in the user's state folder ($XDG_STATE_HOME, else
    ~/.local/state, then quorix/Sonorell/kept-inputs), named by a hash of the folder's path,
    which its first line holds too. Never in a shared folder: a record others may write could
    hide their files from the program, or block it. The state folder is opened as given and
    must belong to the program's user (or root) with no one else allowed to write it; each
    level below it is made (0700) and entered through the one above, never through a link,
    and must be the user's own that no one else may write. A level that fails is not used:
    that is told once (takeProblems), and the entries are kept in memory for the run. The
    records are reached only through the record folder's descriptor, held for the run (and
    opened again once that folder was removed). A record is believed only when it is a
    regular file of the program's user that no one else may write (mode bits and ACL), not a
    link, and no larger than maxRecordBytes; it is opened without blocking and looked at
    through its descriptor. One that fails is not read, never overwritten, and told once with
    its path and cause (takeProblems); the entries are then kept in memory for the run, as
    they are where the state folder cannot be made or written.

    The record holds, after its first line, one line per input kept: device, inode, size,
    modification and change time (nanoseconds) in decimal, then the path's bytes in
    hexadecimal (any name fits on a line), then, for an input judged without an output, the
    judgement's bytes in hexadecimal; a later line of the same path replaces the entry, and a
    line "forget" and the path's bytes in hexadecimal drops it. Each input kept or forgotten
    appends its lines, written and synced at once, so that keeping a take costs the same
    however many the record holds. The record is written whole, under a staging name
    (StagingFileName) made new beside it, synced and renamed into place, so that a reader never
    sees half of it, where it cannot be appended to (none yet; a line that cannot be read, a
    cut last line or entries of another folder, which are dropped so), where it is not the
    file this process last read or wrote, and once its lines pass twice its entries plus 256
    (compacted). It is read again only when its version changed.

    A record left in the watch output by an earlier release (oldRecordName) is read once, at
    the first start without a record of the folder's own, under the same checks, and its
    entries for the folder carried over (carryOverOldRecord).

    Thread: any. One lock in the process serialises the reads and writes of all records. */
class KeptInputs
{
public:
    static constexpr const char* oldRecordName = ".sonorell-kept-inputs";
    static constexpr juce::int64 maxRecordBytes = (juce::int64)64 << 20;

    /** One input and the version that was processed. */
    struct Entry
    {
        juce::String path;
        FileVersion version;
        juce::String judgedUnder; ///< judgementOf its job; empty for an input processed
    };

    /** The profile and mode a job judges under, as an opaque text: equal for two profiles
        of the same name and values in the same mode. Thread: any; profile as the caller
        holds it (a job's own copy, or the current one under the settings' lock). */
    static juce::String judgementOf (const ProcessingProfile* profile, bool normalize);

    /** The profile and mode the watch judges under now: the entries judged under another
        are forgotten by keepOnly. Until it is called, none is forgotten for that. Never
        waits on a record's read or write (a lock of its own). */
    static void judgeUnder (const juce::String& judgement);

    /** The folder of the records; none when the user has no state folder (neither an
        absolute $XDG_STATE_HOME nor $HOME). */
    static juce::File recordFolder();

    /** The record of that input folder; none without a record folder. */
    static juce::File recordFor (const juce::File& inputFolder);

    /** Makes or opens the record folder; tells once (takeProblems) when it cannot be made or
        a level of it is not the user's own, after which the records are kept in memory for
        the run. Call at a start. */
    static void checkRecordFolder();

    /** Adds the input with its version to the record of its folder (replacing an entry of
        the same path). @returns ok, or why the record could not be written (no state
        folder, the disk is full, a record not believed), naming the record file. The entry
        is kept in memory for the run all the same. */
    static juce::Result remember (const juce::File& input, const FileVersion& version, const juce::String& judgedUnder = {});

    /** The entries of the record of inputFolder. */
    static std::vector<Entry> read (const juce::File& inputFolder);

    /** Keeps only the entries for which keep returns true and that were not judged under
        another judgement than judgeUnder's, rewriting the record when any went. keep runs under the lock: it must not call this class. @returns ok, or why the
        record could not be written. */
    static juce::Result keepOnly (const juce::File& inputFolder, const std::function<bool (const Entry&)>& keep);

    /** Once per input folder and process: where the folder has no record of its own yet,
        carries over the entries for it of the record an earlier release left in
        outputFolder, and writes the folder's record (empty or not), so that the old one is
        not read again. */
    static void carryOverOldRecord (const juce::File& inputFolder, const juce::File& outputFolder);

    /** The problems with records found since the last call, each told once per record and
        cause in the process; the caller logs and tells them. */
    static juce::StringArray takeProblems();

    /** Forgets what this process holds in memory, as a new start would. For tests. */
    static void forgetForTests();
};
