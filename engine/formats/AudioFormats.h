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
