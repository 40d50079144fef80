// Damaged WAV, RF64 and AIFF files through the real job core: each is refused at the
// import with its reason, or read as the audio it holds, in bounded time; no output holds
// metadata the input did not, and a damaged input is never copied byte for byte as an
// output: where a job would copy it, it writes a well-formed file of the audio present
// (checked with JUCE's own readers, ffprobe and sox), and a FLAC file cut short fails.
// Every file is written byte by byte by the test around audio from JUCE's writer.

#include "core/support/CoreFixtures.h"
#include "core/watch/KeptInputs.h"
#include "core/watch/WatchFolder.h"
#include "support/CompressedFixtures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
using namespace CoreFixtures;

constexpr double toneRate = 48000.0;
constexpr double toneSeconds = 2.5;
constexpr juce::int64 toneFrames = (juce::int64) (toneSeconds * toneRate);
// An import or a batch: each takes at most 10 s under the thread sanitizer on a loaded
// machine; the import of 15,000 cue points took over a minute when the probe copied the
// metadata one key at a time.
constexpr int stepTimeoutSeconds = 60;

//==============================================================================
/** The bytes of one chunk: tag, the size it states (its real size unless given), body,
    pad byte. */
juce::MemoryBlock riffChunk (const char* tag, const juce::MemoryBlock& body, juce::int64 statedSize = -1)
{
    juce::MemoryOutputStream out;
    out.write (tag, 4);
    out.writeInt ((int)(juce::uint32) (statedSize >= 0 ? statedSize : (juce::int64)body.getSize()));
    out << body;
    if ((body.getSize() & 1) != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock aiffChunk (const char* tag, const juce::MemoryBlock& body, juce::int64 statedSize = -1)
{
    juce::MemoryOutputStream out;
    out.write (tag, 4);
    out.writeIntBigEndian ((int)(juce::uint32) (statedSize >= 0 ? statedSize : (juce::int64)body.getSize()));
    out << body;
    if ((body.getSize() & 1) != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

/** A RIFF (or RF64 with a ds64 of the given sizes) file of the chunks; the RIFF size is
    the bytes that follow it. */
juce::MemoryBlock wavFile (std::initializer_list<juce::MemoryBlock> chunks, bool rf64 = false, juce::int64 rf64DataSize = 0)
{
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);

    juce::int64 chunkBytes = 0;
    for (const auto& chunk : chunks)
        chunkBytes += (juce::int64)chunk.getSize();

    if (rf64)
    {
        juce::MemoryOutputStream ds64;
        ds64.writeInt64 (4 + 36 + chunkBytes);
        ds64.writeInt64 (rf64DataSize);
        ds64.writeInt64 (0);
        ds64.writeInt (0);
        body << riffChunk ("ds64", ds64.getMemoryBlock());
    }

    for (const auto& chunk : chunks)
        body << chunk;

    juce::MemoryOutputStream out;
    out.write (rf64 ? "RF64" : "RIFF", 4);
    out.writeInt (rf64 ? -1 : (int)body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

juce::MemoryBlock aiffFile (std::initializer_list<juce::MemoryBlock> chunks)
{
    juce::MemoryOutputStream body;
    body.write ("AIFF", 4);
    for (const auto& chunk : chunks)
        body << chunk;

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int)body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

/** The file with its RIFF size replaced. */
juce::MemoryBlock withRiffSize (juce::MemoryBlock file, juce::uint32 size)
{
    const auto field = juce::ByteOrder::swapIfBigEndian (size);
    file.copyFrom (&field, 4, 4);
    return file;
}

/** The body of the first chunk with the tag in a RIFF or FORM file (big-endian sizes for
    FORM), as much of it as the file holds; empty when there is none. */
juce::MemoryBlock findChunk (const juce::MemoryBlock& file, const char* tag)
{
    const auto* bytes = static_cast<const char*> (file.getData());
    const auto size = (juce::int64)file.getSize();
    const bool bigEndian = size >= 4 && std::memcmp (bytes, "FORM", 4) == 0;

    for (juce::int64 pos = 12; pos + 8 <= size;)
    {
        const auto length = (juce::int64) (bigEndian ? juce::ByteOrder::bigEndianInt (bytes + pos + 4)
                                                     : juce::ByteOrder::littleEndianInt (bytes + pos + 4));

        if (std::memcmp (bytes + pos, tag, 4) == 0)
            return juce::MemoryBlock (bytes + pos + 8, (size_t)juce::jmin (length, size - pos - 8));

        pos += 8 + length + (length & 1);
    }

    return {};
}

/** The format and data chunk bodies of a stereo 24-bit tone written by JUCE's writer, or
    the COMM and sound bodies of the same tone as AIFF (with the SSND offset fields). */
struct ToneParts
{
    juce::MemoryBlock format, audio;
};

ToneParts toneParts (const juce::File& scratch, float peakDb, bool aiff = false)
{
    ToneParts parts;
    const auto signal = WorkerFixtures::sine (toneRate, 997.0, peakDb);

    if (aiff)
    {
        juce::AiffAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (scratch.createOutputStream().release(), toneRate, 2, 16, {}, 0));
        juce::AudioBuffer<float> buffer (2, (int)toneFrames);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int)toneFrames; ++i)
                buffer.setSample (ch, i, signal (ch, i));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    else
    {
        WorkerFixtures::writeWav (scratch, 0x3, toneRate, 24, toneFrames, signal);
    }

    juce::MemoryBlock bytes;
    scratch.loadFileAsData (bytes);
    parts.format = findChunk (bytes, aiff ? "COMM" : "fmt ");
    parts.audio = findChunk (bytes, aiff ? "SSND" : "data");
    scratch.deleteFile();
    return parts;
}

juce::MemoryBlock littleEndianInts (std::initializer_list<juce::uint32> values)
{
    juce::MemoryOutputStream out;
    for (auto value : values)
        out.writeInt ((int)value);
    return out.getMemoryBlock();
}

/** A stereo tone whose format chunk is the extensible form of the PCM one JUCE wrote,
    stating the channel mask given. */
juce::MemoryBlock toneWithChannelMask (const juce::File& scratch, juce::uint32 mask)
{
    const auto tone = toneParts (scratch, -30.0f);
    juce::MemoryOutputStream format;
    format.writeShort ((short)0xFFFE);
    format.write (static_cast<const char*> (tone.format.getData()) + 2, 14);
    format.writeShort (22);                                               // the extension's size
    format.writeShort (24);                                               // valid bits
    format.writeInt ((int)mask);                                          // the channel mask
    format << littleEndianInts ({1, 0x00100000, 0xaa000080, 0x719b3800}); // KSDATAFORMAT_SUBTYPE_PCM
    return wavFile ({riffChunk ("fmt ", format.getMemoryBlock()), riffChunk ("data", tone.audio)});
}

/** A cue chunk body: the stated count, then numEntries cue points at one frame each. */
juce::MemoryBlock cueBody (juce::uint32 statedCount, int numEntries)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int)statedCount);
    for (int i = 0; i < numEntries; ++i)
        out << littleEndianInts ({(juce::uint32)i + 1, (juce::uint32)i, (juce::uint32)juce::ByteOrder::littleEndianInt ("data"), 0, 0, (juce::uint32)i});
    return out.getMemoryBlock();
}

/** An AIFF MARK chunk body: the stated count, then numEntries markers named "m<i>". */
juce::MemoryBlock markBody (int statedCount, int numEntries)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian ((short)statedCount);
    for (int i = 0; i < numEntries; ++i)
    {
        const auto name = "m" + juce::String (i);
        out.writeShortBigEndian ((short)(i + 1));
        out.writeIntBigEndian (i);
        out.writeByte ((char)name.length());
        out.write (name.toRawUTF8(), (size_t)name.length());
        if ((name.length() & 1) == 0)
            out.writeByte (0);
    }
    return out.getMemoryBlock();
}

/** A LIST INFO body holding the artist's name. */
juce::MemoryBlock infoListBody (const char* artist)
{
    juce::MemoryOutputStream out;
    out.write ("INFO", 4);
    out << riffChunk ("IART", juce::MemoryBlock (artist, std::strlen (artist) + 1));
    return out.getMemoryBlock();
}

/** A smpl body: manufacturer 7, MIDI unity note 61, one loop over frames 100 to 2000. */
juce::MemoryBlock samplerBody()
{
    return littleEndianInts ({7, 0, 20833, 61, 0, 0, 0, 1, 0, /* the loop */ 1, 0, 100, 2000, 0, 0});
}

juce::MemoryBlock textBody (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

juce::MemoryBlock cut (const juce::MemoryBlock& bytes, size_t numBytes)
{
    return juce::MemoryBlock (bytes.getData(), juce::jmin (numBytes, bytes.getSize()));
}

//==============================================================================
/** Keeps what the workers log, so a test can read a job's failure. */
class CollectingLogger : public juce::Logger
{
public:
    CollectingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CollectingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::String getText() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return text;
    }

private:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        text << message << "\n";
    }

    mutable std::mutex mutex;
    juce::String text;
};

/** Runs the step on a thread of its own and waits for it: a step that hangs (a reader
    looping forever) ends the test program with the step's name, since the thread cannot
    be stopped and the Core's end would wait for it. */
template <typename Step>
auto withinTimeLimit (const juce::String& what, Step&& step)
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    decltype (step()) result{};

    std::thread thread ([&]
                        {
        auto value = step();
        const std::lock_guard<std::mutex> lock (mutex);
        result = std::move (value);
        finished = true;
        done.notify_all(); });

    std::unique_lock<std::mutex> lock (mutex);

    if (!done.wait_for (lock, std::chrono::seconds (stepTimeoutSeconds), [&]
                        { return finished; }))
    {
        std::fprintf (stderr, "%s did not end within %d s\n", what.toRawUTF8(), stepTimeoutSeconds);
        std::fflush (stderr);
        std::abort();
    }

    lock.unlock();
    thread.join();
    return result;
}

//==============================================================================
enum class Outcome
{
    imported,            ///< the import takes it as it is (the batch is left out)
    refusedWithoutAudio, ///< the import refuses it: "the file holds no audio data"
    readAsItIs           ///< normalised (or written as a compliant copy) without error, as long as the audio it holds
};

struct DamageCase
{
    const char* name;
    const char* fileName;
    std::function<juce::MemoryBlock (const juce::File& scratch)> make;
    Outcome outcome;
    juce::int64 framesHeld = toneFrames; ///< for readAsItIs: the frames the file holds
    /** For readAsItIs: checks of the output's bytes (its metadata). */
    std::function<void (const juce::MemoryBlock& output)> checkOutput = {};
    /** For imported: checks of the job's stream. */
    std::function<void (const StreamInfo& stream)> checkStream = {};
};

void expectNoChunk (const juce::MemoryBlock& output, const char* tag)
{
    EXPECT_EQ (findChunk (output, tag).getSize(), 0u) << tag;
}

/** Expects the cue points and no sampler chunk: JUCE's writer made one (all defaults) of
    any metadata. */
void expectCuePoints (const juce::MemoryBlock& output, juce::uint32 count)
{
    expectNoChunk (output, "smpl");
    const auto cue = findChunk (output, "cue ");
    ASSERT_EQ (cue.getSize(), 4 + 24 * (size_t)count);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (cue.getData()), count);
}

const DamageCase damageCases[] = {
    {"LabelListAfterTheDataRunsPastTheEnd", "labels.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -30.0f);
         juce::MemoryOutputStream labels;
         labels.write ("adtl", 4);
         labels << riffChunk ("labl", littleEndianInts ({1, 0x6c6c6568}), 4000); // states 4000 bytes of label
         return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio),
                          riffChunk ("LIST", labels.getMemoryBlock(), 100000)}); },
     Outcome::readAsItIs, toneFrames, [] (const juce::MemoryBlock& output)
     { expectNoChunk (output, "LIST"); }},

    {"CueChunkOfFourBytesCountsTwoToThe31", "cuecount.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -30.0f);
         return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("cue ", cueBody (0x7FFFFFFF, 0)), riffChunk ("data", tone.audio)}); },
     Outcome::readAsItIs, toneFrames, [] (const juce::MemoryBlock& output)
     { expectNoChunk (output, "cue "); }},

    {"CueCountOfAMillionOverTwoEntries", "million.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -30.0f);
         return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("cue ", cueBody (1000000, 2)), riffChunk ("data", tone.audio)}); },
     Outcome::readAsItIs, toneFrames, [] (const juce::MemoryBlock& output)
     { expectCuePoints (output, 2); }},

    {"TwoThousandCuePointsReachTheOutput", "cues.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -30.0f);
         return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("cue ", cueBody (2000, 2000)), riffChunk ("data", tone.audio)}); },
     Outcome::readAsItIs, toneFrames, [] (const juce::MemoryBlock& output)
     { expectCuePoints (output, 2000); }},

    // A probe (the import's, and the worker's again) copied 90,000 keys one at a time.
    {"FifteenThousandCuePoints", "manycues.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -30.0f);
         return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("cue ", cueBody (15000, 15000)), riffChunk ("data", tone.audio)}); },
     Outcome::imported,
     toneFrames,
     {},
     [] (const StreamInfo& stream)
     {
         EXPECT_EQ (stream.metaData["NumCuePoints"], "15000");
         EXPECT_EQ (stream.metaData["Cue14999Offset"], "14999");
     }},

    // JUCE reads the mask as an int and makes a BigInteger of it: bit 31 set made it
    // negative (the side speakers read as a default layout), 0x80000000 undefined.
    {"ChannelMaskWithBit31", "bit31.wav", [] (const juce::File& scratch)
     { return toneWithChannelMask (scratch, 0x80000600); },
     Outcome::imported,
     toneFrames,
     {},
     [] (const StreamInfo& stream)
     {
         EXPECT_EQ (stream.wavMultiChannelMask, 0x600);
         EXPECT_EQ (stream.metaData["ChannelMask"], "1536");
     }},

    {"ChannelMaskOfBit31Alone", "bit31alone.wav", [] (const juce::File& scratch)
     { return toneWithChannelMask (scratch, 0x80000000); },
     Outcome::imported,
     toneFrames,
     {},
     [] (const StreamInfo& stream)
     {
         EXPECT_EQ (stream.wavMultiChannelMask, 0x3);
         EXPECT_EQ (stream.metaData["ChannelMask"], "0");
     }},

    {"AiffMarkChunkCounts65535OverTwo", "marks.aiff", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -30.0f, true);
         return aiffFile ({aiffChunk ("COMM", tone.format), aiffChunk ("MARK", markBody (65535, 2)), aiffChunk ("SSND", tone.audio)}); },
     Outcome::readAsItIs, toneFrames, [] (const juce::MemoryBlock& output)
     { expectCuePoints (output, 2); }},

    {"CueAndInfoListGetNoSamplerChunk", "tagged.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -30.0f);
         return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("cue ", cueBody (2, 2)),
                          riffChunk ("LIST", infoListBody ("Someone")), riffChunk ("data", tone.audio)}); },
     Outcome::readAsItIs, toneFrames, [] (const juce::MemoryBlock& output)
     {
         expectCuePoints (output, 2);
         const auto info = findChunk (output, "LIST");
         const auto* text = static_cast<const char*> (info.getData());
         const char artist[] = "IART\x08\0\0\0Someone";
         ASSERT_GE (info.getSize(), 4u);
         EXPECT_EQ (std::memcmp (text, "INFO", 4), 0);
         EXPECT_NE (std::search (text, text + info.getSize(), artist, artist + sizeof (artist) - 1), text + info.getSize()); }},

    {"SamplerChunkIsKept", "sampler.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -30.0f);
         return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("smpl", samplerBody()), riffChunk ("data", tone.audio)}); },
     Outcome::readAsItIs, toneFrames, [] (const juce::MemoryBlock& output)
     {
         const auto sampler = findChunk (output, "smpl");
         ASSERT_EQ (sampler.getSize(), samplerBody().getSize());
         EXPECT_TRUE (sampler == samplerBody()); }},

    {"IxmlEndsInACutUtf8Sequence", "ixml.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -30.0f);
         return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio),
                          riffChunk ("iXML", textBody ("<BWFXML><ASWG><project>caf\xC3"))}); },
     Outcome::readAsItIs},

    {"AxmlEndsInACutUtf8Sequence", "axml.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -30.0f);
         return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("axml", textBody ("<ebucore:ebuCoreMain>\xE2\x82")), riffChunk ("data", tone.audio)}); },
     Outcome::readAsItIs},

    // JUCE's own check passes "C0 80" (a zero in two bytes); its strings would not hold it.
    {"IxmlWithOverlongUtf8", "overlong.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -30.0f);
         return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio),
                          riffChunk ("iXML", textBody ("<BWFXML>a\xC0\x80\xC0\x80\xC0\x80\xC0\x80</BWFXML>"))}); },
     Outcome::readAsItIs, toneFrames, [] (const juce::MemoryBlock& output)
     { expectNoChunk (output, "iXML"); }},

    {"FormatChunkWithoutData", "nodata.wav", [] (const juce::File& scratch)
     { return wavFile ({riffChunk ("fmt ", toneParts (scratch, -30.0f).format)}); },
     Outcome::refusedWithoutAudio},

    {"Rf64BextOfTwoGigabytesWithoutData", "bext.wav", [] (const juce::File& scratch)
     {
         juce::MemoryBlock description (64 * 1024);
         description.fillWith ('d');
         return wavFile ({riffChunk ("fmt ", toneParts (scratch, -30.0f).format), riffChunk ("bext", description, 0x80000000)}, true); },
     Outcome::refusedWithoutAudio},

    {"LoudInputCutShort", "cutloud.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -14.0f);
         const auto whole = wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio)});
         return cut (whole, whole.getSize() - tone.audio.getSize() / 2); },
     Outcome::readAsItIs, toneFrames / 2},

    // Compliant, so copied as they are: written anew instead (see DamagedCopies).
    {"CompliantInputCutShort", "cutfine.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -23.0f);
         const auto whole = wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio)});
         return cut (whole, whole.getSize() - tone.audio.getSize() / 2); },
     Outcome::readAsItIs, toneFrames / 2},

    // Half of the sound chunk is cut, its 8 bytes of offset and block size among what stays.
    {"CompliantAiffCutShort", "cutfine.aiff", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -23.0f, true);
         const auto whole = aiffFile ({aiffChunk ("COMM", tone.format), aiffChunk ("SSND", tone.audio)});
         return cut (whole, whole.getSize() - tone.audio.getSize() / 2); },
     Outcome::readAsItIs, toneFrames / 2 - 1},
};

/** A Core whose workers' log is kept; the Core ends before the log does. */
class LoggedCoreTest : public CoreTestBase
{
protected:
    ~LoggedCoreTest() override { core.reset(); }

    CollectingLogger log;
};

class DamagedContainers : public LoggedCoreTest,
                          public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P (DamagedContainers, AreRefusedOrReadAsTheyAreInBoundedTime)
{
    const auto& c = GetParam();
    auto& batchCore = makeCore();
    ASSERT_TRUE (batchCore.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    const auto input = file (c.fileName);
    const auto bytes = c.make (file ("scratch.wav"));
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto error = withinTimeLimit ("the import of " + juce::String (c.name), [&]
                                        { return batchCore.importFiles (input, false); });

    if (c.outcome == Outcome::refusedWithoutAudio)
    {
        EXPECT_EQ (error.getCode(), ImportError::unsupportedAudioFormat);
        EXPECT_EQ (error.getDetailText(), "the file holds no audio data");
        EXPECT_EQ (batchCore.getNumJobs(), 0);
        return;
    }

    ASSERT_FALSE (error.isError()) << error.getDescription() << " " << error.getDetailText();

    if (c.outcome == Outcome::imported)
    {
        ASSERT_EQ (batchCore.getNumJobs(), 1);
        c.checkStream (batchCore.getJobs()[0]->getStreamInfo());
        return;
    }

    batchCore.setProcessingWithNormalizing (true);
    batchCore.startProcessing (true);

    if (!pumpUntil ([&]
                    { return !batchCore.isUserBatchRunning(); },
                    stepTimeoutSeconds * 1000))
    {
        std::fprintf (stderr, "the batch of %s did not end within %d s\n", c.name, stepTimeoutSeconds);
        std::fflush (stderr);
        std::abort(); // the Core's end would wait for a worker that never returns
    }

    auto* job = batchCore.getJobList().getJobByInputFile (input);
    ASSERT_NE (job, nullptr);
    const auto output = juce::File (job->getOutputFile());

    EXPECT_EQ (WorkerFixtures::whatIsWrongWithAJobReadAsItIs (*job, input), "") << log.getText();
    EXPECT_EQ (job->getStreamInfo().lengthInSamples, c.framesHeld);
    ASSERT_TRUE (output.existsAsFile()) << log.getText();

    const auto written = withinTimeLimit ("reading the output of " + juce::String (c.name), [&]
                                          { return WorkerFixtures::readBack (output); });
    EXPECT_EQ (written.lengthInSamples, c.framesHeld);
    EXPECT_EQ (written.numChannels, 2);

    juce::MemoryBlock outputBytes;
    ASSERT_TRUE (output.loadFileAsData (outputBytes));

    // No more than the audio and what the input's metadata becomes in WAV (an AIFF marker
    // of 14 bytes, say, a cue point of 24 and a label of 20).
    const auto inputAudioBytes = juce::jmax (findChunk (bytes, "data").getSize(), findChunk (bytes, "SSND").getSize());
    const auto inputMetadataBytes = (juce::int64)bytes.getSize() - (juce::int64)inputAudioBytes;
    EXPECT_LE ((juce::int64)outputBytes.getSize(), c.framesHeld * 2 * 3 + 1024 + 4 * inputMetadataBytes);

    if (c.checkOutput)
        c.checkOutput (outputBytes);
}

//==============================================================================
struct BrokenOffCase
{
    const char* name;
    std::function<juce::MemoryBlock (const ToneParts& tone)> make;
    bool holdsAudio = true; ///< false: refused as holding no audio data (as its sizes say)
};

/** The bytes of a format chunk as wavFile writes it (its tag, size and body). */
juce::int64 formatChunkBytes (const ToneParts& tone)
{
    return (juce::int64)riffChunk ("fmt ", tone.format).getSize();
}

// Recordings that broke off before their header was finished, and files whose sizes
// agree with their chunks, which are read as their sizes say. FFmpeg decodes every frame
// of the first; the job must read as many.
const BrokenOffCase brokenOffCases[] = {
    {"RiffSizeZero", [] (const ToneParts& tone)
     { return withRiffSize (wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio)}), 0); }},

    {"RiffSizeEndsWhereTheDataChunkStarts", [] (const ToneParts& tone)
     { return withRiffSize (wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio)}), (juce::uint32) (4 + formatChunkBytes (tone))); }},

    {"RiffSizeEndsAfterTheDataChunksHeader", [] (const ToneParts& tone)
     { return withRiffSize (wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio)}), (juce::uint32) (4 + formatChunkBytes (tone) + 8)); }},

    {"DataSizeZero", [] (const ToneParts& tone)
     { return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio, 0)}); }},

    // What a recorder writes first: sizes for a header and no audio, then the audio.
    {"HeaderOfAnEmptyRecordingBeforeItsAudio", [] (const ToneParts& tone)
     { return withRiffSize (wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio, 0)}), (juce::uint32) (4 + formatChunkBytes (tone) + 8)); }},

    {"SizesThatAgreeLeaveTrailingBytesOut", [] (const ToneParts& tone)
     {
         juce::MemoryOutputStream out;
         out << wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio)});
         juce::Random random (4711);
         for (int i = 0; i < 4000; ++i)
             out.writeByte ((char)random.nextInt (256));
         return out.getMemoryBlock(); }},

    {"EmptyDataChunkFollowedByAChunkStaysEmpty", [] (const ToneParts& tone)
     { return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", {}), riffChunk ("LIST", infoListBody ("Someone"))}); },
     false},
};

class BrokenOffRecordings : public LoggedCoreTest,
                            public ::testing::WithParamInterface<BrokenOffCase>
{
};

TEST_P (BrokenOffRecordings, AreReadToTheEndOfTheFileAsFfmpegReadsThem)
{
    const auto& c = GetParam();
    auto& batchCore = makeCore();
    ASSERT_TRUE (batchCore.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    const auto input = file ("take.wav");
    const auto bytes = c.make (toneParts (file ("scratch.wav"), -14.0f));
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto error = batchCore.importFiles (input, false);

    if (!c.holdsAudio)
    {
        EXPECT_EQ (error.getCode(), ImportError::unsupportedAudioFormat);
        EXPECT_EQ (error.getDetailText(), "the file holds no audio data");
        return;
    }

    ASSERT_FALSE (error.isError()) << error.getDescription() << " " << error.getDetailText();
    const auto ffmpegFrames = (juce::int64)compressed_fixtures::decodeWithFfmpeg (input, 2).getNumSamples();
    EXPECT_EQ (ffmpegFrames, toneFrames);

    ASSERT_TRUE (runBatch (true, stepTimeoutSeconds * 1000));
    auto* job = batchCore.getJobList().getJobByInputFile (input);
    ASSERT_NE (job, nullptr);
    EXPECT_EQ (WorkerFixtures::whatIsWrongWithAJobReadAsItIs (*job, input), "") << log.getText();
    EXPECT_EQ (job->getStreamInfo().lengthInSamples, ffmpegFrames);

    // Too loud for the profile: the output is written anew, as long as the input.
    const juce::File output (job->getOutputFile());
    ASSERT_TRUE (output.existsAsFile()) << log.getText();
    EXPECT_EQ (WorkerFixtures::readBack (output).lengthInSamples, ffmpegFrames);
}

INSTANTIATE_TEST_SUITE_P (Cases, BrokenOffRecordings, ::testing::ValuesIn (brokenOffCases),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

//==============================================================================
/** What a program prints (its output and its errors) when it ends within 60 s; empty
    when it cannot be started. */
juce::String outputOfTool (const juce::StringArray& command)
{
    juce::ChildProcess tool;

    if (!tool.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    const auto text = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    return text;
}

/** What `ffmpeg -i source -f wav -` writes into a pipe: a WAV file whose RIFF and data
    sizes stay 0xFFFFFFFF, since the tool cannot go back to fill them in. */
juce::MemoryBlock pipedThroughFfmpeg (const juce::File& source)
{
    juce::ChildProcess ffmpeg;
    juce::MemoryOutputStream piped;

    if (ffmpeg.start ({"ffmpeg", "-nostdin", "-v", "error", "-i", source.getFullPathName(), "-c:a", "pcm_s24le", "-f", "wav", "-"},
                      juce::ChildProcess::wantStdOut))
    {
        char buffer[65536];

        for (int got; (got = ffmpeg.readProcessOutput (buffer, (int)sizeof (buffer))) > 0;)
            piped.write (buffer, (size_t)got);

        ffmpeg.waitForProcessToFinish (60000);
    }

    return piped.getMemoryBlock();
}

/** A stereo tone at the peak level, written by JUCE's FLAC writer (its stream information
    announces toneFrames). */
juce::MemoryBlock flacTone (const juce::File& scratch, float peakDb)
{
    const auto signal = WorkerFixtures::sine (toneRate, 997.0, peakDb);
    juce::AudioBuffer<float> buffer (2, (int)toneFrames);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < (int)toneFrames; ++i)
            buffer.setSample (ch, i, signal (ch, i));

    scratch.deleteFile();

    {
        juce::FlacAudioFormat flac;
        auto stream = scratch.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), toneRate, 2, 24, {}, 0));

        if (writer == nullptr)
            return {};

        stream.release(); // the writer owns it
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    juce::MemoryBlock bytes;
    scratch.loadFileAsData (bytes);
    scratch.deleteFile();
    return bytes;
}

/** Expects a well-formed WAV or AIFF file of numFrames stereo frames: its RIFF or FORM size
    counts the bytes that follow it, and JUCE's own reader (given the file as it is),
    ffprobe and sox read numFrames from its header without a word of warning. */
void expectWellFormed (const juce::File& written, juce::int64 numFrames)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (written.loadFileAsData (bytes));
    ASSERT_GE (bytes.getSize(), 12u);
    const auto* head = static_cast<const char*> (bytes.getData());
    const bool aiff = std::memcmp (head, "FORM", 4) == 0;
    EXPECT_TRUE (aiff || std::memcmp (head, "RIFF", 4) == 0);
    const auto outerSize = aiff ? juce::ByteOrder::bigEndianInt (head + 4) : juce::ByteOrder::littleEndianInt (head + 4);
    EXPECT_EQ ((juce::int64)outerSize + 8, (juce::int64)bytes.getSize());

    std::unique_ptr<juce::AudioFormat> format;
    if (aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, numFrames);
    EXPECT_EQ (reader->numChannels, 2u);

    const auto path = written.getFullPathName();
    EXPECT_EQ (outputOfTool ({"ffprobe", "-v", "warning", "-select_streams", "a:0", "-show_entries", "stream=channels,duration_ts",
                              "-of", "default=noprint_wrappers=1", path}),
               "channels=2\nduration_ts=" + juce::String (numFrames) + "\n");
    EXPECT_EQ (outputOfTool ({"sox", "--i", "-s", path}), juce::String (numFrames) + "\n");
}

/** The ways a job copies its input as its output. */
enum class CopyPath
{
    normalise,  ///< a compliant input in "Scan & Normalize" mode
    scanCopies, ///< a scanned input, copies enabled
    watchFolder ///< a compliant input dropped into the watch folder (normalise mode)
};

struct CopyCase
{
    const char* name;
    const char* fileName;
    std::function<juce::MemoryBlock (const juce::File& scratch)> make;
    juce::int64 framesHeld;        ///< the whole frames the input holds; what a well-formed copy holds (0: what decodes)
    const char* failure = nullptr; ///< the start of the failure of a scan's copy, when it must fail; normalising
                                   ///< then writes the input anew as a WAV file of what decodes
};

// Compliant tones (-23 dBFS peak measures about -23 LUFS), damaged so that their headers
// and the audio they hold disagree.
const CopyCase copyCases[] = {
    {"WavPipedByFfmpeg", "piped.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -23.0f);
         const auto whole = wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio)});
         const auto source = scratch.getSiblingFile ("source.wav");
         source.replaceWithData (whole.getData(), whole.getSize());
         auto piped = pipedThroughFfmpeg (source);
         source.deleteFile();
         EXPECT_TRUE (piped.getSize() > 8 && juce::ByteOrder::littleEndianInt (static_cast<const char*> (piped.getData()) + 4) == 0xFFFFFFFFu);
         return piped; },
     toneFrames},

    // Half the frames, then half a frame (24-bit stereo: 6 bytes a frame).
    {"WavCutInsideAFrame", "midframe.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -23.0f);
         const auto whole = wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio)});
         return cut (whole, whole.getSize() - tone.audio.getSize() + (size_t)(toneFrames / 2) * 6 + 3); },
     toneFrames / 2},

    {"Rf64Ds64ClaimsTwiceTheData", "rf64.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -23.0f);
         return wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio, 0xFFFFFFFF)}, true,
                         2 * (juce::int64)tone.audio.getSize()); },
     toneFrames},

    // The sound chunk's offset and block size (8 bytes), half the frames and one byte more
    // (16-bit stereo: 4 bytes a frame).
    {"AiffCutShort", "cut.aiff", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -23.0f, true);
         const auto whole = aiffFile ({aiffChunk ("COMM", tone.format), aiffChunk ("SSND", tone.audio)});
         return cut (whole, whole.getSize() - tone.audio.getSize() + 8 + (size_t)(toneFrames / 2) * 4 + 1); },
     toneFrames / 2},

    // Recordings that broke off before their sizes were written.
    {"WavWithRiffSizeZero", "riff0.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -23.0f);
         return withRiffSize (wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio)}), 0); },
     toneFrames},

    {"WavWithDataSizeZero", "data0.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -23.0f);
         return withRiffSize (wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio, 0)}), (juce::uint32) (4 + formatChunkBytes (tone) + 8)); },
     toneFrames},

    {"FlacCutShort", "cut.flac", [] (const juce::File& scratch)
     {
         const auto whole = flacTone (scratch, -23.0f);
         return cut (whole, whole.getSize() / 2); },
     0, "the input is not copied as an output: cut.flac announces 120000 frames, "},
};

class DamagedCopies : public LoggedCoreTest,
                      public ::testing::WithParamInterface<std::tuple<CopyCase, CopyPath>>
{
protected:
    /** Drops a copy of the input into the watch folder (normalising) and waits until it is
        gone (or kept as processed: a cut file stays for its writer) and no job is left. @returns false when that takes too long; sets inputGoneEarly
        when the dropped file was ever missing while no output matching outputPattern was in
        place. */
    bool runThroughWatchFolder (const juce::File& input, const juce::String& outputPattern, bool& inputGoneEarly)
    {
        const auto watchInput = file ("watch-in"), watchOutput = file ("watch-out");
        watchInput.createDirectory();
        watchOutput.createDirectory();
        ioProvider.setWatchfolderInputDir (watchInput);
        ioProvider.setWatchfolderOutputDir (watchOutput);

        auto watchFolder = std::make_unique<WatchFolder> (*core);
        watchFolder->setRescanIntervalMs (50);
        // A damaged file that says it holds more than it does waits out the watch folder's
        // longer wait, as a recorder that died leaves it; short here.
        watchFolder->setIncompleteSettleMs (200);
        core->setWatchFolder (std::move (watchFolder));
        core->setProcessingWithNormalizing (true);

        const auto dropped = watchInput.getChildFile (input.getFileName());
        const auto staged = file ("staged").getChildFile (input.getFileName());
        staged.getParentDirectory().createDirectory();
        input.copyFileTo (staged);
        staged.moveFileTo (dropped); // whole at once
        core->setWatchfolderEnabled (true);

        const bool ended = pumpUntil ([&]
                                      {
            if (!dropped.exists() && watchOutput.findChildFiles (juce::File::findFiles, true, outputPattern).isEmpty())
                inputGoneEarly = true;

            const bool done = !dropped.exists() || !KeptInputs::read (watchInput).empty();
            return done && core->getNumJobs() == 0 && !core->isWatchfolderRunActive(); },
                                      stepTimeoutSeconds * 1000);

        core->setWatchfolderEnabled (false);
        return ended;
    }
};

TEST_P (DamagedCopies, AreWrittenWellFormedOrFailSayingWhy)
{
    const auto& [c, path] = GetParam();
    auto& copyCore = makeCore();
    ASSERT_TRUE (copyCore.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    const auto bytes = c.make (file ("scratch"));
    ASSERT_GT (bytes.getSize(), 1000u);
    const auto input = file (c.fileName);
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
    juce::File outputFolder = file ("out");
    ProcessingJob* job = nullptr;

    // An input that a scan may not copy is written anew as a WAV file when normalised.
    const bool writtenAnew = c.failure != nullptr && path != CopyPath::scanCopies;
    const auto outputPattern = writtenAnew ? juce::String ("*.wav") : "*" + input.getFileExtension();

    if (path == CopyPath::watchFolder)
    {
        outputFolder = file ("watch-out");
        bool inputGoneEarly = false;
        ASSERT_TRUE (runThroughWatchFolder (input, outputPattern, inputGoneEarly)) << log.getText();
        EXPECT_FALSE (inputGoneEarly);
    }
    else
    {
        import (input);
        copyCore.setDisableSavingCompliantsOnScan (false); // a scanned input is copied
        ASSERT_TRUE (runBatch (path == CopyPath::normalise, stepTimeoutSeconds * 1000));
        job = copyCore.getJobList().getJobByInputFile (input);
        ASSERT_NE (job, nullptr);
    }

    const auto outputs = outputFolder.findChildFiles (juce::File::findFiles, true, outputPattern);

    if (c.failure != nullptr && !writtenAnew)
    {
        // The failure names the frames announced and the frames the job decoded.
        const auto text = log.getText();
        ASSERT_TRUE (text.contains (c.failure)) << text;
        const auto decoded = text.fromFirstOccurrenceOf (c.failure, false, false).upToFirstOccurrenceOf (" decode", false, false);
        EXPECT_TRUE (decoded.containsOnly ("0123456789") && decoded.getLargeIntValue() > 0 && decoded.getLargeIntValue() < toneFrames) << text;

        if (job != nullptr)
        {
            EXPECT_TRUE (job->hasErrorsOccured());
            EXPECT_EQ (decoded.getLargeIntValue(), job->getStreamInfo().lengthInSamples);
        }

        EXPECT_TRUE (outputs.isEmpty());
        return;
    }

    ASSERT_EQ (outputs.size(), 1) << log.getText();
    const auto& written = outputs.getReference (0);
    // What a copy must hold: the input's own audio, or, for an input written anew, what
    // FFmpeg's command line decodes of it (a cut FLAC file's reader pads to what it announces).
    const auto original = writtenAnew ? compressed_fixtures::decodeWithFfmpeg (input, 2)
                                      : WorkerFixtures::readBack (input).samples;
    const auto framesHeld = c.framesHeld > 0 ? c.framesHeld : (juce::int64)original.getNumSamples();
    ASSERT_GT (framesHeld, 0);
    ASSERT_LE (framesHeld, (juce::int64)original.getNumSamples());

    if (job != nullptr)
    {
        EXPECT_EQ (WorkerFixtures::whatIsWrongWithAJobReadAsItIs (*job, input), "") << log.getText();
        EXPECT_EQ (job->getStreamInfo().lengthInSamples, framesHeld);
        EXPECT_EQ (job->getOutputFile(), written.getFullPathName());
        EXPECT_EQ (job->isCompliant(), !job->hasErrorsOccured()) << "a compliant input, unless it is cut";
    }

    expectWellFormed (written, framesHeld);

    if (!writtenAnew)
    {
        EXPECT_LE (written.getSize(), (juce::int64)bytes.getSize());
    }

    // The audio is the input's, sample for sample (written anew at unity gain: within the
    // rounding of its own samples' word length).
    const auto copy = WorkerFixtures::readBack (written);
    ASSERT_EQ (copy.samples.getNumSamples(), (int)framesHeld);
    for (int ch = 0; ch < 2; ++ch)
    {
        if (!writtenAnew)
        {
            EXPECT_EQ (std::memcmp (copy.samples.getReadPointer (ch), original.getReadPointer (ch), sizeof (float) * (size_t)framesHeld), 0);
            continue;
        }

        float largestDifference = 0.0f;
        for (int i = 0; i < (int)framesHeld; ++i)
            largestDifference = juce::jmax (largestDifference, std::abs (copy.samples.getSample (ch, i) - original.getSample (ch, i)));
        EXPECT_LE (largestDifference, 1.0f / 8388608.0f) << "channel " << ch;
    }
}

std::string copyCaseName (const ::testing::TestParamInfo<std::tuple<CopyCase, CopyPath>>& info)
{
    static const char* const copyPathNames[] = {"Normalise", "ScanCopies", "WatchFolder"};
    return std::string (std::get<0> (info.param).name) + copyPathNames[(int)std::get<1> (info.param)];
}

INSTANTIATE_TEST_SUITE_P (Cases, DamagedCopies,
                          ::testing::Combine (::testing::ValuesIn (copyCases),
                                              ::testing::Values (CopyPath::normalise, CopyPath::scanCopies, CopyPath::watchFolder)),
                          copyCaseName);

INSTANTIATE_TEST_SUITE_P (Cases, DamagedContainers, ::testing::ValuesIn (damageCases),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });
} // namespace
