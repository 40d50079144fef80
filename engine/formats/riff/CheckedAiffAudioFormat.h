#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** JUCE's AIFF reader, given only what it can read safely.

    The file's chunk list is read first against the bytes it holds (ContainerLayout); JUCE's
    reader then parses a checked copy of the header and reads the audio from the file. A
    file without a COMM chunk or without audio data is refused, as is a stream JUCE's reader
    cannot read: it decodes only 8, 16, 24 and 32-bit samples, and its read loop copies
    whole frames through a 5760-byte buffer, so a frame larger than that (30,000 bits per
    sample, thousands of channels) makes it loop forever and one of fewer than 8 bits
    divides by zero. Memory mapping is not offered: it would parse the file unchecked.

    Thread: any; each reader belongs to one thread at a time. */
class CheckedAiffAudioFormat : public juce::AiffAudioFormat
{
public:
    /** A reader on the checked view of the stream, or null when the file is refused. A
        reader owns the stream; a refusal deletes it when deleteStreamIfOpeningFails and
        otherwise leaves it to the caller. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** Always null: the file is read through createReaderFor. */
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File&) override { return nullptr; }
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* stream) override;

    /** Whether JUCE's AIFF reader reads the stream it opened (see the class comment). */
    static bool isReadable (const juce::AudioFormatReader& reader);
};
