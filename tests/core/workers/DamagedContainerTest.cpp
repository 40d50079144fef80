// Damaged WAV, RF64 and AIFF files through the real job core: each is refused at the
// import with its reason, or read as the audio it holds, in bounded time; no output holds
// metadata the input did not, and a damaged input is never copied byte for byte as an
// output. Every file is written byte by byte by the test around audio from JUCE's writer.

#include "core/support/CoreFixtures.h"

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
    readAsItIs,          ///< normalised without error, as long as the audio it holds
    failsUncopied        ///< the job fails and leaves no output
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

void expectCuePoints (const juce::MemoryBlock& output, juce::uint32 count)
{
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

    {"AiffMarkChunkCounts65535OverTwo", "marks.aiff", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -30.0f, true);
         return aiffFile ({aiffChunk ("COMM", tone.format), aiffChunk ("MARK", markBody (65535, 2)), aiffChunk ("SSND", tone.audio)}); },
     Outcome::readAsItIs, toneFrames, [] (const juce::MemoryBlock& output)
     { expectCuePoints (output, 2); }},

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

    {"CompliantInputCutShort", "cutfine.wav", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -23.0f);
         const auto whole = wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio)});
         return cut (whole, whole.getSize() - tone.audio.getSize() / 2); },
     Outcome::failsUncopied},

    {"CompliantAiffCutShort", "cutfine.aiff", [] (const juce::File& scratch)
     {
         const auto tone = toneParts (scratch, -23.0f, true);
         const auto whole = aiffFile ({aiffChunk ("COMM", tone.format), aiffChunk ("SSND", tone.audio)});
         return cut (whole, whole.getSize() - tone.audio.getSize() / 2); },
     Outcome::failsUncopied},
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

    if (c.outcome == Outcome::failsUncopied)
    {
        EXPECT_TRUE (job->hasErrorsOccured());
        EXPECT_TRUE (log.getText().contains ("is damaged")) << log.getText();
        EXPECT_TRUE (file ("out").findChildFiles (juce::File::findFiles, true).isEmpty());
        return;
    }

    EXPECT_FALSE (job->hasErrorsOccured()) << log.getText();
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

class DamagedCopies : public LoggedCoreTest
{
};

TEST_F (DamagedCopies, AScanCopiesNoInputCutShort)
{
    auto& scanCore = makeCore();
    ASSERT_TRUE (scanCore.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    scanCore.setDisableSavingCompliantsOnScan (false); // every scanned input is copied

    for (auto [name, peakDb] : {std::pair<const char*, float> ("fine.wav", -23.0f), {"loud.wav", -14.0f}})
    {
        const auto tone = toneParts (file ("scratch.wav"), peakDb);
        const auto whole = wavFile ({riffChunk ("fmt ", tone.format), riffChunk ("data", tone.audio)});
        const auto bytes = cut (whole, whole.getSize() - tone.audio.getSize() / 2);
        ASSERT_TRUE (file (name).replaceWithData (bytes.getData(), bytes.getSize()));
        import (file (name));
    }

    ASSERT_TRUE (runBatch (false, stepTimeoutSeconds * 1000));

    for (auto* job : scanCore.getJobs())
    {
        // Measured as the audio it holds, and not copied.
        EXPECT_EQ (job->getStreamInfo().lengthInSamples, toneFrames / 2) << job->getJobName();
        EXPECT_TRUE (job->hasErrorsOccured()) << job->getJobName();
    }

    EXPECT_TRUE (log.getText().contains ("fine.wav is damaged")) << log.getText();
    EXPECT_TRUE (log.getText().contains ("loud.wav is damaged")) << log.getText();
    EXPECT_TRUE (file ("out").findChildFiles (juce::File::findFiles, true).isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Cases, DamagedContainers, ::testing::ValuesIn (damageCases),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });
} // namespace
