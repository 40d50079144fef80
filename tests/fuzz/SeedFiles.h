#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The small, valid files the damaged inputs are made from, written at test time. */
namespace fuzz
{
/** What a kind of input is fed through. */
enum class InputKind
{
    audio,            ///< the probe, then the chain's file source read to its end
    profile,          ///< the profile import
    settings,         ///< the settings file loaded into the settings tree
    state,            ///< a settings file holding a toolkit state tree, loaded into its modules
    floatAudio,       ///< float samples damaged (FloatSampleDamage): the file source, then a scan and a normalise
    pathNames,        ///< names that are not UTF-8 given as PATHs to the import (NameCases)
    folderNames,      ///< such names in a tree of folders imported as one folder
    watchFolderNames, ///< such names in the watch folder's input
    stalledCopies     ///< valid files copied into the watch folder's input in pieces with pauses (StalledCopies)
};

/** The key of the toolkit state tree in the ToolkitState files, also its master's name. */
constexpr const char* toolkitStateName = "Workspace";

/** One kind of input file: its name in reports, its extension and how it is read. */
struct InputFormat
{
    const char* name;
    const char* extension; ///< with the dot
    InputKind kind;
};

/** WAV, BWF, AIFF, FLAC, Ogg, MP3, profile, settings and toolkit state files, float WAV and
    AIFF-C files, names that are not UTF-8 in PATHs, folders and the watch folder, and copies
    into the watch folder that stall. */
const std::vector<InputFormat>& allInputFormats();

/** Writes a few valid files of the format into folder and returns their bytes (several
    layouts, rates and bit depths where the format has them; for the names, the WAV files
    copied under them). Empty when a writer or the ffmpeg tool failed. Settings files need XDG_CONFIG_HOME pointing into a temporary
    folder and a message manager on this thread. */
std::vector<juce::MemoryBlock> writeSeedFiles (const InputFormat& format, const juce::File& folder);

/** The XML text inside a profile file (the zero byte after it removed), or an empty
    block when the bytes are not a complete profile file. */
juce::MemoryBlock inflateProfile (const juce::MemoryBlock& fileBytes);

/** A profile file holding the text bytes (zlib stream of the text and a zero byte). */
juce::MemoryBlock deflateProfile (const juce::MemoryBlock& xmlText);

/** The key/value pairs of a compressed binary settings file; empty when the bytes are not
    one. */
juce::StringPairArray readSettingsValues (const juce::MemoryBlock& fileBytes);

/** A compressed binary settings file holding the pairs (JUCE's "CPRP" form), the value
    of replacedKey given as raw bytes (which need not be UTF-8). */
juce::MemoryBlock writeSettingsValues (const juce::StringPairArray& values, const juce::String& replacedKey,
                                       const juce::MemoryBlock& replacedValue);
} // namespace fuzz
