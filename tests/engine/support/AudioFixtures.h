#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** Helpers that make audio fixtures at test time. Every file goes into a TempFolder, which
    deletes itself with everything in it. Signals are deterministic (no random source). */
namespace fixtures
{
/** A fresh folder under the system's temporary folder, deleted (recursively) on
    destruction. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File& getFolder() const noexcept { return folder; }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** Sample n of channel ch of the test signal: a sine per channel (frequency rising with the
    channel) at amplitude 0.5, so every channel differs and none clips. */
float testSample (int channel, juce::int64 frame, double sampleRate);

/** A buffer holding testSample for numChannels x numFrames. */
juce::AudioBuffer<float> testSignal (int numChannels, int numFrames, double sampleRate);

/** Writes the test signal with a JUCE writer of the given format (WAV, AIFF, FLAC, Ogg),
    channel layout and bit depth (WAV 32 = float). @returns false when JUCE refuses. */
bool writeWithJuce (juce::AudioFormat& format, const juce::File& file, double sampleRate,
                    const juce::AudioChannelSet& layout, int bitsPerSample, int numFrames,
                    int oggQualityIndex = 0);

/** A WAV file written byte by byte, so that it can hold what JUCE's writer never writes:
    any bit depth (samples stored in whole bytes, left-justified), any channel count,
    WAVE_FORMAT_EXTENSIBLE with any mask. */
struct RawWav
{
    int formatTag = 1; ///< 1 PCM, 3 float, 0xFFFE extensible (PCM subformat)
    int numChannels = 2;
    int sampleRate = 48000;
    int bitsPerSample = 16;           ///< valid bits; stored in (bits + 7) / 8 bytes
    juce::uint32 channelMask = 0;     ///< written for formatTag 0xFFFE
    std::vector<juce::int32> samples; ///< interleaved, left-justified 32-bit values
    juce::int64 numFrames = -1;       ///< frames announced in the header; -1: samples.size() / channels
};

/** Writes the raw WAV. @returns false when the file cannot be written. */
bool writeRawWav (const juce::File& file, const RawWav& wav);

/** Runs a command-line tool (ffmpeg, sox) with an argument list, no shell. Waits for it
    (at most 60 s). @returns true when it exited with 0. */
bool runTool (const juce::StringArray& arguments);

/** Encodes the test signal with the ffmpeg tool: writes a 16-bit WAV first, then converts
    it with the given codec arguments (e.g. {"-c:a", "libmp3lame"}) to the target file. */
bool encodeWithFfmpeg (const juce::File& target, int numChannels, int sampleRate, int numFrames,
                       const juce::StringArray& codecArguments);
} // namespace fixtures
