#include "AudioFixtures.h"
#include "UniqueTemporaryFolder.h"

namespace fixtures
{
TempFolder::TempFolder()
{
    folder = createUniqueTemporaryFolder ("sonorell-test-");
}

TempFolder::~TempFolder()
{
    folder.setReadOnly (false, true);
    folder.deleteRecursively();
}

float testSample (int channel, juce::int64 frame, double sampleRate)
{
    const double frequency = 220.0 * (channel + 1);
    return (float)(0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * (double)frame / sampleRate));
}

juce::AudioBuffer<float> testSignal (int numChannels, int numFrames, double sampleRate)
{
    juce::AudioBuffer<float> buffer (numChannels, numFrames);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numFrames; ++i)
            buffer.setSample (ch, i, testSample (ch, i, sampleRate));
    return buffer;
}

bool writeWithJuce (juce::AudioFormat& format, const juce::File& file, double sampleRate,
                    const juce::AudioChannelSet& layout, int bitsPerSample, int numFrames, int oggQualityIndex)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, layout, bitsPerSample, {}, oggQualityIndex));
    if (writer == nullptr)
        return false;
    stream.release();

    const auto signal = testSignal (layout.size(), numFrames, sampleRate);
    return writer->writeFromAudioSampleBuffer (signal, 0, numFrames);
}

bool writeRawWav (const juce::File& file, const RawWav& wav)
{
    const int bytesPerSample = (wav.bitsPerSample + 7) / 8;
    const auto frames = wav.numFrames >= 0 ? wav.numFrames : (juce::int64)wav.samples.size() / wav.numChannels;
    const auto dataBytes = (juce::uint32) (frames * wav.numChannels * bytesPerSample);
    const bool extensible = wav.formatTag == 0xFFFE;
    const juce::uint32 fmtBytes = extensible ? 40 : 16;

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int)(4 + 8 + fmtBytes + 8 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt ((int)fmtBytes);
    out.writeShort ((short)wav.formatTag);
    out.writeShort ((short)wav.numChannels);
    out.writeInt (wav.sampleRate);
    out.writeInt (wav.sampleRate * wav.numChannels * bytesPerSample);
    out.writeShort ((short)(wav.numChannels * bytesPerSample));
    out.writeShort ((short)(extensible ? bytesPerSample * 8 : wav.bitsPerSample));

    if (extensible)
    {
        static const juce::uint8 pcmSubformat[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        out.writeShort (22);
        out.writeShort ((short)wav.bitsPerSample);
        out.writeInt ((int)wav.channelMask);
        out.write (pcmSubformat, 16);
    }

    out.write ("data", 4);
    out.writeInt ((int)dataBytes);

    for (auto sample : wav.samples)
        for (int b = 0; b < bytesPerSample; ++b)
            out.writeByte ((char)(((juce::uint32)sample >> (8 * (4 - bytesPerSample + b))) & 0xFF));

    return file.replaceWithData (out.getData(), out.getDataSize());
}

bool runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    if (!process.start (arguments, juce::ChildProcess::wantStdOut))
        return false;

    process.readAllProcessOutput(); // drains the pipe so the tool never blocks on it
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

bool encodeWithFfmpeg (const juce::File& target, int numChannels, int sampleRate, int numFrames,
                       const juce::StringArray& codecArguments)
{
    const auto source = target.getSiblingFile (target.getFileNameWithoutExtension() + "-source.wav");
    juce::WavAudioFormat wav;
    if (!writeWithJuce (wav, source, sampleRate, juce::AudioChannelSet::canonicalChannelSet (numChannels), 16, numFrames))
        return false;

    juce::StringArray arguments{"ffmpeg", "-v", "error", "-y", "-i", source.getFullPathName()};
    arguments.addArray (codecArguments);
    arguments.add (target.getFullPathName());
    const bool ok = runTool (arguments);
    source.deleteFile();
    return ok && target.existsAsFile();
}
} // namespace fixtures
