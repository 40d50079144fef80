#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** JUCE's WAV reader, given only what it can read safely.

    The file's chunk list is read first against the bytes it holds (ContainerLayout); JUCE's
    reader then parses a checked copy of the header and reads the audio from the file. A
    file without a format chunk, without audio data or in another encoding than PCM or
    float is refused, as is a stream JUCE's reader would loop on (see hasReadableFrames).
    Memory mapping is not offered: it would parse the file unchecked.

    Thread: any; each reader belongs to one thread at a time. */
class CheckedWavAudioFormat : public juce::WavAudioFormat
{
public:
    /** A reader on the checked view of the stream, or null when the file is refused. A
        reader owns the stream; a refusal deletes it when deleteStreamIfOpeningFails and
        otherwise leaves it to the caller. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** Always null: the file is read through createReaderFor. */
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File&) override { return nullptr; }
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* stream) override;

    /** Whether JUCE's WAV reader reads the stream it opened without looping: it copies whole
        frames through a 5760-byte buffer and loops forever on a larger frame, and its
        channel count comes from a signed 16-bit read, so a damaged count can wrap to
        billions. Everything else (12-bit, 10 channels ...) is left for the probe to refuse
        with its own codes. */
    static bool hasReadableFrames (const juce::AudioFormatReader& reader);
};
