#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/AudioFormats.h"
#include "engine/io/FileProbe.h"
#include "support/CompressedFixtures.h"
#include "support/OggPages.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace
{
using fixtures::TempFolder;

std::unique_ptr<juce::AudioFormatReader> openWithFfmpeg (const juce::File& file)
{
    CompressedAudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
}

TEST (CompressedAudioFormat, TheProgramsManagerFindsItForMp3AndWma)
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

TEST (CompressedAudioFormat, Mp3DecodesGaplessAndCloseToTheSource)
{
    TempFolder temp;
    const auto file = temp.file ("tone.mp3");
    ASSERT_TRUE (fixtures::encodeWithFfmpeg (file, 1, 48000, 48000, {"-c:a", "libmp3lame", "-b:a", "256k"}));

    auto reader = openWithFfmpeg (file);
    ASSERT_NE (reader, nullptr);
    // The header announces whole frames of 1152; the true end, after LAME's recorded
    // delay and padding are removed, is found by reading: a read across it delivers the
    // frames up to there, clears the rest, and the length becomes the source's exactly.
    EXPECT_GE (reader->lengthInSamples, 48000);
    EXPECT_LE (reader->lengthInSamples, 48000 + 2 * 1152);
    {
        juce::AudioBuffer<float> tail (1, 100);
        EXPECT_TRUE (reader->read (&tail, 0, 100, 47950, true, false));
        EXPECT_EQ (reader->lengthInSamples, 48000);
        EXPECT_GT (tail.getMagnitude (0, 50), 0.1f);
        EXPECT_EQ (tail.getMagnitude (50, 50), 0.0f);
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

TEST (CompressedAudioFormat, ReadingBackwardsGivesTheSameSamples)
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

TEST (CompressedAudioFormat, CorruptAndTruncatedFilesNeverCrash)
{
    TempFolder temp;
    const auto file = temp.file ("tone.mp3");
    ASSERT_TRUE (fixtures::encodeWithFfmpeg (file, 2, 44100, 44100, {"-c:a", "libmp3lame"}));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    // Truncated: the header still announces the whole length, but reading ends where
    // the file does, after what is left has decoded, and the length becomes that.
    const auto cut = temp.file ("cut.mp3");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    auto reader = openWithFfmpeg (cut);
    ASSERT_NE (reader, nullptr);
    {
        juce::AudioBuffer<float> buffer (2, (int)reader->lengthInSamples);
        EXPECT_TRUE (reader->read (&buffer, 0, 10000, 0, true, true));
        EXPECT_TRUE (reader->read (&buffer, 0, 30000, 0, true, true));
        EXPECT_GT (reader->lengthInSamples, 10000);
        EXPECT_LT (reader->lengthInSamples, 30000);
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

/** Reads in blocks of 4096 frames until decoding ends (the reader's length is then the
    frames decoded), into everything. @returns the frames read before the first failed read. */
juce::int64 readToTheEnd (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& everything)
{
    constexpr int blockFrames = 4096;
    const auto& decoding = dynamic_cast<const CompressedAudioFormatReader&> (reader);
    juce::AudioBuffer<float> block ((int)reader.numChannels, blockFrames);
    everything.setSize ((int)reader.numChannels, 0);
    juce::int64 position = 0;

    while (!decoding.hasFoundEnd() || position < reader.lengthInSamples)
    {
        if (!reader.read (&block, 0, blockFrames, position, true, true))
            break;

        // The read that reaches the end holds fewer frames.
        const auto count = decoding.hasFoundEnd() ? (int)juce::jlimit ((juce::int64)0, (juce::int64)blockFrames, reader.lengthInSamples - position)
                                                  : blockFrames;
        everything.setSize (everything.getNumChannels(), (int)position + count, true);
        for (int ch = 0; ch < everything.getNumChannels(); ++ch)
            everything.copyFrom (ch, (int)position, block, ch, 0, count);
        position += count;
    }

    return position;
}

/** An MP3 without a Xing header or tags, so that files of it can be joined byte by byte
    into one stream whose frames change in the middle. */
juce::MemoryBlock rawMp3 (const TempFolder& temp, const juce::String& name, int numChannels, int sampleRate, double seconds)
{
    const auto file = temp.file (name + ".mp3");
    juce::MemoryBlock bytes;
    if (fixtures::encodeWithFfmpeg (file, numChannels, sampleRate, (int)(sampleRate * seconds),
                                    {"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"}))
        file.loadFileAsData (bytes);
    return bytes;
}

/** The frames that really decode. The reader announces only the header's estimate (these
    files have no Xing frame): the stream is read in MP3 frames of 1152 until decoding ends.
    @returns -1 when a read fails. */
juce::int64 trueLength (juce::AudioFormatReader& reader)
{
    constexpr int mp3FrameLength = 1152;
    const auto& decoding = dynamic_cast<const CompressedAudioFormatReader&> (reader);
    juce::AudioBuffer<float> block ((int)reader.numChannels, mp3FrameLength);

    for (juce::int64 position = 0; !decoding.hasFoundEnd(); position += mp3FrameLength)
        if (!reader.read (&block, 0, mp3FrameLength, position, true, true))
            return -1;

    return reader.lengthInSamples;
}

juce::int64 decodedLength (const TempFolder& temp, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = temp.file (name + "-alone.mp3");
    file.replaceWithData (bytes.getData(), bytes.getSize());
    auto reader = openWithFfmpeg (file);
    return reader != nullptr ? trueLength (*reader) : -1;
}

// Frames joined on that differ from the stream (mono frames in a stereo stream, frames of
// another rate) are no frames of it: the read that reaches them fails and names the time,
// and never decodes them.
TEST (CompressedAudioFormat, FramesThatDifferFromTheStreamFailTheRead)
{
    TempFolder temp;
    // FFmpeg describes a short stream by its last frames, so the part that changes comes
    // after three seconds: the stream is then announced as it begins.
    const auto stereo = rawMp3 (temp, "stereo", 2, 44100, 3.0);
    const auto mono = rawMp3 (temp, "mono", 1, 44100, 0.5);
    const auto stereo48k = rawMp3 (temp, "stereo48k", 2, 48000, 0.5);
    ASSERT_GT (stereo.getSize(), 0u);
    ASSERT_GT (mono.getSize(), 0u);
    ASSERT_GT (stereo48k.getSize(), 0u);

    const auto stereoLength = decodedLength (temp, "stereo", stereo);
    ASSERT_GT (stereoLength, 0);

    for (const auto& [name, other] : {std::pair ("mono frames inside stereo", &mono), std::pair ("rate change", &stereo48k)})
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock joined;
        for (const auto* part : {&stereo, other, &stereo})
            joined.append (part->getData(), part->getSize());
        const auto file = temp.file ("joined.mp3");
        file.replaceWithData (joined.getData(), joined.getSize());
        auto reader = openWithFfmpeg (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        const auto& decoding = dynamic_cast<const CompressedAudioFormatReader&> (*reader);

        juce::AudioBuffer<float> block (2, 1152);
        juce::int64 position = 0;
        while (reader->read (&block, 0, 1152, position, true, true) && !decoding.hasFoundEnd())
            position += 1152;

        EXPECT_FALSE (decoding.hasFoundEnd());
        EXPECT_GE (position, stereoLength - 1152);
        EXPECT_LE (position, stereoLength + 1152);
        EXPECT_EQ (decoding.getFailure(), "damaged data at 00:00:03");

        // Every later read that reaches it fails the same way, also after a restart.
        EXPECT_FALSE (reader->read (&block, 0, 1152, 0, true, true) && reader->read (&block, 0, 1152, position, true, true));
        EXPECT_EQ (decoding.getFailure(), "damaged data at 00:00:03");
    }
}

// Regression: a 3-second stereo MP3 with 36 damaged bytes, one of whose frames (the ninth)
// decodes as mono, once took the whole program down while a worker read it. The mono
// frame is no frame of the stream: every read that reaches it fails there.
TEST (CompressedAudioFormat, DamagedMp3WithAMonoFrameFailsWhereItLies)
{
    const juce::File file (juce::String (SONORELL_TEST_DATA_DIR) + "/corrupt-frame.mp3");
    ASSERT_TRUE (file.existsAsFile());

    auto probed = probeAudioFile (file);
    ASSERT_FALSE (probed.failed()) << probed.error.fileText;
    ASSERT_EQ (probed.reader->numChannels, 2u);
    const auto& decoding = dynamic_cast<const CompressedAudioFormatReader&> (*probed.reader);

    for (int pass = 0; pass < 2; ++pass)
    {
        juce::AudioBuffer<float> everything;
        EXPECT_LE (readToTheEnd (*probed.reader, everything), 9 * 1152);
        EXPECT_FALSE (decoding.hasFoundEnd());
        EXPECT_EQ (decoding.getFailure(), "damaged data at 00:00:00");
    }
}

// Regression: a 4 KB FLAC file whose damaged stream information announces 8 channels at
// about 1 MHz and billions of frames. FFmpeg refuses it; JUCE's own reader opened it and
// read silence for the announced length, so one import kept a worker busy for minutes.
TEST (CompressedAudioFormat, DamagedFlacThatOnlyJuceOpensIsRefused)
{
    const juce::File file (juce::String (SONORELL_TEST_DATA_DIR) + "/damaged-streaminfo.flac");
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_EQ (createCompressedFlacReader (file), nullptr);

    const auto probed = probeAudioFile (file);
    ASSERT_TRUE (probed.failed());
    EXPECT_EQ (probed.error.code, 3);
    EXPECT_EQ (probed.reader, nullptr);
}
} // namespace

namespace
{
// Ogg Vorbis is read through FFmpeg, and described as JUCE's Ogg reader described it, so
// that tables, reports and stored sessions read the same: format name, rate, channels,
// bits, length and the Vorbis comments under JUCE's names.
TEST (CompressedAudioFormat, OggVorbisIsDescribedAsJucesReaderDescribesIt)
{
    TempFolder temp;
    const auto file = temp.file ("tagged.ogg");
    ASSERT_TRUE (fixtures::encodeWithFfmpeg (file, 2, 44100, 30000,
                                             {"-c:a", "libvorbis", "-metadata", "title=Take", "-metadata", "artist=Someone",
                                              "-metadata", "album=Album", "-metadata", "date=2024", "-metadata", "genre=Speech",
                                              "-metadata", "track=3"}));

    auto manager = createAudioFormatManager();
    auto* format = manager->findFormatForFileExtension (".ogg");
    ASSERT_NE (format, nullptr);
    EXPECT_EQ (format->getFormatName(), "Ogg-Vorbis file");
    EXPECT_TRUE (format->isCompressed());

    std::unique_ptr<juce::AudioFormatReader> ours (format->createReaderFor (file.createInputStream().release(), true));
    juce::OggVorbisAudioFormat juceOgg;
    std::unique_ptr<juce::AudioFormatReader> juces (juceOgg.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (ours, nullptr);
    ASSERT_NE (juces, nullptr);

    EXPECT_EQ (ours->getFormatName(), juces->getFormatName());
    EXPECT_EQ (ours->sampleRate, juces->sampleRate);
    EXPECT_EQ (ours->numChannels, juces->numChannels);
    EXPECT_EQ (ours->bitsPerSample, juces->bitsPerSample);
    EXPECT_EQ (ours->lengthInSamples, juces->lengthInSamples);
    EXPECT_TRUE (ours->usesFloatingPointData);
    EXPECT_EQ (ours->metadataValues, juces->metadataValues);
    EXPECT_EQ (ours->metadataValues["id3title"], "Take");
    EXPECT_EQ (ours->metadataValues["id3trackNumber"], "3");
}

/** Replaces the 40 "QQ" after the title's start ("aé") by the two bytes given; for an Ogg
    file the page it changes gets its checksum again. */
juce::MemoryBlock withPlaceholdersReplaced (const juce::MemoryBlock& bytes, const char* replacement, bool ogg)
{
    const auto replaceIn = [replacement] (juce::MemoryBlock& block)
    {
        auto* data = static_cast<char*> (block.getData());
        const char start[] = "a\xc3\xa9";
        auto* at = std::search (data, data + block.getSize(), start, start + 3);
        if (at == data + block.getSize() || (size_t)(at + 3 + 80 - data) > block.getSize())
            return false;
        for (int i = 0; i < 40; ++i)
            std::memcpy (at + 3 + 2 * i, replacement, 2);
        return true;
    };

    auto pages = ogg ? ogg_pages::split (bytes) : std::vector<juce::MemoryBlock>{bytes};
    for (auto& page : pages)
        if (replaceIn (page) && ogg)
            ogg_pages::updateChecksum (page);
    return ogg ? ogg_pages::join (pages) : pages.front();
}

// A tag whose text holds a UTF-8 sequence longer than its code point needs ("C0 80" for a
// zero, which JUCE's own check passes) is left out; a JUCE string made of it overran its
// buffer (the release build died of heap corruption). The other tags stay. (The title
// holds an "é" so that the MP3's ID3 frame is written in UTF-8, not Latin-1.)
TEST (CompressedAudioFormat, TagsInOverlongUtf8AreLeftOut)
{
    TempFolder temp;

    for (const bool ogg : {true, false})
    {
        SCOPED_TRACE (ogg ? "Ogg Vorbis" : "MP3");
        const auto made = temp.file (ogg ? "made.ogg" : "made.mp3");
        ASSERT_TRUE (fixtures::encodeWithFfmpeg (made, 2, 44100, 30000,
                                                 {"-c:a", ogg ? "libvorbis" : "libmp3lame", "-metadata",
                                                  "title=a" + juce::String::charToString (0xe9) + juce::String::repeatedString ("QQ", 40), "-metadata", "artist=Someone"}));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (made.loadFileAsData (bytes));
        const auto file = temp.file (ogg ? "overlong.ogg" : "overlong.mp3");
        const auto damaged = withPlaceholdersReplaced (bytes, "\xc0\x80", ogg);
        ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));

        auto manager = createAudioFormatManager();
        const std::unique_ptr<juce::AudioFormatReader> reader (manager->createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        const auto values = reader->metadataValues.getAllValues().joinIntoString ("|");
        EXPECT_FALSE (values.startsWith ("a") || values.contains ("|a")) << values;
        EXPECT_TRUE (values.contains ("Someone")) << values;
    }
}

using Tags = std::vector<std::pair<juce::String, juce::String>>;

// The reference: one set() per tag, as the readers copied tags before.
juce::StringPairArray setOneByOne (juce::StringPairArray metadata, const Tags& tags)
{
    for (const auto& [key, value] : tags)
        metadata.set (key, value);
    return metadata;
}

TEST (CompressedAudioFormat, TagsAreAddedAsSettingThemOneByOneWould)
{
    using Texts = std::vector<std::pair<const char*, const char*>>; // UTF-8

    struct Case
    {
        const char* name;
        Texts before, tags;
    };

    const Case cases[] = {
        {"distinct keys", {}, {{"title", "Take"}, {"artist", "Someone"}, {"IART", "Someone else"}}},
        {"a later tag of a key replaces the value, the first spelling stays", {}, {{"Title", "one"}, {"artist", "a"}, {"TITLE", "two"}, {"title", "three"}}},
        {"keys already there", {{"ChannelMask", "63"}, {"title", "old"}}, {{"TITLE", "new"}, {"channelmask", "7"}, {"album", "A"}}},
        {"case beyond ASCII", {}, {{"\xc3\x89t\xc3\xa9", "1"}, {"\xc3\xa9T\xc3\x89", "2"}}},
        {"no tags", {{"ChannelMask", "63"}}, {}},
        {"empty key and value", {}, {{"", "x"}, {"key", ""}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringPairArray before;
        for (const auto& [key, value] : c.before)
            before.set (juce::String::fromUTF8 (key), juce::String::fromUTF8 (value));

        Tags tags;
        for (const auto& [key, value] : c.tags)
            tags.emplace_back (juce::String::fromUTF8 (key), juce::String::fromUTF8 (value));

        auto added = before;
        addTags (added, tags);
        const auto expected = setOneByOne (before, tags);

        // The same pairs, spelt the same; only their order may differ.
        EXPECT_EQ (added, expected) << added.getDescription() << " / " << expected.getDescription();
        auto addedKeys = added.getAllKeys(), expectedKeys = expected.getAllKeys();
        addedKeys.sort (false);
        expectedKeys.sort (false);
        EXPECT_EQ (addedKeys, expectedKeys);
    }
}

/** The processor time this thread has spent, in seconds: other programs on a loaded
    machine do not count in it. */
double threadSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

/** The least processor time of the given number of runs adding count distinct tags: what
    a run costs when nothing interrupts it. */
double secondsToAdd (int count, int runs)
{
    Tags tags;
    for (int i = 0; i < count; ++i)
        tags.emplace_back ("key" + juce::String (i), "value " + juce::String (i));

    double least = 1e9;

    for (int run = 0; run < runs; ++run)
    {
        juce::StringPairArray metadata;
        const auto start = threadSeconds();
        addTags (metadata, tags);
        least = std::min (least, threadSeconds() - start);
        EXPECT_EQ (metadata.size(), count);
        EXPECT_EQ (metadata["KEY" + juce::String (count - 1)], "value " + juce::String (count - 1));
    }

    return least;
}

// A file of 30,000 tags took seconds to open, each tag set() with a search through all the
// keys before it. Ten times the tags cost about 13 times the time now (n log n), a
// hundred times when each is searched for (n^2): at 100,000 tags, 0.16 s against 52 s. The
// bound of 40 leaves room for a loaded machine's caches and the sanitizers either way.
TEST (CompressedAudioFormat, AHundredThousandTagsCostNoMoreThanNLogN)
{
    const auto tenThousand = secondsToAdd (10000, 5);
    const auto hundredThousand = secondsToAdd (100000, 2);
    EXPECT_LT (hundredThousand, 40.0 * tenThousand) << tenThousand << " s for 10,000 tags, " << hundredThousand << " s for 100,000";
}
} // namespace
