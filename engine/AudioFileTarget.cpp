#include "AudioFileTarget.h"

namespace
{
constexpr int writeBufferBytes = 32768;
}

AudioFileTarget::AudioFileTarget (const juce::String& pathToUse, const StreamInfo& infoToUse)
    : path (pathToUse), format (std::make_unique<juce::WavAudioFormat>()), info (infoToUse)
{
}

AudioFileTarget::~AudioFileTarget()
{
    writer.reset();
}

std::unique_ptr<AudioFileTarget> makeWavFileTarget (const juce::String& path, const StreamInfo& info)
{
    return std::make_unique<AudioFileTarget> (path, info);
}

int AudioFileTarget::wavBitDepthFor (int requestedBits) noexcept
{
    if (requestedBits <= 0)
        return 16;

    for (auto bits : { 8, 16, 24 })
        if (requestedBits <= bits)
            return bits;

    return 32;
}

juce::AudioChannelSet AudioFileTarget::channelSetFor (int wavMask, int numChannels)
{
    const auto speakerBits = wavMask & ((1 << StreamInfo::numSpeakerBits) - 1);

    if (juce::BigInteger (speakerBits).countNumberOfSetBits() != numChannels)
        return juce::AudioChannelSet::canonicalChannelSet (numChannels);

    juce::AudioChannelSet set;
    for (int bit = 0; bit < StreamInfo::numSpeakerBits; ++bit)
        if ((speakerBits & (1 << bit)) != 0)
            set.addChannel (static_cast<juce::AudioChannelSet::ChannelType> (bit + 1)); // JUCE's types are WAVE bits + 1
    return set;
}

juce::Result AudioFileTarget::fail (const juce::String& reason) const
{
    return juce::Result::fail ("Cannot write \"" + path + "\": " + reason);
}

juce::Result AudioFileTarget::openWriter()
{
    writer.reset();
    stream = nullptr;

    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return fail ("no valid output path");

    const juce::File file (path);

    if (file.exists() && ! file.deleteFile())
        return fail ("the existing file cannot be replaced");

    if (info.sampleRate <= 0.0)
        return fail ("the stream has no sample rate");

    if (const auto created = file.create(); created.failed())
        return fail (created.getErrorMessage());

    auto output = file.createOutputStream (writeBufferBytes);
    if (output == nullptr || output->failedToOpen())
    {
        file.deleteFile();
        return fail ("the file cannot be opened for writing");
    }

    auto* rawStream = output.get();
    const int numChannels = info.getNumChannels();
    writer.reset (format->createWriterFor (rawStream,
                                           info.sampleRate,
                                           channelSetFor (info.wavMultiChannelMask, numChannels),
                                           wavBitDepthFor (info.bitsPerSample),
                                           info.metaData,
                                           0));

    if (writer == nullptr)
    {
        output.reset();
        file.deleteFile();
        return fail ("WAV cannot hold " + juce::String (numChannels) + " channels at "
                     + juce::String (info.sampleRate) + " Hz");
    }

    stream = output.release(); // the writer owns it now
    return juce::Result::ok();
}

juce::Result AudioFileTarget::write (const float* const* channels, int numFrames)
{
    if (writer == nullptr)
        return fail ("the file is not open");

    if (! writer->writeFromFloatArrays (channels, getNumChannels(), numFrames))
        return fail ("writing failed (disk full?)");

    return juce::Result::ok();
}

juce::Result AudioFileTarget::flush()
{
    if (writer == nullptr)
        return juce::Result::ok();

    const bool headerWritten = writer->flush();
    stream->flush();

    if (! headerWritten || stream->getStatus().failed())
        return fail ("writing failed (disk full?)");

    return juce::Result::ok();
}

juce::Result AudioFileTarget::closeWriter()
{
    auto result = flush();
    writer.reset();
    stream = nullptr;
    return result;
}
