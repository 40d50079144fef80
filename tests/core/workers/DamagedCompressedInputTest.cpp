// Damaged and unusual MP3 and Ogg Vorbis files through the real job core (import, scan and
// normalise in one run): a file whose damage lies inside its stream (an Ogg file's pages
// too: a checksum that fails, a page lost, a zeroed block), or that cannot be decoded on (its
// channels or rate change), fails, and the reason names the time; an unusual valid file is
// as long as FFmpeg's own command-line decode, and so is its output;
// none crashes, hangs or writes more than its audio.

#include "core/reports/JobReport.h"
#include "core/support/CoreFixtures.h"
#include "support/CompressedFixtures.h"
#include "support/OggPages.h"

#include <mutex>

using namespace CoreFixtures;

namespace damaged_compressed_input
{
/** Keeps every line written to JUCE's log (the workers log why a job failed). */
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        lines.add (message);
    }

    juce::StringArray getLines() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return lines;
    }

private:
    mutable std::mutex mutex;
    juce::StringArray lines;
};

/** Loud tone and seeded noise on each channel (far above the profile's target, so that
    normalising writes a new file), written as a 16-bit WAV and encoded by ffmpeg. */
juce::MemoryBlock encodeLoud (const juce::File& folder, const juce::String& name, int numChannels, int sampleRate,
                              double seconds, const juce::StringArray& codecArguments)
{
    const auto wavFile = folder.getChildFile (name + "-source.wav");
    const auto encoded = folder.getChildFile (name);
    const auto numFrames = (int)(seconds * sampleRate);
    juce::Random random (4711 + numChannels * 100 + sampleRate);
    juce::AudioBuffer<float> signal (numChannels, numFrames);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numFrames; ++i)
            signal.setSample (ch, i, 0.4f * (float)std::sin (juce::MathConstants<double>::twoPi * (330.0 + 110.0 * ch) * i / sampleRate) + 0.2f * (random.nextFloat() - 0.5f));

    {
        wavFile.deleteFile();
        auto stream = wavFile.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, (unsigned int)numChannels, 16, {}, 0) : nullptr);

        if (writer == nullptr)
            return {};

        stream.release(); // the writer owns it now
        writer->writeFromAudioSampleBuffer (signal, 0, numFrames);
    }

    juce::StringArray arguments{"-i", wavFile.getFullPathName()};
    arguments.addArray (codecArguments);
    arguments.add (encoded.getFullPathName());
    juce::MemoryBlock bytes;

    if (compressed_fixtures::runFfmpeg (arguments))
        encoded.loadFileAsData (bytes);

    wavFile.deleteFile();
    encoded.deleteFile();
    return bytes;
}

juce::MemoryBlock mp3 (const juce::File& folder, int numChannels, int sampleRate, double seconds)
{
    return encodeLoud (folder, "part.mp3", numChannels, sampleRate, seconds, {"-c:a", "libmp3lame", "-b:a", "128k"});
}

/** An MP3 without Xing frame or tags, so that such parts join into one stream. */
juce::MemoryBlock rawMp3 (const juce::File& folder, int numChannels, int sampleRate, double seconds)
{
    return encodeLoud (folder, "part.mp3", numChannels, sampleRate, seconds,
                       {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"});
}

juce::MemoryBlock vorbis (const juce::File& folder, int numChannels, int sampleRate, double seconds)
{
    return encodeLoud (folder, "part.ogg", numChannels, sampleRate, seconds, {"-c:a", "libvorbis"});
}

juce::MemoryBlock joined (const std::vector<juce::MemoryBlock>& parts)
{
    juce::MemoryBlock bytes;
    for (const auto& part : parts)
        bytes.append (part.getData(), part.getSize());
    return bytes;
}

/** The bytes with count bytes from start on replaced by seeded noise. */
juce::MemoryBlock withGarbage (juce::MemoryBlock bytes, size_t start, size_t count)
{
    juce::Random random (99);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    for (size_t i = start; i < juce::jmin (start + count, bytes.getSize()); ++i)
        data[i] = (juce::uint8)random.nextInt (256);
    return bytes;
}

/** The Ogg file with one byte of its Vorbis setup header (the third header packet, on the
    second page of a file from ffmpeg) set to 0xFF, checksum made valid again. */
juce::MemoryBlock withSetupByte (const juce::MemoryBlock& bytes, size_t offsetInSetup)
{
    auto pages = ogg_pages::split (bytes);
    if (pages.size() < 2)
        return {};

    auto& page = pages[1];
    const auto* data = ogg_pages::bytesOf (page);
    for (size_t i = 0; i + 7 <= page.getSize(); ++i)
    {
        if (data[i] == 5 && std::memcmp (data + i + 1, "vorbis", 6) == 0 && i + offsetInSetup < page.getSize())
        {
            ogg_pages::bytesOf (page)[i + offsetInSetup] = 0xFF;
            ogg_pages::updateChecksum (page);
            return ogg_pages::join (pages);
        }
    }

    return {};
}

/** The Ogg file whose last page's granule position claims the given number of frames. */
juce::MemoryBlock withLastGranule (const juce::MemoryBlock& bytes, juce::int64 frames)
{
    auto pages = ogg_pages::split (bytes);
    if (pages.empty())
        return {};

    ogg_pages::writeField (pages.back(), ogg_pages::granuleField, 8, (juce::uint64)frames);
    ogg_pages::updateChecksum (pages.back());
    return ogg_pages::join (pages);
}

/** A 20 s Ogg Vorbis file with damage where its audio passes 10 s: the page after the
    first one whose granule position reaches 10 s (pages of a second at most, so that the
    damage's first audio lies before 11 s) gets a byte flipped (its checksum then fails), is
    removed, or is zeroed in part with the bytes after it. */
juce::MemoryBlock vorbisDamagedAtTenSeconds (const juce::File& folder, int how)
{
    auto pages = ogg_pages::split (vorbis (folder, 2, 44100, 20.0));
    size_t k = 2;
    while (k + 2 < pages.size() && ogg_pages::granuleOf (pages[k]) < 10 * 44100)
        ++k;

    if (k + 2 >= pages.size() || ogg_pages::granuleOf (pages[k]) >= 11 * 44100)
        return {};

    auto& next = pages[k + 1];

    if (how == 0)
        ogg_pages::bytesOf (next)[next.getSize() / 2] ^= 0x01;
    else if (how == 1)
        pages.erase (pages.begin() + (long)k + 1);

    auto bytes = ogg_pages::join (pages);

    if (how == 2)
    {
        size_t start = 100;
        for (size_t i = 0; i <= k; ++i)
            start += pages[i].getSize();
        juce::zeromem (static_cast<char*> (bytes.getData()) + start, juce::jmin ((size_t)4096, bytes.getSize() - start));
    }

    return bytes;
}

struct DamagedCase
{
    const char* name;
    const char* extension;
    std::function<juce::MemoryBlock (const juce::File& folder)> make;
    const char* failsAt;                    ///< the time the job's error names; nullptr: the job succeeds
    int slackFrames;                        ///< one codec frame: how far the length may differ from ffmpeg's
    juce::StringArray ffmpegStreamChoice{}; ///< ffmpeg arguments choosing the stream it decodes
};

constexpr int mp3Frame = 1152;
constexpr int vorbisBlock = 2048; // the long block at 44.1 kHz

const DamagedCase damagedCases[] = {
    {"mp3GarbageInTheMiddle", ".mp3", [] (const juce::File& folder)
     {
         const auto bytes = mp3 (folder, 2, 44100, 20.0);
         return withGarbage (bytes, bytes.getSize() / 2, 2000);
     },
     "00:00:09", 0},
    {"mp3RateChange", ".mp3", [] (const juce::File& folder)
     { return joined ({rawMp3 (folder, 2, 44100, 10.0), rawMp3 (folder, 2, 48000, 2.0)}); },
     "00:00:10", 0},
    {"mp3DamagedToTheEnd", ".mp3", [] (const juce::File& folder)
     {
         // A constant bit rate: 10.5 s of 20 s lie before the damage.
         const auto bytes = mp3 (folder, 2, 44100, 20.0);
         const auto start = bytes.getSize() * 105 / 200;
         return withGarbage (bytes, start, bytes.getSize() - start);
     },
     "00:00:10", 0},
    {"oggChainedAlike", ".ogg", [] (const juce::File& folder)
     { return ogg_pages::chain ({vorbis (folder, 2, 44100, 3.0), vorbis (folder, 2, 44100, 2.0)}); },
     nullptr, vorbisBlock},
    {"oggChainedStereoThenMono", ".ogg", [] (const juce::File& folder)
     { return ogg_pages::chain ({vorbis (folder, 2, 44100, 3.0), vorbis (folder, 1, 44100, 2.0)}); },
     "00:00:03", 0},
    {"oggChained51ThenMono", ".ogg", [] (const juce::File& folder)
     { return ogg_pages::chain ({vorbis (folder, 6, 44100, 3.0), vorbis (folder, 1, 44100, 2.0)}); },
     "00:00:03", 0},
    {"oggChainedMonoThenStereo", ".ogg", [] (const juce::File& folder)
     { return ogg_pages::chain ({vorbis (folder, 1, 44100, 3.0), vorbis (folder, 2, 44100, 2.0)}); },
     "00:00:03", 0},
    {"oggChainedRateChange", ".ogg", [] (const juce::File& folder)
     { return ogg_pages::chain ({vorbis (folder, 2, 44100, 3.0), vorbis (folder, 2, 22050, 2.0)}); },
     "00:00:03", 0},
    {"oggChainedVorbisThenOpus", ".ogg", [] (const juce::File& folder)
     { return ogg_pages::chain ({vorbis (folder, 2, 48000, 3.0), encodeLoud (folder, "part.opus", 2, 48000, 2.0, {"-c:a", "libopus", "-f", "ogg"})}); },
     "00:00:03", 0},
    {"oggPageChecksumFails", ".ogg", [] (const juce::File& folder)
     { return vorbisDamagedAtTenSeconds (folder, 0); },
     "00:00:10", 0},
    {"oggPageRemoved", ".ogg", [] (const juce::File& folder)
     { return vorbisDamagedAtTenSeconds (folder, 1); },
     "00:00:10", 0},
    {"oggZeroedBlock", ".ogg", [] (const juce::File& folder)
     { return vorbisDamagedAtTenSeconds (folder, 2); },
     "00:00:10", 0},
    {"oggLastGranuleClaimsTenHours", ".ogg", [] (const juce::File& folder)
     { return withLastGranule (vorbis (folder, 2, 44100, 2.5), (juce::int64)10 * 3600 * 44100); },
     nullptr, vorbisBlock},
};

/** What ffmpeg's command line decodes of the file (its first audio stream unless told),
    in frames; -1 when it fails. */
juce::int64 framesFfmpegDecodes (const juce::File& file, const juce::StringArray& streamChoice, int numChannels)
{
    const auto raw = file.getSiblingFile (file.getFileNameWithoutExtension() + "-decoded.f32");
    juce::StringArray arguments{"-i", file.getFullPathName()};
    arguments.addArray (streamChoice);
    arguments.addArray ({"-f", "f32le", raw.getFullPathName()});

    if (!compressed_fixtures::runFfmpeg (arguments))
        return -1;

    const auto frames = raw.getSize() / (juce::int64) (sizeof (float) * (size_t)numChannels);
    raw.deleteFile();
    return frames;
}

class DamagedCompressedInput : public CoreTestBase
{
protected:
    // The Core's threads end before the logger they write to goes.
    ~DamagedCompressedInput() override { core.reset(); }

    ProcessingJob* jobOf (const juce::File& input) const
    {
        for (auto* job : core->getJobs())
            if (juce::File (job->getInputFiles()[0]) == input)
                return job;

        return nullptr;
    }

    static juce::int64 framesInWav (const juce::File& wavFile)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (wavFile.createInputStream().release(), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    CapturingLogger log;
};

TEST_F (DamagedCompressedInput, DecodesOnLikeFfmpegOrFailsNamingTheTime)
{
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    const auto parts = file ("parts");
    ASSERT_TRUE (parts.createDirectory());

    for (const auto& damaged : damagedCases)
    {
        const auto input = file (juce::String (damaged.name) + damaged.extension);
        const auto bytes = damaged.make (parts);
        ASSERT_GT (bytes.getSize(), 0u) << damaged.name << " was not made";
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
        import (input);
    }

    // Scan and normalise in one run; on a 10-hour claim it must still end in seconds.
    ASSERT_TRUE (runBatch (true, 120000)) << "the run did not end";

    for (const auto& damaged : damagedCases)
    {
        SCOPED_TRACE (damaged.name);
        const auto input = file (juce::String (damaged.name) + damaged.extension);
        const auto* job = jobOf (input);
        ASSERT_NE (job, nullptr);
        const auto outputs = job->getOutputFiles();

        if (damaged.failsAt != nullptr)
        {
            EXPECT_TRUE (job->hasErrorsOccured());
            EXPECT_FALSE (job->hasSuccessfullyBeenNormalized());
            for (const auto& output : outputs)
                EXPECT_FALSE (juce::File (output).exists()) << output;

            // The worker logs why the job failed, with the time of the fault.
            bool named = false;
            for (const auto& line : log.getLines())
                named = named || (line.contains (job->getJobName()) && line.contains (juce::String (" at ") + damaged.failsAt));
            EXPECT_TRUE (named) << log.getLines().joinIntoString ("\n");

            // The row's details and the summary say so too, not only the log.
            const auto shown = JobReport::failureText (*job);
            EXPECT_TRUE (shown.startsWith ("Not normalized: the input file could not be read (")) << shown;
            EXPECT_TRUE (shown.contains (juce::String (" at ") + damaged.failsAt)) << shown;
            continue;
        }

        const auto info = job->getStreamInfo();
        const auto reference = framesFfmpegDecodes (input, damaged.ffmpegStreamChoice, info.getNumChannels());
        ASSERT_GT (reference, 0);

        EXPECT_EQ (WorkerFixtures::whatIsWrongWithAJobReadAsItIs (*job, input), "");
        EXPECT_TRUE (job->hasSuccessfullyBeenNormalized());
        EXPECT_NEAR ((double)info.lengthInSamples, (double)reference, (double)damaged.slackFrames);

        // The output holds the frames the job measured, no more.
        ASSERT_EQ (outputs.size(), 1);
        const juce::File output (outputs[0]);
        EXPECT_EQ (framesInWav (output), info.lengthInSamples);
        EXPECT_LT (output.getSize(), info.lengthInSamples * info.getNumChannels() * 4 + 65536);
    }
}

// A damaged Vorbis setup header (one byte set to 0xFF, page checksum valid) is refused at
// the import; once it took the program down with a division by zero.
TEST_F (DamagedCompressedInput, DamagedVorbisSetupHeaderIsRefused)
{
    auto& c = makeCore();
    const auto parts = file ("parts");
    ASSERT_TRUE (parts.createDirectory());
    const auto original = vorbis (parts, 2, 44100, 1.0);
    ASSERT_GT (original.getSize(), 0u);

    // Bytes of the codebooks; each of these made libvorbis divide by zero.
    for (const size_t offset : {(size_t)20, (size_t)500, (size_t)1000})
    {
        SCOPED_TRACE (offset);
        const auto bytes = withSetupByte (original, offset);
        ASSERT_GT (bytes.getSize(), 0u);
        const auto input = file ("setup" + juce::String ((int)offset) + ".ogg");
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto error = c.importFiles (input, false);
        EXPECT_TRUE (error.isError());
    }
}

// A compliant file is copied as it is, but one whose bytes hold damage is an error: no
// output of it is called compliant, normalising or scanning.
TEST_F (DamagedCompressedInput, ACompliantInputWithDamageFailsAndIsNeverCopied)
{
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    c.setDisableSavingCompliantsOnScan (false);
    const auto parts = file ("parts");
    ASSERT_TRUE (parts.createDirectory());

    // A 1 kHz sine on both channels reads 0 LUFS at full scale: this one reads -23 LUFS.
    const auto source = parts.getChildFile ("compliant.wav");
    ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-f", "lavfi", "-i", "aevalsrc=0.0708*sin(2*PI*1000*t)|0.0708*sin(2*PI*1000*t):s=44100:d=20",
                                                  source.getFullPathName()}));
    const auto clean = file ("clean.mp3"), damaged = file ("damaged.mp3");
    ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", source.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "128k", clean.getFullPathName()}));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (clean.loadFileAsData (bytes));
    bytes = withGarbage (bytes, bytes.getSize() / 2, 2000);
    ASSERT_TRUE (damaged.replaceWithData (bytes.getData(), bytes.getSize()));
    import (clean);
    import (damaged);

    for (const bool normalising : {true, false})
    {
        SCOPED_TRACE (normalising ? "normalising" : "scanning");
        if (!normalising)
        {
            ASSERT_TRUE (c.resetJobStates());
        }
        ASSERT_TRUE (runBatch (normalising));

        const auto* cleanJob = jobOf (clean);
        const auto* damagedJob = jobOf (damaged);
        ASSERT_NE (cleanJob, nullptr);
        ASSERT_NE (damagedJob, nullptr);

        // The clean one is its own copy.
        ASSERT_TRUE (cleanJob->isCompliant());
        EXPECT_FALSE (cleanJob->hasErrorsOccured()) << cleanJob->getFailureReason();
        ASSERT_GE (cleanJob->getOutputFiles().size(), 1);
        EXPECT_TRUE (cleanJob->getOutputFiles()[0].contains ("_Compliant")) << cleanJob->getOutputFiles()[0];
        EXPECT_EQ (juce::File (cleanJob->getOutputFiles()[0]).getSize(), clean.getSize());

        EXPECT_TRUE (damagedJob->hasErrorsOccured());
        EXPECT_FALSE (damagedJob->hasSuccessfullyBeenNormalized());
        const auto shown = JobReport::failureText (*damagedJob);
        EXPECT_TRUE (shown.contains ("damaged data at 00:00:09")) << shown;
        for (const auto& output : damagedJob->getOutputFiles())
            EXPECT_FALSE (juce::File (output).exists()) << output;
        EXPECT_FALSE (file ("out").getChildFile ("damaged_Compliant.mp3").exists());
        EXPECT_FALSE (file ("out").getChildFile ("damaged_Compliant.wav").exists());
    }
}
} // namespace damaged_compressed_input
