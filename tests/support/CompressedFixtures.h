#pragma once

// Compressed audio files made by the ffmpeg tool at test time, and ffmpeg's own decode of
// them: the reference for how many frames a compressed file holds and where it starts.
// Header only, so that the tests of every folder can use it.

#include <juce_audio_formats/juce_audio_formats.h>

#include <ostream>
#include <vector>

namespace compressed_fixtures
{
/** One way of encoding: what the case is called, the file extension and ffmpeg's codec
    arguments. */
struct Encoding
{
    const char* name;
    const char* extension;
    juce::StringArray codecArguments;
};

/** Names the case in test output. */
inline void PrintTo (const Encoding& encoding, std::ostream* os)
{
    *os << encoding.name;
}

/** Every compressed format the program reads, with the MP3 variants whose headers announce
    more frames than decode (a LAME/Xing header counts the encoder's delay and padding) or
    fewer (without a Xing header a VBR file's length is estimated from its first bit rate). */
inline const std::vector<Encoding>& allEncodings()
{
    static const std::vector<Encoding> encodings{
        {"mp3_cbr", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"mp3_vbr", ".mp3", {"-c:a", "libmp3lame", "-q:a", "4"}},
        {"mp3_cbr_no_xing", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}},
        {"mp3_vbr_no_xing", ".mp3", {"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0"}},
        {"wma", ".wma", {"-c:a", "wmav2"}},
        {"ogg_vorbis", ".ogg", {"-c:a", "libvorbis"}},
        {"flac", ".flac", {"-c:a", "flac"}},
    };
    return encodings;
}

/** Runs the ffmpeg tool with the arguments (no shell), at most 60 s.
    @returns true when it exited with 0. */
inline bool runFfmpeg (const juce::StringArray& arguments)
{
    juce::StringArray command{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    command.addArray (arguments);

    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdOut))
        return false;

    process.readAllProcessOutput(); // drains the pipe so that the tool never blocks on it
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

/** A loud stereo signal at 44.1 kHz: a tone on each channel with seeded noise on top, so
    that a shift of even one sample changes the samples far beyond a decoder's rounding,
    and so loud (about -10 LUFS) that normalising writes a new file. */
inline juce::AudioBuffer<float> loudToneAndNoise (int numFrames)
{
    constexpr double rate = 44100.0;
    juce::Random random (4711);
    juce::AudioBuffer<float> signal (2, numFrames);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numFrames; ++i)
            signal.setSample (ch, i, 0.4f * (float)std::sin (juce::MathConstants<double>::twoPi * (440.0 + 220.0 * ch) * i / rate) + 0.2f * (random.nextFloat() - 0.5f));

    return signal;
}

/** Writes loudToneAndNoise (seconds long, 16-bit WAV) and encodes it into target.
    @returns false when a step fails. */
inline bool encode (const juce::File& target, const Encoding& encoding, double seconds)
{
    const auto source = target.getSiblingFile (target.getFileNameWithoutExtension() + "-source.wav");
    const auto signal = loudToneAndNoise ((int)(seconds * 44100.0));

    {
        source.deleteFile();
        auto stream = source.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream != nullptr ? wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0) : nullptr);

        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now
        if (!writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()))
            return false;
    }

    juce::StringArray arguments{"-i", source.getFullPathName()};
    arguments.addArray (encoding.codecArguments);
    arguments.add (target.getFullPathName());
    const bool ok = runFfmpeg (arguments);
    source.deleteFile();
    return ok && target.existsAsFile();
}

/** What `ffmpeg -i file -f f32le` decodes, one buffer channel per channel; no channels
    when the tool fails. Its frame count is the byte count / (4 x channels). */
inline juce::AudioBuffer<float> decodeWithFfmpeg (const juce::File& file, int numChannels)
{
    const auto raw = file.getSiblingFile (file.getFileNameWithoutExtension() + "-decoded.f32");
    juce::MemoryBlock bytes;

    if (!runFfmpeg ({"-i", file.getFullPathName(), "-f", "f32le", raw.getFullPathName()}) || !raw.loadFileAsData (bytes))
        return {};

    raw.deleteFile();
    const auto numFrames = (int)(bytes.getSize() / (sizeof (float) * (size_t)numChannels));
    juce::AudioBuffer<float> decoded (numChannels, numFrames);
    const auto* interleaved = static_cast<const float*> (bytes.getData());

    for (int i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            decoded.setSample (ch, i, interleaved[(size_t)i * (size_t)numChannels + (size_t)ch]);

    return decoded;
}
} // namespace compressed_fixtures
