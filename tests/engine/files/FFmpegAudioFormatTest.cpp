#include "engine/files/FFmpegAudioFormat.h"
#include "engine/files/AudioFormats.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace
{
using fixtures::TempFolder;

std::unique_ptr<juce::AudioFormatReader> openWithFfmpeg (const juce::File& file)
{
    FFmpegAudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
}

TEST (FFmpegAudioFormat, TheProgramsManagerFindsItForMp3AndWma)
{
    auto manager = createAudioFormatManager();
    for (auto extension : {".mp3", ".MP3", ".wma"})
    {
        auto* format = manager->findFormatForFileExtension (extension);
        ASSERT_NE (format, nullptr) << extension;
        EXPECT_EQ (format->getFormatName(), "Windows Media");
        EXPECT_TRUE (format->isCompressed());
    }
    EXPECT_EQ (manager->findFormatForFileExtension (".wav")->getFormatName(), "WAV file");
}

TEST (FFmpegAudioFormat, Mp3DecodesGaplessAndCloseToTheSource)
{
    TempFolder temp;
    const auto file = temp.file ("tone.mp3");
    ASSERT_TRUE (fixtures::encodeWithFfmpeg (file, 1, 48000, 48000, {"-c:a", "libmp3lame", "-b:a", "256k"}));

    auto reader = openWithFfmpeg (file);
    ASSERT_NE (reader, nullptr);
    // The header announces whole frames of 1152; the true end, after LAME's recorded
    // delay and padding are removed, is found by reading: a read across it fails.
    EXPECT_GE (reader->lengthInSamples, 48000);
    EXPECT_LE (reader->lengthInSamples, 48000 + 2 * 1152);
    {
        juce::AudioBuffer<float> tail (1, 100);
        EXPECT_FALSE (reader->read (&tail, 0, 100, 47950, true, false));
    }
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_TRUE (reader->usesFloatingPointData);

    juce::AudioBuffer<float> decoded (1, 48000);
    ASSERT_TRUE (reader->read (&decoded, 0, 48000, 0, true, false));
    double errorEnergy = 0.0, signalEnergy = 0.0;
    for (int i = 1000; i < 47000; ++i)
    {
        const double expected = fixtures::testSample (0, i, 48000.0);
        errorEnergy += std::pow (decoded.getSample (0, i) - expected, 2.0);
        signalEnergy += expected * expected;
    }
    // A time shift of even one sample would leave about -27 dB; 256 kb/s keeps far below -40 dB.
    EXPECT_LT (10.0 * std::log10 (errorEnergy / signalEnergy), -40.0);
}

TEST (FFmpegAudioFormat, ReadingBackwardsGivesTheSameSamples)
{
    TempFolder temp;
    const auto file = temp.file ("tone.wma");
    ASSERT_TRUE (fixtures::encodeWithFfmpeg (file, 2, 44100, 30000, {"-c:a", "wmav2"}));
    auto reader = openWithFfmpeg (file);
    ASSERT_NE (reader, nullptr);

    juce::AudioBuffer<float> forward (2, 1000), again (2, 1000);
    ASSERT_TRUE (reader->read (&forward, 0, 1000, 20000, true, true));
    ASSERT_TRUE (reader->read (&again, 0, 1000, 100, true, true)); // rewind
    ASSERT_TRUE (reader->read (&again, 0, 1000, 20000, true, true));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (forward.getSample (ch, i), again.getSample (ch, i));
}

TEST (FFmpegAudioFormat, CorruptAndTruncatedFilesNeverCrash)
{
    TempFolder temp;
    const auto file = temp.file ("tone.mp3");
    ASSERT_TRUE (fixtures::encodeWithFfmpeg (file, 2, 44100, 44100, {"-c:a", "libmp3lame"}));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    // Truncated: the header still announces the whole length, but reading stops where
    // the file does, after what is left has decoded.
    const auto cut = temp.file ("cut.mp3");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    auto reader = openWithFfmpeg (cut);
    ASSERT_NE (reader, nullptr);
    {
        juce::AudioBuffer<float> buffer (2, (int)reader->lengthInSamples);
        EXPECT_TRUE (reader->read (&buffer, 0, 10000, 0, true, true));
        EXPECT_FALSE (reader->read (&buffer, 0, 30000, 0, true, true));
    }

    // Damaged: bytes overwritten in the middle. Opening may refuse or decode a shorter
    // stream; either way every read of the announced range returns and stays finite.
    juce::Random random (1234);
    auto* data = static_cast<char*> (bytes.getData());
    for (size_t i = bytes.getSize() / 3; i < bytes.getSize() / 3 + 2000; ++i)
        data[i] = (char)random.nextInt (256);
    const auto damaged = temp.file ("damaged.mp3");
    ASSERT_TRUE (damaged.replaceWithData (bytes.getData(), bytes.getSize()));
    if (auto damagedReader = openWithFfmpeg (damaged))
    {
        juce::AudioBuffer<float> buffer (2, (int)damagedReader->lengthInSamples);
        damagedReader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    }

    EXPECT_EQ (openWithFfmpeg (temp.file ("absent.mp3")), nullptr);
}
} // namespace
