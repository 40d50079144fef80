#include "engine/formats/riff/ContainerLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <new>

// Memory that runs out while a WAV reader is opened on the checked view of a file: JUCE's
// readers take the stream they are given, and one whose constructor throws deletes it with
// its base class before the exception leaves.

namespace container_layout_reader_test
{
// A WAV file in memory, one second of 16-bit stereo silence.
juce::MemoryBlock makeWav()
{
    juce::MemoryBlock wav;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (wav, false), 48000.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }
    return wav;
}

// The file's stream, counting how often it is deleted.
struct CountedStream : juce::MemoryInputStream
{
    CountedStream (const juce::MemoryBlock& bytes, int& deletionsToCount)
        : juce::MemoryInputStream (bytes, false)
        , deletions (deletionsToCount)
    {
    }

    ~CountedStream() override { ++deletions; }

    int& deletions;
};

// A reader whose constructor runs out of memory once it holds the stream.
struct ReaderThatRunsOutOfMemory : juce::AudioFormatReader
{
    explicit ReaderThatRunsOutOfMemory (juce::InputStream* stream)
        : juce::AudioFormatReader (stream, "WAV")
    {
        throw std::bad_alloc();
    }

    bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
};

struct OpeningCase
{
    const char* name;
    std::function<juce::AudioFormatReader*(juce::InputStream*)> open;
    bool deleteSourceIfOpeningFails;
};

class ContainerLayoutReader : public ::testing::TestWithParam<OpeningCase>
{
};

TEST_P (ContainerLayoutReader, MemoryThatRunsOutLeavesTheSourceAsAFailedOpeningDoes)
{
    const auto wav = makeWav();
    int deletions = 0;
    auto* source = new CountedStream (wav, deletions);

    EXPECT_THROW (ContainerLayout::openReader (source, GetParam().deleteSourceIfOpeningFails, ContainerLayout::Kind::wav, GetParam().open, [] (const juce::AudioFormatReader&)
                                               { return true; }),
                  std::bad_alloc);

    // Deleted once when it was given to be deleted; otherwise still the caller's, and whole.
    if (GetParam().deleteSourceIfOpeningFails)
    {
        EXPECT_EQ (deletions, 1);
        return;
    }

    EXPECT_EQ (deletions, 0);
    EXPECT_EQ (source->getTotalLength(), (juce::int64)wav.getSize());
    delete source;
    EXPECT_EQ (deletions, 1);
}

const OpeningCase openingCases[] = {
    {"ReaderConstructorThrows_SourceGiven", [] (juce::InputStream* stream) -> juce::AudioFormatReader*
     { return new ReaderThatRunsOutOfMemory (stream); },
     true},
    {"ReaderConstructorThrows_SourceLent", [] (juce::InputStream* stream) -> juce::AudioFormatReader*
     { return new ReaderThatRunsOutOfMemory (stream); },
     false},
    {"NoReaderMade_SourceGiven", [] (juce::InputStream*) -> juce::AudioFormatReader*
     { throw std::bad_alloc(); },
     true},
    {"NoReaderMade_SourceLent", [] (juce::InputStream*) -> juce::AudioFormatReader*
     { throw std::bad_alloc(); },
     false},
};

INSTANTIATE_TEST_SUITE_P (OutOfMemory, ContainerLayoutReader, ::testing::ValuesIn (openingCases),
                          [] (const ::testing::TestParamInfo<OpeningCase>& opening)
                          { return std::string (opening.param.name); });
} // namespace container_layout_reader_test
