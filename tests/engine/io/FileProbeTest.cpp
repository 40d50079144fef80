#include "engine/io/FileProbe.h"
#include "engine/io/AudioFileSink.h"
#include "engine/io/OpenedAudioFileSource.h"
#include "engine/naming/PathBytes.h"
#include "tests/engine/support/AudioFixtures.h"
#include "tests/support/FifoWatchdog.h"
#include "tests/support/IllFormedNames.h"
#include "tests/support/OggPages.h"
#include "tests/support/WithoutFileOverride.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace
{
using fixtures::TempFolder;

constexpr int fixtureFrames = 1000; // not a multiple of 512, so padded lengths show

struct ProbeCase
{
    const char* name;
    const char* fileName;
    std::function<bool (const juce::File&)> make;
    double sampleRate;
    juce::int64 lengthInSamples; // -1: only checked to be within a codec frame of fixtureFrames
    int bitsPerSample;
    int mask;
    const char* formatName;
};

bool writeJuce (juce::AudioFormat&& format, const juce::File& file, const juce::AudioChannelSet& layout, int bits, double rate = 48000.0)
{
    return fixtures::writeWithJuce (format, file, rate, layout, bits, fixtureFrames);
}

bool soxSine (const juce::File& file, int numChannels)
{
    return fixtures::runTool ({"sox", "-n", "-b", "16", "-r", "48000", "-c", juce::String (numChannels),
                               file.getFullPathName(), "synth", juce::String (fixtureFrames) + "s", "sine", "440"});
}

fixtures::RawWav rawWav (int tag, int channels, int bits, juce::uint32 mask = 0, juce::int64 frames = fixtureFrames)
{
    fixtures::RawWav wav;
    wav.formatTag = tag;
    wav.numChannels = channels;
    wav.bitsPerSample = bits;
    wav.channelMask = mask;
    wav.samples.assign ((size_t)(frames * channels), 0x10000000);
    return wav;
}

juce::AudioChannelSet layoutOfMask (int mask)
{
    juce::AudioChannelSet set;
    for (int bit = 0; bit < 16; ++bit)
        if ((mask & (1 << bit)) != 0)
            set.addChannel ((juce::AudioChannelSet::ChannelType) (bit + 1));
    return set;
}

const ProbeCase probeCases[] = {
    {"Wav16", "take.wav", [] (auto& f)
     { return writeJuce (juce::WavAudioFormat(), f, juce::AudioChannelSet::stereo(), 16); },
     48000.0, fixtureFrames, 16, 3, "WAV"},
    {"Wav24Bwf", "take.bwf", [] (auto& f)
     { return writeJuce (juce::WavAudioFormat(), f, juce::AudioChannelSet::stereo(), 24, 44100.0); },
     44100.0, fixtureFrames, 24, 3, "BWF"},
    {"Wav32Int", "int.wav", [] (auto& f)
     { return fixtures::writeRawWav (f, rawWav (1, 1, 32)); },
     48000.0, fixtureFrames, 32, 1, "WAV"},
    {"Wav32Float", "float.WAV", [] (auto& f)
     { return writeJuce (juce::WavAudioFormat(), f, juce::AudioChannelSet::mono(), 32); },
     48000.0, fixtureFrames, 32, 1, "WAV"},
    {"Extensible51", "surround.wav", [] (auto& f)
     { return writeJuce (juce::WavAudioFormat(), f, layoutOfMask (0x3F), 24); },
     48000.0, fixtureFrames, 24, 0x3F, "WAV"},
    {"Extensible71", "wide.wav", [] (auto& f)
     { return writeJuce (juce::WavAudioFormat(), f, layoutOfMask (0x63F), 24); },
     48000.0, fixtureFrames, 24, 0x63F, "WAV"},
    {"MaskNamingTooFewChannels", "eight.wav", [] (auto& f)
     { return fixtures::writeRawWav (f, rawWav (0xFFFE, 8, 16, 0x3)); },
     48000.0, fixtureFrames, 16, 0xFF, "WAV"},
    {"MaskAbove15", "high.wav", [] (auto& f)
     { return fixtures::writeRawWav (f, rawWav (0xFFFE, 2, 16, 0x30000)); },
     48000.0, fixtureFrames, 16, 0x3, "WAV"},
    {"Aiff", "take.aiff", [] (auto& f)
     { return writeJuce (juce::AiffAudioFormat(), f, juce::AudioChannelSet::stereo(), 16); },
     48000.0, fixtureFrames, 16, 3, "AIFF"},
    {"Flac", "take.flac", [] (auto& f)
     { return writeJuce (juce::FlacAudioFormat(), f, juce::AudioChannelSet::stereo(), 24); },
     48000.0, fixtureFrames, 24, 3, "FLAC"},
    {"Flac20Bit", "twenty.flac", [] (auto& f)
     { return fixtures::runTool ({"sox", "-n", "-b", "20", "-r", "48000", "-c", "1", f.getFullPathName(), "synth", "1000s", "sine", "440"}); },
     48000.0, fixtureFrames, 24, 1, "FLAC"}, // JUCE's FLAC reader reports 20-bit as 24
    {"TenChannelAiff", "ten.aif", [] (auto& f)
     { return soxSine (f, 10); },
     48000.0, fixtureFrames, 16, 0x3FF, "AIF"},
    {"Ogg", "take.ogg", [] (auto& f)
     { return writeJuce (juce::OggVorbisAudioFormat(), f, juce::AudioChannelSet::stereo(), 16); },
     48000.0, fixtureFrames, 16, 3, "OGG"},
    {"Mp3", "take.mp3", [] (auto& f)
     { return fixtures::encodeWithFfmpeg (f, 2, 44100, 44100, {"-c:a", "libmp3lame", "-b:a", "192k"}); },
     44100.0, -1, 16, 3, "MP3"}, // whole frames announced; reading finds the end
    {"Wma", "take.wma", [] (auto& f)
     { return fixtures::encodeWithFfmpeg (f, 2, 44100, 44100, {"-c:a", "wmav2", "-b:a", "128k"}); },
     44100.0, -1, 16, 3, "WMA"},
};

class FileProbeFormats : public ::testing::TestWithParam<ProbeCase>
{
};

/** The descriptors the process holds (its entries in /proc/self/fd). */
int numOpenDescriptors()
{
    return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
}

/** Probes the file and lets the probe go: whatever it opened must be closed again, the
    descriptors it holds while it decides among them. */
bool probeLeavesNoDescriptorOpen (const juce::File& file)
{
    const auto before = numOpenDescriptors();
    probeAudioFile (file);
    return numOpenDescriptors() == before;
}

TEST_P (FileProbeFormats, DescribesTheStreamExactly)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto file = temp.file (c.fileName);
    ASSERT_TRUE (c.make (file)) << "fixture " << c.fileName;
    EXPECT_TRUE (probeLeavesNoDescriptorOpen (file));

    const auto probe = probeAudioFile (file);
    ASSERT_FALSE (probe.failed()) << probe.error.code << " " << probe.error.fileText;
    ASSERT_NE (probe.reader, nullptr);

    EXPECT_EQ (probe.info.sampleRate, c.sampleRate);
    if (c.lengthInSamples >= 0)
        EXPECT_EQ (probe.info.lengthInSamples, c.lengthInSamples);
    else // WMA keeps no record of its padding: within one 2048-frame codec block
        EXPECT_NEAR ((double)probe.info.lengthInSamples, 44100.0, 2048.0);
    EXPECT_EQ (probe.reader->lengthInSamples, probe.info.lengthInSamples);
    EXPECT_EQ (probe.info.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ (probe.info.wavMultiChannelMask, c.mask);
    EXPECT_EQ (probe.info.formatName, juce::String (c.formatName));
    EXPECT_EQ (probe.info.maxBlockSize, 4096);
    EXPECT_EQ (probe.info.startPosition, 0);
}

INSTANTIATE_TEST_SUITE_P (Fixtures, FileProbeFormats, ::testing::ValuesIn (probeCases),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

struct RefusalCase
{
    const char* name;
    const char* fileName;
    std::function<bool (const juce::File&)> make;
    int code;
    const char* fileText;    // "<path>" stands for the full path
    const char* detail = {}; // null: none, but for a FLAC file (which says why it cannot be read)
    bool unreadable = false; // mode 000, probed as a user whom permissions bind
};

/** A 16-bit stereo file of the format that nobody may read. */
bool writeUnreadable (juce::AudioFormat&& format, const juce::File& file)
{
    return writeJuce (std::move (format), file, juce::AudioChannelSet::stereo(), 16) && ::chmod (file.getFullPathName().toRawUTF8(), 0) == 0;
}

const RefusalCase refusalCases[] = {
    {"UnknownExtension", "take.xyz", [] (auto& f)
     { return writeJuce (juce::WavAudioFormat(), f, juce::AudioChannelSet::stereo(), 16); },
     3, "<path>"},
    {"NoExtension", "take", [] (auto& f)
     { return writeJuce (juce::WavAudioFormat(), f, juce::AudioChannelSet::stereo(), 16); },
     3, "<path>"},
    {"RandomBytesAsWav", "noise.wav", [] (auto& f)
     {
          juce::Random random (42);
          juce::MemoryBlock bytes (4096);
          random.fillBitsRandomly (bytes.getData(), bytes.getSize());
          return f.replaceWithData (bytes.getData(), bytes.getSize()); },
     3, "noise.wav"},
    {"TruncatedWavHeader", "cut.wav", [] (auto& f)
     {
          TempFolder other;
          const auto full = other.file ("full.wav");
          juce::MemoryBlock bytes;
          return writeJuce (juce::WavAudioFormat(), full, juce::AudioChannelSet::stereo(), 16)
                 && full.loadFileAsData (bytes) && f.replaceWithData (bytes.getData(), 30); },
     3, "cut.wav"},
    {"TwelveBitWav", "take.wav", [] (auto& f)
     { return fixtures::writeRawWav (f, rawWav (1, 2, 12)); },
     5, "take.wav 12Bit"},
    // JUCE opens no WAV file of 64 bits: the depth is refused, not the format.
    {"SixtyFourBitIntegerWav", "take.wav", [] (auto& f)
     {
          const auto source = f.getSiblingFile ("source.wav");
          return writeJuce (juce::WavAudioFormat(), source, juce::AudioChannelSet::stereo(), 16)
                 && fixtures::runTool ({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.getFullPathName(), "-c:a", "pcm_s64le", f.getFullPathName()}); },
     5, "take.wav 64Bit"},
    {"SixtyFourBitFloatWav", "take.wav", [] (auto& f)
     { return fixtures::runTool ({"sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "64", f.getFullPathName(), "synth", "0.1", "sine", "440"}); },
     5, "take.wav 64Bit"},
    {"SixtyFourBitFloatAifc", "take.aiff", [] (auto& f)
     {
          const auto made = f.getSiblingFile ("made.aifc");
          return fixtures::runTool ({"sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "64", made.getFullPathName(), "synth", "0.1", "sine", "440"})
                 && made.moveFileTo (f); },
     5, "take.aiff 64Bit"},
    {"TenChannelWav", "take.wav", [] (auto& f)
     { return fixtures::writeRawWav (f, rawWav (0xFFFE, 10, 16, 0x3FF)); },
     6, "take.wav 10"},
    {"SeventeenChannelAiff", "many.aiff", [] (auto& f)
     { return soxSine (f, 17); },
     6, "many.aiff 17"},
    // A file that cannot be opened says the system's reason; its code stays.
    {"MissingFile", "gone.wav", [] (auto&)
     { return true; },
     3, "gone.wav", "No such file or directory"},
    {"UnreadableWav", "locked.wav", [] (auto& f)
     { return writeUnreadable (juce::WavAudioFormat(), f); },
     3, "locked.wav", "Permission denied", true},
    {"UnreadableFlac", "locked.flac", [] (auto& f)
     { return writeUnreadable (juce::FlacAudioFormat(), f); },
     3, "locked.flac", "Permission denied", true},
    {"RandomBytesAsMp3", "noise.mp3", [] (auto& f)
     {
          juce::Random random (7);
          juce::MemoryBlock bytes (65536);
          random.fillBitsRandomly (bytes.getData(), bytes.getSize());
          return f.replaceWithData (bytes.getData(), bytes.getSize()); },
     3, "noise.mp3"},
    {"EmptyFlac", "empty.flac", [] (auto& f)
     { return f.replaceWithText ("fLaC"); },
     3, "empty.flac"},
};

class FileProbeRefusals : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P (FileProbeRefusals, RefuseWithCodeAndFileText)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto file = temp.file (c.fileName);
    ASSERT_TRUE (c.make (file));

    test_support::WithoutFileOverride permissionsBind;

    if (c.unreadable && !permissionsBind.isActive())
        GTEST_SKIP() << "file permissions cannot be made to bind this superuser (CAP_DAC_OVERRIDE stays)";

    EXPECT_TRUE (probeLeavesNoDescriptorOpen (file));
    const auto probe = probeAudioFile (file);
    EXPECT_TRUE (probe.failed());
    EXPECT_EQ (probe.error.code, c.code);
    const juce::String expectedText (c.fileText);
    EXPECT_EQ (probe.error.fileText, expectedText == "<path>" ? file.getFullPathName() : expectedText);
    EXPECT_EQ (probe.error.file, file);

    // A FLAC file that cannot be read says why; other refusals name the file only.
    if (c.detail != nullptr)
        EXPECT_EQ (probe.error.detail, c.detail);
    else
        EXPECT_EQ (probe.error.detail.isEmpty(), !file.hasFileExtension (".flac")) << probe.error.detail;
    EXPECT_EQ (probe.reader, nullptr);
    EXPECT_EQ (probe.info.sampleRate, 0.0);
    EXPECT_EQ (probe.info.lengthInSamples, 0);
}

INSTANTIATE_TEST_SUITE_P (Fixtures, FileProbeRefusals, ::testing::ValuesIn (refusalCases),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

TEST (FileProbe, TruncatedWavDataIsAsLongAsWhatTheFileHolds)
{
    TempFolder temp;
    auto wav = rawWav (1, 2, 16);
    wav.numFrames = 5000; // the header announces more than the file holds
    const auto file = temp.file ("short.wav");
    ASSERT_TRUE (fixtures::writeRawWav (file, wav));

    const auto probe = probeAudioFile (file);
    ASSERT_FALSE (probe.failed());
    EXPECT_EQ (probe.info.lengthInSamples, fixtureFrames);
}

TEST (FileProbe, TruncatedCompressedFilesEndWhereReadingStops)
{
    // The probe reads headers only, which may announce the whole length of a cut file; the
    // source reading it (the worker's scan) stops where the audio really ends. JUCE's own
    // FLAC reader would read silence past the cut.
    TempFolder temp;
    struct Case
    {
        const char* extension;
        std::function<bool (const juce::File&)> make;
    };
    const Case cases[] = {
        {".flac", [] (auto& f)
         { juce::FlacAudioFormat flac; return fixtures::writeWithJuce (flac, f, 48000.0, juce::AudioChannelSet::stereo(), 16, 48000); }},
        {".ogg", [] (auto& f)
         { juce::OggVorbisAudioFormat ogg; return fixtures::writeWithJuce (ogg, f, 48000.0, juce::AudioChannelSet::stereo(), 16, 48000); }},
        {".mp3", [] (auto& f)
         { return fixtures::encodeWithFfmpeg (f, 2, 48000, 48000, {"-c:a", "libmp3lame", "-b:a", "192k"}); }},
    };

    for (const auto& c : cases)
    {
        const auto full = temp.file (juce::String ("full") + c.extension);
        ASSERT_TRUE (c.make (full)) << c.extension;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (full.loadFileAsData (bytes));
        const auto cut = temp.file (juce::String ("cut") + c.extension);
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));

        auto probe = probeAudioFile (cut);
        if (probe.failed()) // libvorbisfile cannot open an Ogg file without its last page
        {
            EXPECT_EQ (probe.error.code, 3) << c.extension;
            EXPECT_EQ (juce::String (c.extension), ".ogg");
            continue;
        }

        auto source = makeAudioFileSource();
        source->setReader (std::move (probe.reader));
        source->prepare (probe.info);
        juce::AudioBuffer<float> buffer (2, 4096);
        juce::int64 frames = 0;
        while (source->hasMoreData())
        {
            juce::AudioSourceChannelInfo block (&buffer, 0, 4096);
            source->produceBlock (block);
            frames += block.numSamples;
        }

        EXPECT_LT (frames, 30000) << c.extension; // about half remains
        EXPECT_GT (frames, 10000) << c.extension;
    }
}

// A damaged last page with a valid checksum can announce any length (its granule position).
// The probe passes the announcement on, as for every compressed file, but it bounds no read:
// reading ends where decoding does, so a 1 s file never becomes three days of work.
TEST (FileProbe, OggWhoseLastPageAnnouncesDaysIsAsLongAsItsAudio)
{
    TempFolder temp;
    const auto file = temp.file ("long.ogg");
    juce::OggVorbisAudioFormat ogg;
    ASSERT_TRUE (fixtures::writeWithJuce (ogg, file, 48000.0, juce::AudioChannelSet::stereo(), 16, 48000));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto pages = ogg_pages::split (bytes);
    ASSERT_FALSE (pages.empty());

    // The last page's granule position: three days.
    ogg_pages::writeField (pages.back(), ogg_pages::granuleField, 8, (juce::uint64)48000 * 3600 * 24 * 3);
    ogg_pages::updateChecksum (pages.back());
    const auto damaged = ogg_pages::join (pages);
    ASSERT_EQ (damaged.getSize(), bytes.getSize());
    ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));

    auto probe = probeAudioFile (file);
    ASSERT_FALSE (probe.failed());
    auto* reader = probe.reader.get();

    auto source = makeAudioFileSource();
    source->setReader (std::move (probe.reader));
    source->prepare (probe.info);
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::int64 frames = 0;
    double energy = 0.0;
    while (source->hasMoreData() && frames <= 10 * 48000)
    {
        juce::AudioSourceChannelInfo block (&buffer, 0, 4096);
        source->produceBlock (block);
        frames += block.numSamples;
        energy += buffer.getRMSLevel (0, 0, block.numSamples);
    }

    // What the file holds: one second, give or take a Vorbis block; the reader learnt it.
    EXPECT_NEAR ((double)frames, 48000.0, 2048.0);
    EXPECT_EQ (reader->lengthInSamples, frames);
    EXPECT_TRUE (source->getResult().wasOk());
    EXPECT_GT (energy, 0.0) << "the audio itself was decoded";
}

TEST (FileProbe, OpenedSourceCarriesTheProbe)
{
    TempFolder temp;
    const auto file = temp.file ("take.wav");
    ASSERT_TRUE (writeJuce (juce::WavAudioFormat(), file, juce::AudioChannelSet::stereo(), 24));

    auto opened = openAudioFileSource (file);
    EXPECT_FALSE (opened.error.failed());
    ASSERT_NE (opened.source, nullptr);
    EXPECT_EQ (opened.source->getReader()->lengthInSamples, fixtureFrames);
    EXPECT_EQ (opened.info.lengthInSamples, fixtureFrames);

    auto refused = openAudioFileSource (temp.file ("gone.wav"));
    EXPECT_EQ (refused.error.code, 3);
    EXPECT_TRUE (refused.error.fileText.isEmpty()); // the opener reports the code only
    EXPECT_EQ (refused.source, nullptr);
}

TEST (FileProbe, TwentyBitFlacIsWrittenAsTwentyFourBitWav)
{
    TempFolder temp;
    const auto flac = temp.file ("twenty.flac");
    ASSERT_TRUE (fixtures::runTool ({"sox", "-n", "-b", "20", "-r", "48000", "-c", "1", flac.getFullPathName(), "synth", "1000s", "sine", "440"}));
    auto probe = probeAudioFile (flac);
    ASSERT_FALSE (probe.failed());

    const auto out = temp.file ("out.wav");
    auto sink = makeWavFileSink (out.getFullPathName(), probe.info);
    sink->prepare (probe.info);
    ASSERT_TRUE (sink->getResult().wasOk()) << sink->getResult().getErrorMessage();
    juce::AudioBuffer<float> block (1, 1000);
    block.clear();
    sink->consumeBlock (juce::AudioSourceChannelInfo (&block, 0, 1000));
    sink->release();
    sink.reset();

    const auto written = probeAudioFile (out);
    ASSERT_FALSE (written.failed());
    EXPECT_EQ (written.info.bitsPerSample, 24);
    EXPECT_EQ (written.info.lengthInSamples, 1000);
}

TEST (FileProbeLayouts, SplitMonoMasksAgainstTheTable)
{
    struct Case
    {
        int mask;
        bool multiMono;
        bool supported;
    };
    const Case cases[] = {
        {0x3F, true, true}, // 5.1 with LFE
        {0xB, true, true},  // L R LFE: stereo once the LFE is cleared
        {0x5, true, false}, // L C
        {0x4, true, true},  // mono centre
        {0x1, true, false}, // a lone front left is no layout
        {0x56F7, true, true},
        {0x5, false, true}, // single files are always taken
        {0x12345, false, true},
    };

    for (const auto& c : cases)
    {
        StreamInfo info;
        info.wavMultiChannelMask = c.mask;
        info.multiMonoStream = c.multiMono;
        EXPECT_EQ (isSupportedChannelLayout (info), c.supported) << "mask " << c.mask << " multi " << c.multiMono;
    }
}

TEST (FileProbeExpansion, FoldersExpandHiddenAndMissingPathsDisappear)
{
    TempFolder temp;
    const auto folder = temp.file ("drop");
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile (".hiddenDir").createDirectory());
    for (auto name : {"a.wav", ".hidden.wav", "sub/b.wav", ".hiddenDir/c.wav"})
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    const auto loose = temp.file ("loose.wav");
    const auto hiddenLoose = temp.file (".loose.wav");
    ASSERT_TRUE (loose.replaceWithText ("x"));
    ASSERT_TRUE (hiddenLoose.replaceWithText ("x"));

    const auto expanded = expandFilePaths ({folder.getFullPathName(), loose.getFullPathName(),
                                            hiddenLoose.getFullPathName(), temp.file ("missing.wav").getFullPathName()});

    juce::StringArray names;
    for (const auto& f : expanded)
        names.add (f.getRelativePathFrom (temp.getFolder()));
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "drop/a.wav,drop/sub/b.wav,loose.wav");
}
TEST (FileProbeExpansion, FoldersExpandInNaturalNameOrderDepthFirst)
{
    // Made in an order unlike the expected one, so that neither creation order nor its
    // reverse (what some file systems list) passes by chance.
    TempFolder temp;
    const auto folder = temp.file ("drop");
    const char* madeInThisOrder[] = {"take 10.wav", "b/x 10.wav", "song.wav", "take 2.wav", "b/c/inner.wav",
                                     "Take 3.wav", "a.wav", "b/x 9.wav", "take 1.wav", "b 2.wav", "take 2/z.wav"};
    for (auto name : madeInThisOrder)
    {
        ASSERT_TRUE (folder.getChildFile (name).getParentDirectory().createDirectory());
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    }
    const auto second = temp.file ("second.wav");
    const auto first = temp.file ("first.wav");
    ASSERT_TRUE (second.replaceWithText ("x"));
    ASSERT_TRUE (first.replaceWithText ("x"));

    // Files passed one by one keep their places around the folder's files.
    const auto expanded = expandFilePaths ({second.getFullPathName(), folder.getFullPathName(), first.getFullPathName()});

    juce::StringArray names;
    for (const auto& f : expanded)
        names.add (f.getRelativePathFrom (temp.getFolder()));
    EXPECT_EQ (names.joinIntoString (","), "second.wav,drop/a.wav,drop/b/c/inner.wav,drop/b/x 9.wav,drop/b/x 10.wav,"
                                           "drop/b 2.wav,drop/song.wav,drop/take 1.wav,drop/take 2/z.wav,"
                                           "drop/take 2.wav,drop/Take 3.wav,drop/take 10.wav,first.wav");
}

TEST (FileProbeExpansion, AFolderReachedAgainThroughALinkIsWalkedOnce)
{
    TempFolder temp;
    const auto folder = temp.file ("drop");
    for (auto name : {"a.wav", "b.wav", "sub/c.wav"})
    {
        ASSERT_TRUE (folder.getChildFile (name).getParentDirectory().createDirectory());
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    }

    // A link back to the folder itself, one up from a subfolder, and a second name for the
    // subfolder: each real folder is walked once, where the walk first reaches it. (The
    // links go before the fixture's clean-up, which follows links.)
    struct Links
    {
        ~Links()
        {
            for (const auto& link : made)
                link.deleteFile();
        }

        juce::Array<juce::File> made;
    } links;

    for (auto [target, name] : {std::pair<const char*, const char*> (".", "loop"), {".", "sub/up"}, {"sub", "alias"}})
    {
        links.made.add (folder.getChildFile (name));
        ASSERT_TRUE (folder.getChildFile (target).createSymbolicLink (links.made.getLast(), true));
    }

    // The folder given twice, once through its link, is walked once too.
    const auto expanded = expandFilePaths ({folder.getFullPathName(), folder.getChildFile ("loop").getFullPathName()});

    juce::StringArray names;
    for (const auto& f : expanded)
        names.add (f.getRelativePathFrom (temp.getFolder()));
    EXPECT_EQ (names.joinIntoString (","), "drop/a.wav,drop/alias/c.wav,drop/b.wav");
}

// A name holding an overlong UTF-8 sequence ("C0 80", a zero in two bytes) overran the
// buffer of the string JUCE's folder listing made of it (the program died importing the
// folder): it is passed over, the folder's other files are found.
TEST (FileProbeExpansion, ANameThatIsNotUtf8IsPassedOver)
{
    TempFolder temp;
    const auto folder = temp.file ("drop");
    ASSERT_TRUE (folder.getChildFile ("ok.wav").getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.getChildFile ("ok.wav").replaceWithText ("x"));

    // Removed before the fixture's clean-up lists the folder with JUCE.
    struct OverlongName
    {
        ~OverlongName() { std::remove (path.c_str()); }
        std::string path;
    } overlong{folder.getFullPathName().toStdString() + "/x"};

    for (int i = 0; i < 40; ++i)
        overlong.path += "\xc0\x80";
    overlong.path += ".wav";
    std::FILE* made = std::fopen (overlong.path.c_str(), "w");
    ASSERT_NE (made, nullptr);
    std::fclose (made);

    const auto expanded = expandFilePaths ({folder.getFullPathName()});

    ASSERT_EQ (expanded.size(), 1);
    EXPECT_EQ (expanded[0], folder.getChildFile ("ok.wav"));
}

// Dropped, chosen or met in a folder, a name that is not UTF-8 never becomes a juce::File,
// whose path functions would take it as another path: a doubled slash in two bytes each
// made the file "a/b.wav" beside it, and a folder of such a name was walked under another
// one. Each is listed with its bytes escaped; the walk goes on.
TEST (FileProbeExpansion, NamesThatAreNotUtf8AreRefusedByTheirBytesAndListed)
{
    TempFolder temp;
    const auto folder = temp.file ("drop");
    const auto source = temp.file ("source.wav");
    ASSERT_TRUE (source.replaceWithText ("x"));
    for (auto name : {"drop/ok.wav", "drop/a/b.wav", "a/b.wav"})
    {
        ASSERT_TRUE (temp.file (name).getParentDirectory().createDirectory());
        ASSERT_TRUE (temp.file (name).replaceWithText ("x"));
    }

    test_support::IllFormedFiles made;
    std::set<std::string> expectedTexts;

    for (const auto& name : test_support::illFormedNames())
    {
        ASSERT_FALSE (made.copy (source, folder, name.bytes).empty()) << name.what;
        expectedTexts.insert (PathBytes::escaped (test_support::stringOfBytes (name.bytes)).toStdString());
    }

    const auto badFolder = made.makeFolder (folder.getFullPathName().toStdString(), "Mus\xE9"
                                                                                    "e");
    ASSERT_FALSE (badFolder.empty());
    ASSERT_FALSE (made.copyInto (source, badFolder, "inner.wav").empty());
    const auto loose = made.copy (source, temp.getFolder(), "loose\xE9.wav");
    const auto doubledSlash = made.copy (source, temp.getFolder(), "a\xC0\xAF\xC0\xAF"
                                                                   "b.wav");
    ASSERT_FALSE (loose.empty() || doubledSlash.empty());
    for (auto text : {"Mus\\xE9e", "loose\\xE9.wav", "a\\xC0\\xAF\\xC0\\xAFb.wav"})
        expectedTexts.insert (text);

    std::vector<FileProbeError> refused;
    const auto expanded = expandFilePaths ({folder.getFullPathName(), test_support::stringOfBytes (loose),
                                            test_support::stringOfBytes (doubledSlash)},
                                           &refused);

    juce::StringArray names;
    for (const auto& f : expanded)
        names.add (f.getRelativePathFrom (temp.getFolder()));
    EXPECT_EQ (names.joinIntoString (","), "drop/a/b.wav,drop/ok.wav");

    std::set<std::string> texts;
    for (const auto& error : refused)
    {
        texts.insert (error.fileText.toStdString());
        EXPECT_EQ (error.code, FileProbeError::unsupportedAudioFormat) << error.fileText;
        EXPECT_EQ (error.detail, "the file name is not UTF-8");
        EXPECT_EQ (error.file, juce::File());
    }
    EXPECT_EQ (texts, expectedTexts);
    EXPECT_EQ (refused.size(), expectedTexts.size());
}

TEST (FileProbe, OnlyRegularFilesAreOpened)
{
    // A FIFO without a writer blocks whoever opens it; the probe refuses it unopened.
    TempFolder temp;
    test_support::FifoWatchdog fifo (temp.file ("x.wav"));
    ASSERT_TRUE (fifo.wasMade());

    const auto probe = probeAudioFile (fifo.getFile());
    EXPECT_TRUE (probe.failed());
    EXPECT_EQ (probe.error.code, 3);
    EXPECT_EQ (probe.error.fileText, "x.wav");
    EXPECT_EQ (probe.error.detail, "not a regular file");
    EXPECT_FALSE (fifo.wasOpened());
    EXPECT_FALSE (isRegularFile (fifo.getFile()));
    EXPECT_FALSE (isRegularFile (temp.getFolder()));
}

TEST (FileProbeConcurrency, ProbesOnSeveralThreadsAtOnce)
{
    // The import task and the message thread probe at the same time; each probe builds its
    // own formats and readers, and only the root-folder setting is shared.
    TempFolder temp;
    const auto wav = temp.file ("a/take.wav");
    const auto mp3 = temp.file ("b/take.mp3");
    ASSERT_TRUE (wav.getParentDirectory().createDirectory());
    ASSERT_TRUE (mp3.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeJuce (juce::WavAudioFormat(), wav, juce::AudioChannelSet::stereo(), 16));
    ASSERT_TRUE (fixtures::encodeWithFfmpeg (mp3, 1, 44100, 4410, {"-c:a", "libmp3lame"}));

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t]
                              {
            for (int i = 0; i < 5; ++i)
                if (probeAudioFile ((t + i) % 2 == 0 ? wav : mp3).failed())
                    ++failures; });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (failures.load(), 0);
}
} // namespace

// A dropped or chosen path, or a link inside a dropped folder, that the rule for links refuses
// (the user's own link in a folder others may write, which anyone of them could have moved
// there) is not walked: it is refused with the rule's words, and the rest is taken.
TEST (FileProbeExpansion, ALinkTheRuleRefusesIsRefusedWithItsCauseAndNotWalked)
{
    TempFolder temp;
    const auto privateFolder = temp.file ("private"), shared = temp.file ("shared"), drop = temp.file ("drop");

    for (auto name : {"private/take.wav", "drop/a.wav"})
    {
        ASSERT_TRUE (temp.file (name).getParentDirectory().createDirectory());
        ASSERT_TRUE (temp.file (name).replaceWithText ("x"));
    }

    ASSERT_TRUE (shared.createDirectory());
    ASSERT_TRUE (privateFolder.createSymbolicLink (shared.getChildFile ("IN"), true));
    ASSERT_TRUE (privateFolder.createSymbolicLink (drop.getChildFile ("IN"), true));
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0775), 0);
    ASSERT_EQ (::chmod (drop.getFullPathName().toRawUTF8(), 0777), 0);

    std::vector<FileProbeError> refused;
    const auto expanded = expandFilePaths ({shared.getChildFile ("IN").getFullPathName(), shared.getChildFile ("IN/take.wav").getFullPathName(), drop.getFullPathName()}, &refused);

    juce::StringArray names;
    for (const auto& f : expanded)
        names.add (f.getRelativePathFrom (temp.getFolder()));
    EXPECT_EQ (names.joinIntoString (","), "drop/a.wav");

    juce::StringArray causes;
    for (const auto& refusal : refused)
        causes.add (refusal.describe());
    ASSERT_EQ (causes.size(), 3) << causes.joinIntoString ("\n");
    EXPECT_TRUE (causes[0].contains (shared.getChildFile ("IN").getFullPathName() + " is a link in " + shared.getFullPathName() + ", which members of ")) << causes[0];
    EXPECT_TRUE (causes[1].contains (shared.getChildFile ("IN").getFullPathName() + " is a link in ")) << causes[1];
    EXPECT_TRUE (causes[2].contains (drop.getChildFile ("IN").getFullPathName() + " is a link in " + drop.getFullPathName() + ", which anyone may write")) << causes[2];
}
