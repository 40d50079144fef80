// Damaged files never take the program down: seeded mutations of small valid files (for
// WAV, BWF and AIFF also of their chunk structure, see ChunkStructure.h; for Ogg, MP3 and
// FLAC of their pages and frames, see *StructureDamage.h) go through the
// paths that read user files (the probe and the chain's file source, the output writer, the
// profile import, the settings load, the toolkit state modules' load). Every input must
// end as a refusal, a stream that ends early, a read that fails naming where, or a loaded
// file; a crash, a hang or a sanitizer report fails the run. A FLAC file in which libFLAC
// finds a frame that fails, with frames after it, ends in a read that fails naming where
// (or a refusal, where the first frame failed), never in a whole read or a stream that
// ends early; one in which it finds none, its frame structure changed (blocks above the
// stream information's largest), is read whole. An Ogg file is judged by the test's own
// reading of its pages (OggPageOracle.h): one whose pages are damaged is never read
// without an error, one cut is read as cut (or fails), one of whole pages is never judged
// cut, and the valid files the damage starts from, alone and chained, read whole.
// Float WAV and AIFF-C files (32 and 64 bits) get NaNs, infinities, denormals and huge values
// in place of samples (FloatSampleDamage.h); each 32-bit one is read through the file source
// (to its end with finite samples, or failed at the first NaN or infinity, naming its time),
// then scanned and normalised by a Core (MeasuredJobs.h): every job ends with finite values
// or with an error naming a time. A 64-bit one is refused for its bit depth, by the probe
// and by the Core's import, and nothing of it is measured. Names that are not UTF-8 (NameMaker.h) are given as PATHs to the
// window's import and to sonorell-bench, met in imported folders and in the watch folder's
// input (NameCases.h): each is refused by its bytes and left as it was, the valid files
// among them are processed, and nothing is written but outputs. Valid WAV, FLAC and MP3
// files are copied into the running watch folder's input in pieces with pauses, kept open or
// opened again (StalledCopies.h): no job takes a file before its copy ended, and each take is
// processed whole.
//
// Environment (all optional):
//   SONORELL_FUZZ_CASES    cases per format (default 2000)
//   SONORELL_FUZZ_SECONDS  run each format for this long instead, however many cases
//   SONORELL_FUZZ_MAX_SECONDS  stop a format's cases after this long (default 30, keeps
//                          the CI lanes short; 0 for no limit)
//   SONORELL_FUZZ_SEED     base seed (default 1); SONORELL_FUZZ_FIRST_CASE the first case
//   SONORELL_FUZZ_HANG_SECONDS  time after which one case counts as a hang (default 60)
//   SONORELL_FUZZ_SLOW_SECONDS  time one case may take at most (default 10; the inputs are
//                          a fraction of a second of audio, read in well under one)
// A failure names its format, seed and case; the same three reproduce it alone.

#include "ChunkStructure.h"
#include "FlacStructureDamage.h"
#include "FloatSampleDamage.h"
#include "MeasuredJobs.h"
#include "Mp3StructureDamage.h"
#include "Mutator.h"
#include "NameCases.h"
#include "OggPageOracle.h"
#include "OggStructureDamage.h"
#include "SeedFiles.h"
#include "StalledCopies.h"
#include "WrittenOutput.h"

#include "core/Core.h"
#include "core/profiles/DSPSettings.h"
#include "core/profiles/ProfileFile.h"
#include "core/settings/ApplicationSettings.h"
#include "core/settings/InternalStateMasterModul.h"
#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/ContainerLength.h"
#include "engine/io/OpenedAudioFileSource.h"
#include "engine/naming/IOProvider.h"
#include "support/OggPages.h"
#include "tests/engine/support/AudioFixtures.h"
#include "tests/engine/support/TemporaryHome.h"
#include "toolkit/state/InternalStateMasterModul.h"
#include "toolkit/state/ValueTreeStreamCheck.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define SONORELL_FUZZ_SANITIZED 1
#endif

namespace
{
using namespace fuzz;

std::int64_t environmentInt (const char* name, std::int64_t fallback)
{
    const auto text = juce::SystemStats::getEnvironmentVariable (name, {});
    return text.isEmpty() ? fallback : text.getLargeIntValue();
}

//==============================================================================
/** Names the running case when the process dies (signal or sanitizer report), so that
    a long run's failure can be reproduced. Written without allocation: it runs inside a
    signal handler. */
class CaseLabel
{
public:
    static void set (const juce::String& text)
    {
        text.copyToUTF8 (buffer, sizeof (buffer) - 1);
    }

    static void print()
    {
        static const char prefix[] = "\n[fuzz] died in ";
        [[maybe_unused]] auto ignored = ::write (STDERR_FILENO, prefix, sizeof (prefix) - 1);
        ignored = ::write (STDERR_FILENO, buffer, std::strlen (buffer));
        ignored = ::write (STDERR_FILENO, "\n", 1);
    }

    static void install()
    {
#ifdef SONORELL_FUZZ_SANITIZED
        __sanitizer_set_death_callback (print);
#else
        for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            std::signal (signalNumber, onSignal);
#endif
    }

private:
    [[maybe_unused]] static void onSignal (int signalNumber)
    {
        print();
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }

    static inline char buffer[1024]{};
};

/** Aborts the process, naming the case, when one case runs longer than the limit: a
    decoder that loops forever would otherwise only show as the whole test's timeout. */
class HangWatch
{
public:
    explicit HangWatch (double limitSeconds)
        : limit (limitSeconds)
        , thread ([this]
                  { run(); })
    {
    }

    ~HangWatch()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    void caseStarted() { startedMs = juce::Time::getMillisecondCounterHiRes(); }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (!wake.wait_for (lock, std::chrono::milliseconds (200), [this]
                               { return stopping; }))
        {
            if ((juce::Time::getMillisecondCounterHiRes() - startedMs.load()) * 0.001 > limit)
            {
                static const char message[] = "\n[fuzz] one case ran past the hang limit";
                [[maybe_unused]] auto ignored = ::write (STDERR_FILENO, message, sizeof (message) - 1);
                CaseLabel::print();
                std::abort();
            }
        }
    }

    const double limit;
    std::atomic<double> startedMs{juce::Time::getMillisecondCounterHiRes()};
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

//==============================================================================
/** What reading a file through the chain's file source gave. */
struct ReadOutcome
{
    bool opened = false;
    juce::int64 delivered = 0; ///< frames
    juce::Result result = juce::Result::ok();
    bool allFinite = true; ///< every delivered sample
    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0; ///< as probed
    juce::String refusal;            ///< the probe's detail, when it refused the file
    int refusalCode = 0;             ///< the probe's code, when it refused the file
};

/** A FLAC file is read as libFLAC finds its frames: where one fails and frames follow, or
    a frame that reads to its end fails its CRC-16 (the last one too, unless the file ends in
    zero bytes, the unwritten rest of a copy, which leave that frame broken off), or a frame
    does not start where the one before ended (frames lost), the read fails there naming the
    time (or the file is refused naming it, where the probe's first block reaches it, or byte
    damage reached its stream information); a file whose frames were damaged or written anew
    (framesDamaged) and all decode is read whole. */
void expectFlacReadAsLibFlacFindsIt (const juce::MemoryBlock& bytes, const ReadOutcome& read, bool framesDamaged)
{
    const auto found = findFlacFrames (bytes);

    if (!found.has_value())
        return;

    const bool endsInZeros = bytes.getSize() > 0 && bytes[(int)bytes.getSize() - 1] == 0;
    std::optional<juce::int64> firstDamage;

    if (found->firstErrorAt.has_value() && (found->framesFollowAnError || (found->firstErrorIsCrc16 && !endsInZeros)))
        firstDamage = found->firstErrorAt;

    if (found->firstGapAt.has_value() && (!firstDamage.has_value() || *found->firstGapAt < *firstDamage))
        firstDamage = found->firstGapAt;

    if (firstDamage.has_value())
    {
        const auto damageAt = *firstDamage;

        // Damage to the bytes anywhere may also reach the stream information.
        if (!read.opened)
        {
            if (framesDamaged)
            {
                // The probe decodes the first few hundred frames: damage there is its refusal.
                EXPECT_EQ (read.refusal, "damaged data at " + formatStreamTime (damageAt, found->sampleRate));
            }
            return;
        }

        // A frame check of the program's may stop it before (a frame that does not fit).
        const auto message = read.result.getErrorMessage();
        EXPECT_TRUE (read.result.failed()) << "a FLAC file with a frame that fails at " << formatStreamTime (damageAt, found->sampleRate) << " was read as whole";
        EXPECT_TRUE (message.matchesWildcard ("reading the audio failed: * at ??:??:??", false)) << message;
        EXPECT_LE (read.delivered, damageAt);

        if (message.startsWith ("reading the audio failed: damaged data at "))
        {
            EXPECT_EQ (message, "reading the audio failed: damaged data at " + formatStreamTime (damageAt, found->sampleRate));
        }
        return;
    }

    if (framesDamaged && !found->firstErrorAt.has_value() && !found->firstGapAt.has_value() && found->decodedToTheEnd)
    {
        ASSERT_TRUE (read.opened) << "a valid FLAC file was refused: " << read.refusal;
        EXPECT_TRUE (read.result.wasOk()) << read.result.getErrorMessage();
        EXPECT_EQ (read.delivered, found->framesDecoded);
    }
}

/** Probes the file and reads it to its end through the chain's file source, in the
    blocks a worker asks for. */
ReadOutcome readAudio (const juce::File& file)
{
    ReadOutcome outcome;
    auto opened = openAudioFileSource (file);

    if (opened.source == nullptr)
    {
        // A refusal carries one of the probe's codes.
        EXPECT_TRUE (opened.error.code == 3 || opened.error.code == 5 || opened.error.code == 6) << opened.error.code;
        outcome.refusal = opened.error.detail;
        outcome.refusalCode = opened.error.code;
        return outcome;
    }

    auto info = opened.info;
    const int numChannels = info.getNumChannels();
    outcome.opened = numChannels >= 1 && numChannels <= 16 && info.sampleRate > 0.0 && std::isfinite (info.sampleRate) && info.lengthInSamples >= 0;
    EXPECT_TRUE (numChannels >= 1 && numChannels <= 16) << numChannels;
    EXPECT_TRUE (info.sampleRate > 0.0 && std::isfinite (info.sampleRate)) << info.sampleRate;
    EXPECT_GE (info.lengthInSamples, 0);

    if (!outcome.opened)
        return outcome;

    outcome.sampleRate = info.sampleRate;
    outcome.lengthInSamples = info.lengthInSamples;
    auto& source = *opened.source;
    source.prepare (info);
    juce::AudioBuffer<float> buffer (numChannels, 4096);
    juce::int64& delivered = outcome.delivered;

    while (source.hasMoreData())
    {
        juce::AudioSourceChannelInfo block (&buffer, 0, buffer.getNumSamples());
        source.produceBlock (block);
        if (block.numSamples <= 0)
            break;
        delivered += block.numSamples;

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < block.numSamples; ++i)
                outcome.allFinite = outcome.allFinite && std::isfinite (buffer.getSample (ch, block.startSample + i));
    }

    outcome.result = source.getResult();

    // A file read through FFmpeg ends where its decoding ends, which may lie beyond what
    // its headers announced, or fails where decoding cannot go on, naming the time; any
    // other file ends within its announced length.
    if (const auto* decoding = dynamic_cast<const CompressedAudioFormatReader*> (source.getReader()); decoding != nullptr)
    {
        if (decoding->hasFoundEnd())
            EXPECT_EQ (delivered, decoding->lengthInSamples);
        else
            EXPECT_TRUE (source.getResult().getErrorMessage().matchesWildcard ("* at ??:??:??", false)) << source.getResult().getErrorMessage();
    }
    else
    {
        EXPECT_LE (delivered, info.lengthInSamples);
    }

    expectOutputHoldsNoMoreThanTheInput (info, file.getSize(), file.getSiblingFile ("output.wav"));
    expectRepairedCopyIsWellFormed (file, file.getSiblingFile ("repaired" + file.getFileExtension()));
    return outcome;
}

/** A file whose float samples were damaged (its structure kept) is read as the program
    reads it: a 32-bit file to its end with every sample finite, or failed at the first NaN
    or infinity naming its time. A 64-bit one is refused for its bit depth, unread. */
void expectFloatSamplesRead (const ReadOutcome& read, const FloatSamples& layout, const FloatSampleSummary& samples)
{
    if (layout.bytesPerSample == 8)
    {
        EXPECT_FALSE (read.opened) << "a file of 64-bit float samples was read";
        EXPECT_EQ (read.refusalCode, (int)FileProbeError::unsupportedBitDepth) << read.refusal;
        return;
    }

    ASSERT_TRUE (read.opened) << "a file of 32-bit float samples was refused: " << read.refusal;

    EXPECT_TRUE (read.allFinite) << "a sample that is not finite was handed on";

    if (!samples.firstNonFiniteFrame.has_value())
    {
        EXPECT_TRUE (read.result.wasOk()) << read.result.getErrorMessage();
        EXPECT_EQ (read.delivered, read.lengthInSamples);
        return;
    }

    const auto frame = *samples.firstNonFiniteFrame;
    EXPECT_EQ (read.result.getErrorMessage(), "reading the audio failed: a sample is not a finite number at " + formatStreamTime (frame, read.sampleRate));
    EXPECT_LE (read.delivered, frame);
}

/** An Ogg file is read as its pages tell it (the test's own reading of them, see
    OggPageOracle.h): one whose pages are damaged is refused or its read fails; one cut is
    that, or its container promises more than it holds (processed as cut); one whose pages
    are whole is never judged cut. */
void expectOggReadAsItsPagesTellIt (const juce::MemoryBlock& bytes, const ReadOutcome& read, const juce::File& file)
{
    const auto pages = judgeOggPages (bytes);
    const auto verdict = ContainerLength::judge (file).verdict;

    if (pages.damaged)
    {
        EXPECT_TRUE (!read.opened || read.result.failed()) << "an Ogg file whose pages are damaged was read whole: " << pages.why;
        return;
    }

    if (pages.cut)
    {
        EXPECT_TRUE (!read.opened || read.result.failed() || verdict == ContainerLength::Verdict::promisesMore) << "a cut Ogg file was read as whole: " << pages.why;
        return;
    }

    EXPECT_NE ((int)verdict, (int)ContainerLength::Verdict::promisesMore) << "an Ogg file of whole pages was judged cut";
}

/** Reads the profile file and imports it as a user would. */
void importProfile (const juce::File& file)
{
    std::unique_ptr<ProcessingProfile> profile;
    const auto result = ProfileFile::read (file, {}, profile);
    EXPECT_EQ (result.wasOk(), profile != nullptr);
    if (result.failed())
    {
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
        return;
    }

    EXPECT_TRUE (profile->hasAllCatalogueValues());

    DSPSettings settings;
    const int before = settings.getNumProfiles();
    if (settings.importProfile (file, "Imported", true))
    {
        EXPECT_EQ (settings.getNumProfiles(), before + 1);
        EXPECT_EQ (settings.getCurrentProfileName(), "Imported");
    }
}

/** Loads the settings file into the program's settings tree, then stores the tree. */
void loadSettings (const juce::File& settingsFile, const juce::MemoryBlock& bytes)
{
    settingsFile.getParentDirectory().deleteRecursively();
    settingsFile.getParentDirectory().createDirectory();
    settingsFile.replaceWithData (bytes.getData(), bytes.getSize());

    ApplicationSettings settings;
    IOProvider ioProvider;
    Core core (&ioProvider, &settings);
    core.addChild (&core.getDSPSettings());
    core.addChild (&core.getReportManager());
    InternalStateMasterModul master (&settings, "Sonorell");
    master.addChild (&ioProvider);
    master.addChild (&core);
    master.loadState();

    ASSERT_NE (core.getDSPSettings().getCurrentProfile(), nullptr);
    EXPECT_GE (core.getNumParallelWorkers(), 1);
    master.saveState();
    // What was saved loads back as a usable tree.
    ASSERT_NE (settings.getUserSettings(), nullptr);
    EXPECT_NE (settings.getUserSettings()->getXmlValue ("Sonorell"), nullptr);
}

/** Loads the toolkit state tree of the settings file into its modules, then stores it. */
void loadToolkitState (const juce::File& settingsFile, const juce::MemoryBlock& bytes)
{
    settingsFile.getParentDirectory().deleteRecursively();
    settingsFile.getParentDirectory().createDirectory();
    settingsFile.replaceWithData (bytes.getData(), bytes.getSize());

    // Files that JUCE's own properties reader would crash on never reach a master: the
    // settings are opened through ApplicationSettings, which sets them aside.
    if (ApplicationSettings::crashesJucesReader (settingsFile))
        return;

    juce::ApplicationProperties properties;
    properties.setStorageParameters (ApplicationSettings::createPropertiesOptions());
    quorix::InternalStateMasterModul master (&properties, toolkitStateName);
    quorix::InternalStateModul window ("Window"), recent ("Recent");
    master.addChildModul (&window);
    master.addChildModul (&recent);
    window.getState().setProperty ("width", 1, nullptr);

    master.loadState();

    // Whatever was loaded is stored again as one complete tree.
    master.saveState();
    juce::MemoryBlock saved;
    EXPECT_TRUE (saved.fromBase64Encoding (properties.getUserSettings()->getValue (toolkitStateName)));
    EXPECT_TRUE (quorix::ValueTreeStreamCheck::holdsOneCompleteTree (saved));
    if (!quorix::ValueTreeStreamCheck::holdsOneCompleteTree (saved))
    {
        std::printf ("INPUT FILE:\n%s\nSAVED:\n%s\n", juce::String::createStringFromData (bytes.getData(), (int)bytes.getSize()).toRawUTF8(), properties.getUserSettings()->getValue (toolkitStateName).toRawUTF8());
        settingsFile.copyFileTo (juce::File ("/tmp/ts-case.settings"));
    }

    master.detachChildModul (&recent);
    master.detachChildModul (&window);
}

/** The damaged bytes of one case: mostly raw byte damage; for profile and settings files
    also damage to the XML inside, packed again, so that it reaches the XML readers, and
    for toolkit state files damage to the stored tree's bytes, encoded again. framesDamaged
    is set when the pages or frames themselves were damaged. */
juce::MemoryBlock damagedInput (const InputFormat& format, const juce::MemoryBlock& seed, Mutator& mutator, bool& framesDamaged)
{
    framesDamaged = false;

    // Half of the Ogg, MP3 and FLAC cases damage the pages or frames themselves.
    if (format.kind == InputKind::audio && mutator.below (2) == 0)
    {
        framesDamaged = true;

        if (juce::String (format.name) == "Ogg")
            return damageOggStructure (seed, mutator);
        if (juce::String (format.name) == "MP3")
            return damageMp3Structure (seed, mutator);
        if (juce::String (format.name) == "FLAC")
            return damageFlacStructure (seed, mutator);

        framesDamaged = false;
    }

    const bool insideTheContainer = format.kind != InputKind::audio && mutator.below (2) == 0;

    if (insideTheContainer && format.kind == InputKind::profile)
        if (const auto text = inflateProfile (seed); text.getSize() > 0)
            return deflateProfile (mutator.mutateXml (text));

    if (insideTheContainer && format.kind == InputKind::settings)
    {
        const auto values = readSettingsValues (seed);
        if (values.size() > 0)
        {
            const auto tree = values["Sonorell"];
            return writeSettingsValues (values, "Sonorell",
                                        mutator.mutateXml (juce::MemoryBlock (tree.toRawUTF8(), tree.getNumBytesAsUTF8())));
        }

        return mutator.mutateXml (seed); // the XML form of the settings file
    }

    // The tree's own bytes damaged and encoded again, so that they reach its reader.
    if (insideTheContainer && format.kind == InputKind::state)
    {
        const auto values = readSettingsValues (seed);
        juce::MemoryBlock tree;

        if (values.size() > 0 && tree.fromBase64Encoding (values[toolkitStateName]))
        {
            const auto text = mutator.mutateBytes (tree).toBase64Encoding();
            return writeSettingsValues (values, toolkitStateName, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }

        return mutator.mutateXml (seed); // the XML form of the settings file
    }

    if (format.kind == InputKind::floatAudio)
        if (auto damaged = damageFloatSamples (seed, mutator); damaged.getSize() > 0)
            return damaged;

    if (hasChunkStructure (format) && mutator.below (2) == 0)
        if (auto structured = damageChunkStructure (format, seed, mutator); structured.getSize() > 0)
            return structured;

    return mutator.mutateBytes (seed);
}

//==============================================================================
class DamagedInputs : public ::testing::TestWithParam<int>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (DamagedInputs, EndAsRefusalsOrShortStreamsNeverAsCrashes)
{
    const auto formatIndex = GetParam();
    const auto& format = allInputFormats()[(size_t)formatIndex];
    const auto numCases = environmentInt ("SONORELL_FUZZ_CASES", 2000);
    const auto seconds = (double)environmentInt ("SONORELL_FUZZ_SECONDS", 0);
    const auto baseSeed = (std::uint64_t)environmentInt ("SONORELL_FUZZ_SEED", 1);
    const auto firstCase = environmentInt ("SONORELL_FUZZ_FIRST_CASE", 0);
    const auto maxSeconds = seconds > 0.0 ? 0.0 : (double)environmentInt ("SONORELL_FUZZ_MAX_SECONDS", 30);

    TemporaryHome home; // the settings cases write the settings file under it
    fixtures::TempFolder temp;
    const auto seeds = writeSeedFiles (format, temp.getFolder());
    ASSERT_FALSE (seeds.empty()) << "could not write the valid " << format.name << " files";

    const auto input = temp.file (juce::String ("case") + format.extension);
    const auto settingsFile = ApplicationSettings::createPropertiesOptions().getDefaultFile();
    const bool namesCase = format.kind == InputKind::pathNames || format.kind == InputKind::folderNames || format.kind == InputKind::watchFolderNames;
    auto measured = format.kind == InputKind::floatAudio ? std::make_unique<MeasuredJobs> (temp.file ("out")) : nullptr;
    auto nameCases = namesCase ? std::make_unique<NameCases> (format.kind, temp.getFolder(), seeds) : nullptr;
    const bool copiesCase = format.kind == InputKind::stalledCopies;
    auto stalledCopies = copiesCase ? std::make_unique<StalledCopies> (temp.file ("copies"), seeds) : nullptr;
    auto keptIn = [&]() -> juce::String
    {
        if (format.kind == InputKind::settings || format.kind == InputKind::state)
            return settingsFile.getFullPathName();
        if (copiesCase)
            return temp.file ("copies").getFullPathName();
        return namesCase ? temp.file ("names").getFullPathName() : input.getFullPathName();
    };

    // The valid files the damage starts from, alone and chained, are whole to the pages'
    // reading and to the program's.
    if (juce::String (format.name) == "Ogg")
    {
        std::vector<juce::MemoryBlock> valid (seeds.begin(), seeds.end());
        valid.push_back (ogg_pages::chain ({seeds.front(), seeds.front()}));

        for (const auto& bytes : valid)
        {
            ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
            const auto pages = judgeOggPages (bytes);
            EXPECT_TRUE (pages.numPages > 0 && !pages.damaged && !pages.cut) << pages.why;
            const auto read = readAudio (input);
            EXPECT_TRUE (read.opened && read.result.wasOk()) << read.result.getErrorMessage();
            EXPECT_EQ ((int)ContainerLength::judge (input).verdict, (int)ContainerLength::Verdict::provenWhole);
        }
    }

    CaseLabel::install();
    HangWatch hangWatch ((double)environmentInt ("SONORELL_FUZZ_HANG_SECONDS", 60));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto elapsedSeconds = [&]
    { return (juce::Time::getMillisecondCounterHiRes() - started) * 0.001; };
    std::int64_t numRun = 0;
    const auto slowSeconds = (double)environmentInt ("SONORELL_FUZZ_SLOW_SECONDS", 10);
    double slowestSeconds = 0.0;
    std::int64_t slowestCase = -1;

    auto moreCases = [&]
    {
        if (seconds > 0.0)
            return elapsedSeconds() < seconds;
        return numRun < numCases && (maxSeconds <= 0.0 || elapsedSeconds() < maxSeconds);
    };

    for (auto index = firstCase; moreCases(); ++index, ++numRun)
    {
        // Named before the damage is made: making it may fail too.
        const auto label = juce::String (format.name) + " case " + juce::String (index) + " (SONORELL_FUZZ_SEED=" + juce::String ((juce::int64)baseSeed) + " SONORELL_FUZZ_FIRST_CASE=" + juce::String (index) + " SONORELL_FUZZ_CASES=1), input kept in " + keptIn();
        CaseLabel::set (label);
        SCOPED_TRACE (label);

        Mutator mutator (caseSeed (baseSeed, formatIndex, index));
        const auto& seed = seeds[(size_t)mutator.below ((int)seeds.size())];
        bool structured = false;
        const auto bytes = namesCase || copiesCase ? juce::MemoryBlock() : damagedInput (format, seed, mutator, structured);
        hangWatch.caseStarted();
        const auto caseStarted = elapsedSeconds();

        switch (format.kind)
        {
            case InputKind::audio:
            {
                ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
                const auto read = readAudio (input);
                if (juce::String (format.name) == "FLAC")
                    expectFlacReadAsLibFlacFindsIt (bytes, read, structured);
                if (juce::String (format.name) == "Ogg")
                    expectOggReadAsItsPagesTellIt (bytes, read, input);
                break;
            }
            case InputKind::profile:
                ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
                importProfile (input);
                break;
            case InputKind::settings:
                loadSettings (settingsFile, bytes);
                break;
            case InputKind::state:
                loadToolkitState (settingsFile, bytes);
                break;
            case InputKind::floatAudio:
            {
                ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
                const auto read = readAudio (input);
                const auto layout = findFloatSamples (bytes);
                const auto samples = summariseFloatSamples (bytes);
                ASSERT_TRUE (layout.has_value() && samples.has_value()) << "the damage lost the samples";
                expectFloatSamplesRead (read, *layout, *samples);
                measured->scanAndNormalise (input, samples, layout->bytesPerSample);
                break;
            }
            case InputKind::pathNames:
            case InputKind::folderNames:
            case InputKind::watchFolderNames:
                nameCases->run (mutator);
                break;
            case InputKind::stalledCopies:
                stalledCopies->run (mutator);
                break;
        }

        const auto caseSeconds = elapsedSeconds() - caseStarted;
        EXPECT_LT (caseSeconds, slowSeconds) << "one input took too long";
        if (caseSeconds > slowestSeconds)
        {
            slowestSeconds = caseSeconds;
            slowestCase = index;
        }

        if (HasFatalFailure() || HasNonfatalFailure())
            break; // the first failing case is the one to look at
    }

    std::printf ("[fuzz] %s: %lld cases from case %lld in %.1f s (seed %llu), slowest case %lld: %.3f s\n", format.name,
                 (long long)numRun, (long long)firstCase, elapsedSeconds(), (unsigned long long)baseSeed,
                 (long long)slowestCase, slowestSeconds);
    RecordProperty ("cases", (int)numRun);
}

INSTANTIATE_TEST_SUITE_P (Formats, DamagedInputs, ::testing::Range (0, (int)allInputFormats().size()),
                          [] (const ::testing::TestParamInfo<int>& param)
                          { return std::string (allInputFormats()[(size_t)param.param].name); });
} // namespace
