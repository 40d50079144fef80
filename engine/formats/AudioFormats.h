#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** The audio files the program reads, by their extensions, as file patterns (any case): the
    import's test of a file and the file chooser's list both read this one list, which names
    what createAudioFormatManager's formats open. */
constexpr const char* audioFilePatterns = "*.wav,*.bwf,*.mp3,*.aiff,*.aif,*.flac,*.ogg,*.wma";

/** Builds the program's audio-format manager: JUCE's WAV/BWF, AIFF and FLAC formats (WAV is
    the default) plus CompressedAudioFormat for Ogg Vorbis (".ogg") and for ".mp3" and ".wma".
    Every place that opens audio files uses this one function, so they all accept the same
    files.
    Thread: any; the manager returned belongs to the caller. Allocates. */
std::unique_ptr<juce::AudioFormatManager> createAudioFormatManager();

/** Whether a file of this name is of a format whose header states the exact number of
    frames its whole read decodes (FLAC's stream information); announcedExactFrames reads
    that number. The other formats' lengths are estimates, or are checked as they are read.
    Thread: any. */
bool announcesExactLength (const juce::File& file);

/** The number of frames the header of a file of a format that announcesExactLength states,
    read without decoding audio; 0 where it states none (an encoder that did not know the
    length) or the file cannot be read as that format. Give only a regular file (a
    descriptor's name in /proc): opening a FIFO blocks.
    Thread: any. */
juce::int64 announcedExactFrames (const juce::File& file);
