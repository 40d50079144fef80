#pragma once

#include "engine/fs/FolderWalk.h"
#include "engine/io/FileProbeResult.h"

#include <vector>

/** Whether a probe copies the tags of a file decoded through FFmpeg (MP3, WMA, Ogg Vorbis)
    into its description. */
enum class CompressedTags
{
    copied,
    leftOut ///< the description's metadata holds none of them (the caller knows them)
};

/** Probes an audio file: finds the format by the file's extension, opens a reader and
    describes the stream.

    - No format for the extension: code 3, fileText = the full path.
    - Not a regular file (a FIFO, device or socket, which are never opened: a FIFO would
      block): code 3, fileText = the file name, detail "not a regular file".
    - The file cannot be opened (missing, no permission): code 3, fileText = the file name,
      detail the system's reason ("Permission denied").
    - The system refuses it (FailedStep::isRefusalOfTheSystem: no descriptor left, a share's
      connection gone), at the first open or at one more open where a refusal of code 3
      is made: code 3, fileText = the file name, detail the system's reason, and
      systemError its error number; the file is not to blame.
    - The format cannot open the file (corrupt header): code 3,
      fileText = the file name; a WAV or AIFF file without audio data, or with none in
      whole frames, gets the detail "the file holds no audio data".
    - WAV whose bits per sample are not a multiple of 8, or 64 and more: code 5,
      fileText = "<name> <bits>Bit".
    - WAV with more than 8 channels, or any file with more than 16 channels (a channel mask
      cannot describe them): code 6, fileText = "<name> <channels>".
    - A compressed file whose first block cannot be decoded: code 3, fileText = the name.

    On success the description holds the rate, the length in frames, the bits per sample,
    maxBlockSize 4096, the format name (the extension without dots, upper case: "WAV",
    "BWF", "FLAC" ...), the reader's metadata and the WAVE channel mask: the reader's
    "ChannelMask" when its bits 0..15 count the reader's channels and no higher bit is set,
    else the lowest n bits for n channels.

    WAV and AIFF files are read through their checked chunk list (ContainerLayout): their
    length is that of the whole frames the file holds, their metadata what the file really
    holds. Only headers are read, so a probe costs the same for any length of file. The length of
    a compressed file (FLAC, Ogg Vorbis, MP3, WMA) is the one its headers announce (exact
    for a file shorter than the first block, whose end the probe decodes); the reader of
    every one of them (through FFmpeg, see CompressedAudioFormatReader) reads on until
    decoding ends, so whoever decodes the whole file finds its true length, more or fewer
    frames than announced. Its first block must decode to at least one frame, else:
    code 3, fileText = the name.

    Also records the file's folder in the root-folder setting.
    Thread: any (the import task's thread, the message thread). Allocates and reads the
    file. */
FileProbeResult probeAudioFile (const juce::File& file, CompressedTags tags = CompressedTags::copied);

/** Whether a stream's channel layout is one the program handles. Streams that are not
    split-mono always are; a split-mono stream is when its mask, with the LFE bit cleared,
    is one of the supported multichannel layouts (mono centre, stereo, 3.0, 5.0, 7.0 ...).
    Thread: any. */
bool isSupportedChannelLayout (const StreamInfo& info);

/** Whether a text read from a file (a tag, a metadata chunk), up to its first zero byte or
    numBytes, is UTF-8 that JUCE's strings hold safely: every sequence complete and in its
    shortest form. JUCE's own check passes an overlong one ("C0 80" for a zero), which JUCE
    counts by the code points it decodes to while keeping its bytes: such text would be
    shown and written back as other text (and overran the buffer of JUCE's own string before
    the build patched it). Thread: any. */
bool isUtf8Text (const char* text, size_t numBytes);

/** Whether the path names a regular file (following links): not a folder, FIFO, device
    or socket. A link directly in a held folder (FolderHandles) is not followed and counts as
    one: opening it judges it. Thread: any. Asks the file system; opens nothing. */
bool isRegularFile (const juce::File& file);

/** Expands dropped or chosen paths into files: each path resolved from "/" by the rule for
    links (FolderResolver), a folder giving its files as FolderWalk walks it (every non-hidden
    file in it and its non-hidden subfolders, in natural name order); each folder is walked
    once, however many links or given paths lead to it; the given paths keep their order; a
    hidden file given alone or a missing path is skipped; any other file is kept. A path or a
    name in a folder whose bytes are not UTF-8 is not taken: its refusal
    (FileProbeError::forNameNotUtf8) is appended to refused when given, and the expansion
    goes on; so is a path the rule for links refuses (FileProbeError::forRefusedPath). The
    folders found stay known (FolderHandles) while walk lives: pass the walk that lives
    through the import, or one of the call's own is used. Thread: any. Reads the file system. */
juce::Array<juce::File> expandFilesAndFolders (const juce::Array<juce::File>& files,
                                               std::vector<FileProbeError>* refused = nullptr, FolderWalk* walk = nullptr);

/** expandFilesAndFolders of the paths made into files; a path whose bytes are not UTF-8 is
    refused before a juce::File is made of it. Thread: any. */
juce::Array<juce::File> expandFilePaths (const juce::StringArray& paths, std::vector<FileProbeError>* refused = nullptr, FolderWalk* walk = nullptr);
