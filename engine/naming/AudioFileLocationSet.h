#pragma once

#include "engine/fs/FailedStep.h"
#include "engine/fs/FilePlacement.h"
#include "engine/fs/NewFile.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

class HeldFolders;

/** The files of one job: input, output, the temporary files a normalise run writes and,
    for a group of split-mono files, the channel suffixes that turn one stored path into
    one path per channel.

    A group stores its input with "~" in place of the suffix ("/x/take~.wav" with "_L",
    "_R" stands for "/x/take_L.wav" and "/x/take_R.wav"); its output path is the common
    part of the per-channel outputs. n, the number of files the set stands for, is the
    number of suffixes, or 1 without any.

    Temporary files belong to the set that created them: only that set (or the set it
    was moved into) deletes them when destroyed. A copy names the same files but never
    deletes them, so a copy made for display or storage cannot pull a job's data away.

    Outputs are never written in place: a finished temporary file is moved onto its output
    path, and where the output folder is on another file system, and for a copy of an input,
    the file is copied under a hidden sibling name ending in ".sonoTemp" and renamed onto
    the output path only when complete; so the output path holds either a complete file or
    what it held before. Each file is put on the disk (fsync) before it is renamed into place.
    Temporary and hidden names name the process that made them (StagingFileName), so that
    a later start removes those of a run that died (StagingFileSweeper). Every failure to
    place a file names its cause in the system's words (FileTransfer).

    Thread: a set belongs to its job; the worker holding the job calls the commit and
    copy operations, everything else runs on the message thread. No lock is taken.
*/
class AudioFileLocationSet
{
public:
    /** Ending of temporary files and of outputs being written. */
    static constexpr const char* temporaryFileEnding = "sonoTemp";

    AudioFileLocationSet (const juce::String& inputPath = {}, const juce::String& outputPath = {});

    /** Copies every field; the copy owns no temporary file. */
    AudioFileLocationSet (const AudioFileLocationSet& other);
    AudioFileLocationSet& operator= (const AudioFileLocationSet& other);

    /** Moves every field, ownership of the temporary files included. */
    AudioFileLocationSet (AudioFileLocationSet&& other) noexcept;
    AudioFileLocationSet& operator= (AudioFileLocationSet&& other) noexcept;

    /** Deletes the temporary files this set owns (results ignored). */
    ~AudioFileLocationSet();

    //==============================================================================
    void setInputFile (const juce::String& path) { inputFile = path; }
    void setOutputFile (const juce::String& path) { outputFile = path; }
    const juce::String& getOutputFile() const noexcept { return outputFile; }

    /** Parent folders of the stored paths. */
    juce::File getInputFolder() const;
    juce::File getOutputFolder() const;

    /** The stored input path when asStored is true; otherwise the name the user sees and
        the naming uses: the path without the "~" at the end of its base name. */
    juce::String getInputFileName (bool asStored) const;

    /** The extension of the input's display name, such as ".flac" (empty when none).
        A verbatim copy of the input keeps this extension. */
    juce::String getInputExtension() const;

    //==============================================================================
    /** Appends a channel suffix (no duplicate test) and replaces the suffix at the end
        of the input and output paths by "~" (paths already holding "~" stay). */
    void addDiscriminator (const juce::String& suffix);

    /** The i-th suffix; empty when out of range. */
    juce::String getDiscriminator (int index) const { return discriminators[index]; }
    int getNumDiscriminators() const noexcept { return discriminators.size(); }
    bool isGroup() const noexcept { return !discriminators.isEmpty(); }

    /** Returns the suffixes and removes them from the set. */
    juce::StringArray takeDiscriminators();

    /** n: the number of suffixes, or 1 without any. */
    int getNumFiles() const noexcept { return juce::jmax (1, discriminators.size()); }

    /** The n input paths (the stored path alone for a single file). */
    juce::StringArray getInputFiles() const;

    /** The n output paths (the stored path alone for a single file). */
    juce::StringArray getOutputFiles() const;

    /** The n paths a verbatim copy of the inputs goes to: the output paths with the
        input's own extension, so a FLAC input is never copied under a ".wav" name. */
    juce::StringArray getCopyOutputFiles() const;

    /** Whether the file's full path equals one of the input paths (case-sensitive). */
    bool containsInputFile (const juce::File& file) const;

    /** Whether two paths name the same file, also when one is reached through "..", "."
        or a symbolic link (resolved as far as the path exists). Reads the file system.
        Thread: any. */
    static bool isSameFile (const juce::File& a, const juce::File& b);

    //==============================================================================
    /** Makes a new list of temporary files in the system's temporary folder, one per file
        (StagingFileName's pass-file names, ending "sonoTemp"), each made new and empty
        (NewFile: a name anything has already is passed over), and returns it. Called once per
        run: the files of an earlier list that the set still owns are removed first, and no
        name of an earlier run is used again. The set owns the paths it adds. With openFiles,
        the files are handed over open, a descriptor a file (-1 where none could be made), for
        the caller to close, so that no pass need open one by its name. */
    juce::StringArray createTemporaryFiles (std::vector<int>* openFiles = nullptr);

    const juce::StringArray& getTemporaryFiles() const noexcept { return temporaryFiles; }

    /** Whether a file is an input of another job, which no output may ever be written over.
        Asked for each output path and, where it differs, for the path it resolves to
        (".." and links followed). */
    using IsOtherInput = FilePlacement::IsOtherInput;

    /** Moves temporary file i onto output path i for every i (creating the output folder),
        each put on the disk first; where the output folder is on another file system than
        the temporary file (the rename fails with EXDEV), or is set-gid or has a default ACL
        (a shared folder, whose group and ACL only a file made there gets), the file is
        copied beside the output and renamed, and the temporary file deleted once it is in
        place.
        Without replaceExisting nothing at an output path is ever replaced (the file is
        moved into place with the kernel's rename that keeps an existing target): when a
        name is taken, the outputs this call placed are taken back (a moved one to its
        temporary name), every temporary file stays, a failure is returned and nameTaken
        (when given) set, so that the caller can try other names. With replaceExisting only
        a regular file is replaced (a link or a folder at the name counts as taken), and a
        file this batch placed is not replaced either (PlacedFiles: on a disk that ignores
        case another output's name may be its name): the same happens, nameTaken set. An
        output path that isOtherInput names counts as taken in either mode: nothing is
        written.
        @returns ok, or a failure naming its cause (the system's words for an error of the
                 file system, such as "No space left on device"), leaving the output path as
                 it was, when a temporary or output path is missing, an output path is one
                 of the inputs (nothing is written then) or another job's, a temporary file
                 does not exist, or the folder or file cannot be written. Stops at the first
                 failure; outputs committed before it stay (unless a name was taken). */
    juce::Result commitOutputFiles (bool replaceExisting = true, bool* nameTaken = nullptr, const IsOtherInput& isOtherInput = {});

    /** Writes the copy of an input into a new file (the hidden file that is then renamed
        onto the output path), filling in failure, where it knows them, the step that failed
        and its error number. @returns ok, or why the whole copy was not written. */
    using CopyWriter = FilePlacement::CopyWriter;

    /** Copies each input file onto its copy-output path (see getCopyOutputFiles) and makes
        that the stored output path, with the same guarantees and failures as
        commitOutputFiles(); the inputs are never touched. An input is copied byte for byte
        (FileTransfer::copy), or written by writeCopy when one is given; every copy is put
        on the disk before it is renamed into place. */
    juce::Result copyInputsToOutputs (bool replaceExisting = true, bool* nameTaken = nullptr, const CopyWriter& writeCopy = {},
                                      const IsOtherInput& isOtherInput = {});

    /** The step that made the last commitOutputFiles or copyInputsToOutputs of this set
        fail: what it did (make the folder, copy, sync, move), on which output and with which
        error number, and whether the disk refuses the output's name; none after a success
        or a failure before any file was touched (a refused or taken name). */
    const FailedStep& getPlacementFailure() const noexcept { return placementFailure; }

    /** From now on the folders the placements of this set (and of its copies made after)
        put files in are held open in held, with the files placed (HeldFolders), and a set
        whose later name was taken takes the ones it placed back through them. Null holds
        nothing. */
    void holdFoldersIn (std::shared_ptr<HeldFolders> held) { heldFolders = std::move (held); }

    /** Deletes the temporary files this set owns from the disk, at once, and gives up their
        names: the next run makes new ones. A job that ends without committing them calls it:
        a pass file can be as large as its output. */
    void removeTemporaryFiles();

    /** Gives up the temporary files without deleting them: they were moved into place (by
        a commit on a copy of this set), and what is at their names now is not this set's. */
    void releaseTemporaryFiles();

    /** Makes a new hidden sibling of target (StagingFileName's name for a copy being written
        beside it, NewFile: a name anything has already is passed over): for a file written
        whole before it is moved onto target, as the outputs are. @returns the file and its
        descriptor, the caller's to close, or the error number of the failed creation.
        folderDescriptor, when not -1, is target's folder opened (ConfiguredFolders::
        openFolder): the file is made through it. Thread: any. */
    static NewFile::Created createStagingFileFor (const juce::File& target, int folderDescriptor = -1);

    /** Removes a staging file whose placement failed; one that cannot be removed now (its
        folder's disk or share went away: any failure but ENOENT, which alone says it is gone)
        stays recorded and is removed by removeStagingLeftovers. folderDescriptor, when not
        -1, is its folder opened. Thread: any. */
    static void removeStagingFile (const juce::File& staging, int folderDescriptor = -1);

    /** Removes the staging files of this process that removeStagingFile could not remove,
        where it can now. Every placement calls it first, so that a retry leaves nothing of
        the try that failed before it, and the Core once more when it ends, so that a run
        leaves none it can still remove. Nothing (no file-system call) when there are none.
        Thread: any. */
    static void removeStagingLeftovers();

    /** Deletes every input file that mayDelete allows (asked of each right before it is
        deleted; null allows every one); the others are left as they are.
        @returns true when none of the inputs allowed exists afterwards. */
    bool deleteInputFiles (const std::function<bool (const juce::File& input)>& mayDelete = nullptr) const;

    /** Shows the output folder in the desktop's file manager through openFolder, which the
        application hands in (the engine starts no programs of its own; the toolkit's
        SystemDesktopOpener::openFolder starts xdg-open without a shell).
        @returns false when the output folder does not exist (openFolder is then not
                 called) or openFolder returns false. Thread: the caller's. */
    bool revealOutputFolder (const std::function<bool (const juce::File&)>& openFolder) const;

    //==============================================================================
    /** Writes "inputFile", "outputFile" and "discriminators" (joined with ";") into the
        element its owner created; temporary files are not stored. */
    void toXml (juce::XmlElement& element) const;

    /** Reads a set written by toXml. Missing attributes give empty texts; a path that is
        not absolute reads as empty. Never fails. */
    static AudioFileLocationSet fromXml (const juce::XmlElement& element);

    /** Whether the paths and suffixes the element stores (as toXml writes them) are UTF-8 by
        their bytes (PathBytes::isUtf8). A stored text may name any code point by a character
        reference ("&#55296;"), and a path that is not UTF-8 would be used as another path:
        check this before fromXml. */
    static bool storesUtf8Paths (const juce::XmlElement& element);

    //==============================================================================
    /** One path per suffix: the path's base name without trailing "~", followed by the
        suffix, in the path's folder with its extension. */
    juce::StringArray expandWithDiscriminators (const juce::String& path) const;

    /** The path with the trailing "~" of its base name removed. */
    static juce::String getDisplayFile (const juce::String& path);

    /** Replaces the first suffix found at the end of the path's base name by "~", unless
        the base name already ends with "~". */
    void collapseDiscriminator (juce::String& path) const;

private:
    void deleteOwnedTemporaryFiles();
    void keepOwnershipOf (const juce::StringArray& pathsStillNamed);

    juce::String inputFile;
    juce::StringArray temporaryFiles;
    juce::String outputFile;
    juce::StringArray discriminators;

    // The temporary paths this set created and must delete.
    juce::StringArray ownedTemporaryFiles;

    FailedStep placementFailure;
    std::shared_ptr<HeldFolders> heldFolders; // shared by the copies of a job's set

    JUCE_LEAK_DETECTOR (AudioFileLocationSet)
};
