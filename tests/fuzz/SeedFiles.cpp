/*
 * Produces the valid files that cases start from, and unpacks and repacks the compressed profile
 * and settings containers so that their contents can be changed. writeSeedFiles() picks a writer
 * by the format's kind; the writer has a real encoder, the profile writer or the settings code put
 * files on disk, then reads their bytes back. When a step reports failure the writer returns an
 * empty list, not a shorter one. The settings and state writers work on the default settings file
 * instead of a file in the given folder, and delete that file's parent folder before and after.
 */
#include "SeedFiles.h"

#include "EncodedLayouts.h"
#include "OggStructureDamage.h"

#include "core/Core.h"
#include "core/profiles/ProfileFile.h"
#include "core/profiles/StandardProfiles.h"
#include "core/settings/ApplicationSettings.h"
#include "core/settings/InternalStateMasterModul.h"
#include "engine/naming/IOProvider.h"
#include "tests/engine/support/AudioFixtures.h"
#include "toolkit/state/InternalStateMasterModul.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace fuzz
{
namespace
{
    // Short files keep every case fast; 0.2 s still spans several MP3, Ogg and FLAC frames.
    constexpr int seedFrames = 8820;

    /** JUCE's magic number of a compressed binary properties file ("CPRP" read as an int). */
    constexpr int compressedSettingsMagic = 'C' | ('P' << 8) | ('R' << 16) | ('P' << 24);

    // A missing file gives an empty block. The settings and state writers depend on this: they
    // look at the size of their first seed to learn whether the file was written.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    bool writeBwf (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // A fixed time, not the current one, keeps the seed's bytes the same from run to run.
        // Months count from 0 here.
        auto metadata = juce::WavAudioFormat::createBWAVMetadata ("fuzz seed", "Sonorell tests", "ref-1",
                                                                  juce::Time (2024, 0, 1, 12, 0), 48000, "A=PCM,F=48000");
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        if (stream == nullptr)
            return false;
        // The writer takes over the stream only when it is created. Until the release below, the
        // unique_ptr still owns the stream and frees it on the early return.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 24, metadata, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        const auto signal = fixtures::testSignal (2, seedFrames, 48000.0);
        // The writer is destroyed on return, which completes the WAV header and closes the file,
        // so the caller can read the bytes straight away.
        return writer->writeFromAudioSampleBuffer (signal, 0, seedFrames);
    }

    std::vector<juce::MemoryBlock> writeAudioSeeds (const InputFormat& format, const juce::File& folder)
    {
        struct Layout
        {
            int numChannels;
            double sampleRate;
            int bits;
        };

        std::vector<juce::MemoryBlock> seeds;
        const juce::String name (format.name);
        // Collects a written file or, on a failure, drops everything collected so far, so that the
        // result holds all layouts or none. Callers must stop when it returns false: a later
        // success would fill the cleared list again.
        auto add = [&] (const juce::File& file, bool written)
        {
            if (written)
                seeds.push_back (bytesOf (file));
            else
                seeds.clear();
            return written;
        };

        auto writeLayouts = [&] (juce::AudioFormat& writerFormat, std::initializer_list<Layout> layouts)
        {
            int index = 0;
            for (const auto& layout : layouts)
            {
                // The extension brings its own dot, so the first WAV layout becomes "seed0.wav"
                // and the next "seed1.wav".
                const auto file = folder.getChildFile ("seed" + juce::String (index++) + format.extension);
                if (!add (file, fixtures::writeWithJuce (writerFormat, file, layout.sampleRate,
                                                         juce::AudioChannelSet::canonicalChannelSet (layout.numChannels),
                                                         layout.bits, seedFrames)))
                    return;
            }
        };

        if (name == "WAV")
        {
            juce::WavAudioFormat wav;
            // Each layout is channels, rate and bits. The number of frames is the same for all, so
            // the length is not: 8820 frames last 0.2 s at 44.1 kHz but about 0.09 s at 96 kHz.
            writeLayouts (wav, {{2, 44100.0, 16}, {6, 48000.0, 24}, {1, 96000.0, 32}});
        }
        else if (name == "BWF")
        {
            const auto file = folder.getChildFile (juce::String ("seed") + format.extension);
            add (file, writeBwf (file));
        }
        else if (name == "AIFF")
        {
            juce::AiffAudioFormat aiff;
            writeLayouts (aiff, {{2, 44100.0, 16}, {1, 48000.0, 24}});
        }
        else if (name == "FLAC")
        {
            juce::FlacAudioFormat flac;
            writeLayouts (flac, {{2, 44100.0, 16}, {1, 48000.0, 24}});
        }
        else if (name == "Ogg")
        {
            juce::OggVorbisAudioFormat ogg;
            writeLayouts (ogg, {{2, 44100.0, 16}, {1, 48000.0, 16}});

            // JUCE's writer picks serial numbers at random: fixed ones keep cases reproducible.
            for (auto& seed : seeds)
                seed = withFixedOggSerials (seed);
        }
        else if (name == "MP3")
        {
            const auto stereo = folder.getChildFile ("seed0.mp3");
            const auto mono = folder.getChildFile ("seed1.mp3");
            // The mono file is encoded only after the stereo one succeeded. It has no Xing header,
            // so its length is not stated up front, and its 22050 Hz rate makes it MPEG-2 Layer
            // III, with 576 samples a frame instead of 1152.
            if (add (stereo, fixtures::encodeWithFfmpeg (stereo, 2, 44100, seedFrames, {"-c:a", "libmp3lame", "-b:a", "128k"})))
                add (mono, fixtures::encodeWithFfmpeg (mono, 1, 22050, seedFrames, {"-c:a", "libmp3lame", "-write_xing", "0"}));
        }

        // A format name that matches no branch also ends here with an empty list, which looks the
        // same as a failed writer.
        return seeds;
    }

    /** Float files long enough to be measured (0.6 s: one 400 ms block and a few of the
        meters' 100 ms steps): 32-bit float WAV written by JUCE (plain and extensible), 64-bit
        float WAV, and AIFF-C "fl32" and "fl64" made by the ffmpeg tool. */
    std::vector<juce::MemoryBlock> writeFloatSeeds (const InputFormat& format, const juce::File& folder)
    {
        constexpr double seconds = 0.6;
        std::vector<juce::MemoryBlock> seeds;
        // An empty result from the encoder counts as a failure, so callers can chain calls with &&
        // and give up on the first one that made nothing.
        auto addAll = [&seeds] (const std::vector<juce::MemoryBlock>& encoded)
        {
            seeds.insert (seeds.end(), encoded.begin(), encoded.end());
            return !encoded.empty();
        };

        if (juce::String (format.name) == "FloatWAV")
        {
            juce::WavAudioFormat wav;
            int index = 0;

            for (const auto& [numChannels, sampleRate] : {std::pair<int, double>{2, 48000.0}, {1, 44100.0}, {6, 48000.0}})
            {
                const auto file = folder.getChildFile ("float" + juce::String (index++) + ".wav");
                // The frame count follows the rate, so that all files last 0.6 s: 28800 frames at
                // 48 kHz, 26460 at 44.1 kHz.
                if (!fixtures::writeWithJuce (wav, file, sampleRate, juce::AudioChannelSet::canonicalChannelSet (numChannels),
                                              32, (int)(seconds * sampleRate)))
                    return {};
                seeds.push_back (bytesOf (file));
            }

            // The condition runs first, so the 64-bit seeds are already appended to the JUCE files
            // when the list is returned.
            return addAll (encodeLayouts ({{2, 48000}}, seconds, {"-c:a", "pcm_f64le"}, ".wav")) ? seeds : std::vector<juce::MemoryBlock>();
        }

        // Any name other than "FloatWAV" gets here. AIFF-C keeps its float samples big-endian,
        // hence the "be" codecs; the 64-bit encode is skipped when the 32-bit one failed.
        const bool written = addAll (encodeLayouts ({{2, 48000}, {1, 44100}}, seconds, {"-c:a", "pcm_f32be"}, ".aif")) && addAll (encodeLayouts ({{2, 48000}}, seconds, {"-c:a", "pcm_f64be"}, ".aif"));
        return written ? seeds : std::vector<juce::MemoryBlock>();
    }

    /** Valid WAV files long enough to be measured, copied under the names of the name cases. */
    std::vector<juce::MemoryBlock> writeNamedAudioSeeds (const juce::File& folder)
    {
        std::vector<juce::MemoryBlock> seeds;
        juce::WavAudioFormat wav;
        int index = 0;

        for (const auto& [numChannels, bits] : {std::pair<int, int>{2, 16}, {1, 24}})
        {
            const auto file = folder.getChildFile ("named" + juce::String (index++) + ".wav");
            // 28800 frames at 48 kHz last 0.6 s, as long as the float seeds.
            if (!fixtures::writeWithJuce (wav, file, 48000.0, juce::AudioChannelSet::canonicalChannelSet (numChannels), bits, 28800))
                return {};
            seeds.push_back (bytesOf (file));
        }

        return seeds;
    }

    /** Files whose containers say how long they are, as copies of finished takes: WAV and
        FLAC written by JUCE, MP3 with an Info and a Xing header made by the ffmpeg tool. */
    std::vector<juce::MemoryBlock> writeCopySeeds (const juce::File& folder)
    {
        // Half a second at 44.1 kHz, about 0.46 s for the files at 48 kHz.
        constexpr int numFrames = 22050;
        std::vector<juce::MemoryBlock> seeds;
        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        const auto stereo = juce::AudioChannelSet::stereo();

        const auto addWritten = [&] (juce::AudioFormat& format, const char* name, double rate, const juce::AudioChannelSet& layout, int bits)
        {
            const auto file = folder.getChildFile (name);
            if (!fixtures::writeWithJuce (format, file, rate, layout, bits, numFrames))
                return false;
            seeds.push_back (bytesOf (file));
            return true;
        };

        const auto addEncoded = [&] (const char* name, int numChannels, const juce::StringArray& codec)
        {
            const auto file = folder.getChildFile (name);
            if (!fixtures::encodeWithFfmpeg (file, numChannels, 44100, numFrames, codec))
                return false;
            seeds.push_back (bytesOf (file));
            return true;
        };

        // The files are made in this order and the first failure skips the rest. The constant bit
        // rate of copy4 gives an Info header, the variable one of copy5 ("-q:a") a Xing header,
        // and copy7 is written with neither.
        const bool written = addWritten (wav, "copy0.wav", 44100.0, stereo, 16) && addWritten (wav, "copy1.wav", 48000.0, juce::AudioChannelSet::mono(), 24) && addWritten (flac, "copy2.flac", 44100.0, stereo, 16) && addWritten (flac, "copy3.flac", 48000.0, juce::AudioChannelSet::mono(), 24) && addEncoded ("copy4.mp3", 2, {"-c:a", "libmp3lame", "-b:a", "128k"}) && addEncoded ("copy5.mp3", 1, {"-c:a", "libmp3lame", "-q:a", "4"}) && addEncoded ("copy6.ogg", 2, {"-c:a", "libvorbis"}) && addEncoded ("copy7.mp3", 2, {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"});
        return written ? seeds : std::vector<juce::MemoryBlock>();
    }

    // Writes each standard profile and, last, one custom profile, whose name and description hold
    // characters that XML has to escape (&, < and >, quotes) and a line break. One failed write
    // gives up the whole list.
    std::vector<juce::MemoryBlock> writeProfileSeeds (const juce::File& folder)
    {
        std::vector<juce::MemoryBlock> seeds;
        auto custom = StandardProfiles::createAtsc85()->clone ("Fuzz & <custom>");
        custom->setDescription ("A user's profile, with \"quotes\" and a second line\nhere");
        auto profiles = StandardProfiles::createAll();
        profiles.push_back (std::move (custom));

        for (size_t i = 0; i < profiles.size(); ++i)
        {
            const auto file = folder.getChildFile ("seed" + juce::String ((int)i) + ".sonoProfile");
            if (ProfileFile::write (*profiles[i], file).failed())
                return {};
            seeds.push_back (bytesOf (file));
        }

        return seeds;
    }

    // Returns two seeds with the same tree: the binary file the program's own classes saved, and
    // an XML file built here from the stored text.
    std::vector<juce::MemoryBlock> writeSettingsSeeds (const juce::File& folder)
    {
        // The program's own tree writes the first seed: the folders, the Core's switches,
        // a user profile and the report settings.
        const auto settingsFile = ApplicationSettings::createPropertiesOptions().getDefaultFile();
        // Starts without any earlier settings, so that nothing stored before gets into the seed.
        // The whole folder goes, which is why XDG_CONFIG_HOME must point to a temporary place:
        // otherwise the user's real settings would be deleted.
        settingsFile.getParentDirectory().deleteRecursively();
        juce::String storedTree;

        {
            ApplicationSettings settings;
            IOProvider ioProvider;
            ioProvider.setOutputDir (folder);
            Core core (&ioProvider, &settings);
            core.getDSPSettings().addProfile (StandardProfiles::createEbuR128v2014()->clone ("Fuzz user"), true, true);
            core.addChild (&core.getDSPSettings());
            core.addChild (&core.getReportManager());
            // Declared after the objects it is given pointers to, because locals are destroyed in
            // reverse order: master goes first, then the core, the provider and the settings.
            InternalStateMasterModul master (&settings, "Sonorell");
            master.addChild (&ioProvider);
            master.addChild (&core);
            master.loadState();
            master.saveState();
            // Copied out here because the settings object ends with this block, while the XML seed
            // below still needs the text.
            storedTree = settings.getUserSettings()->getValue ("Sonorell");
        }

        // Read only after the block has destroyed the settings object, since a JUCE properties
        // file writes changes that are still pending when it is destroyed.
        std::vector<juce::MemoryBlock> seeds{bytesOf (settingsFile)};

        // The same tree in JUCE's XML form, which the settings file also accepts.
        juce::XmlElement properties ("PROPERTIES");
        auto* value = properties.createNewChildElement ("VALUE");
        value->setAttribute ("name", "Sonorell");
        // The tree is nested as an element, as JUCE itself does for values that parse as XML. The
        // new parent takes ownership, hence release(). If the text does not parse, the VALUE stays
        // without content.
        if (auto tree = juce::parseXML (storedTree))
            value->addChildElement (tree.release());
        const auto xmlText = properties.toString();
        seeds.emplace_back (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());

        settingsFile.getParentDirectory().deleteRecursively();
        // An empty first seed means that no settings file was found; the XML seed is then dropped
        // too.
        return seeds[0].getSize() > 0 ? seeds : std::vector<juce::MemoryBlock>();
    }

    /** A toolkit state tree as its master stores it: values of every kind a juce::var
        writes, in modules nested three deep. */
    std::vector<juce::MemoryBlock> writeStateSeeds()
    {
        const auto settingsFile = ApplicationSettings::createPropertiesOptions().getDefaultFile();
        // As in writeSettingsSeeds(), this clears the folder of the default settings file, so the
        // same need for a temporary XDG_CONFIG_HOME holds.
        settingsFile.getParentDirectory().deleteRecursively();
        juce::String storedTree;

        {
            juce::ApplicationProperties properties;
            properties.setStorageParameters (ApplicationSettings::createPropertiesOptions());
            quorix::InternalStateMasterModul master (&properties, toolkitStateName);
            quorix::InternalStateModul window ("Window"), recent ("Recent"), panel ("Panel"), tab ("Tab");
            master.addChildModul (&window);
            master.addChildModul (&recent);
            recent.addChildModul (&panel);
            panel.addChildModul (&tab);

            window.getState().setProperty ("width", 1280, nullptr).setProperty ("zoom", 1.25, nullptr);
            // The title ends in a letter of two UTF-8 bytes, so the stored text is not plain
            // ASCII.
            window.getState().setProperty ("maximised", true, nullptr).setProperty ("title", juce::String::fromUTF8 ("Sonorell \xc3\xa9"), nullptr);
            // The number is far above 2147483647, the largest 32-bit int, so it is kept as a
            // 64-bit value.
            recent.getState().setProperty ("opened", (juce::int64)1700000000000, nullptr);
            recent.getState().setProperty ("files", juce::Array<juce::var>{"a.wav", 2, juce::Array<juce::var>{false, 0.5}}, nullptr);
            // The length 4 is given because the data starts with a zero byte and cannot be
            // measured as a C string.
            panel.getState().setProperty ("thumbnail", juce::var (juce::MemoryBlock ("\x00\x01\x02\xff", 4)), nullptr);
            tab.getState().setProperty ("index", 3, nullptr).setProperty ("undefined", juce::var::undefined(), nullptr);
            master.saveState();
            // Must follow saveState(), so that the file on disk holds the tree the modules have
            // just stored.
            properties.saveIfNeeded();
            storedTree = properties.getUserSettings()->getValue (toolkitStateName);

            // The modules are declared after master and so are destroyed before it. The links are
            // undone from the deepest module up while all of them still exist.
            panel.detachChildModul (&tab);
            recent.detachChildModul (&panel);
            master.detachChildModul (&recent);
            master.detachChildModul (&window);
        }

        std::vector<juce::MemoryBlock> seeds{bytesOf (settingsFile)};

        // The same value in JUCE's XML form of the settings file.
        juce::XmlElement properties ("PROPERTIES");
        auto* value = properties.createNewChildElement ("VALUE");
        value->setAttribute ("name", toolkitStateName);
        // Here the tree goes in as escaped text in the "val" attribute, the other form JUCE reads,
        // while writeSettingsSeeds() nests it as an element.
        value->setAttribute ("val", storedTree);
        const auto xmlText = properties.toString();
        seeds.emplace_back (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());

        settingsFile.getParentDirectory().deleteRecursively();
        // Both are checked because the file can exist without the tree's key, and the XML seed
        // would then hold an empty value.
        return seeds[0].getSize() > 0 && storedTree.isNotEmpty() ? seeds : std::vector<juce::MemoryBlock>();
    }
} // namespace

const std::vector<InputFormat>& allInputFormats()
{
    // The names are more than labels: writeAudioSeeds() and writeFloatSeeds() compare them. An
    // audio entry renamed only here gets no seeds, and a renamed "FloatWAV" gets AIFF-C data. The
    // list is built once, so references to it stay valid between calls.
    static const std::vector<InputFormat> formats{
        {"WAV", ".wav", InputKind::audio},
        {"BWF", ".bwf", InputKind::audio},
        {"AIFF", ".aiff", InputKind::audio},
        {"FLAC", ".flac", InputKind::audio},
        {"Ogg", ".ogg", InputKind::audio},
        {"MP3", ".mp3", InputKind::audio},
        {"Profile", ".sonoProfile", InputKind::profile},
        {"Settings", ".settings", InputKind::settings},
        {"ToolkitState", ".settings", InputKind::state},
        {"FloatWAV", ".wav", InputKind::floatAudio},
        {"FloatAIFC", ".aif", InputKind::floatAudio},
        {"PathNames", ".wav", InputKind::pathNames},
        {"FolderNames", ".wav", InputKind::folderNames},
        {"WatchFolderNames", ".wav", InputKind::watchFolderNames},
        {"StalledCopies", ".wav", InputKind::stalledCopies},
    };
    return formats;
}

std::vector<juce::MemoryBlock> writeSeedFiles (const InputFormat& format, const juce::File& folder)
{
    // There is no default case, so a compiler can warn about a new InputKind that is not handled;
    // the return below the switch covers values outside the enum.
    switch (format.kind)
    {
        case InputKind::audio:
            return writeAudioSeeds (format, folder);
        case InputKind::profile:
            return writeProfileSeeds (folder);
        case InputKind::settings:
            return writeSettingsSeeds (folder);
        case InputKind::state:
            return writeStateSeeds();
        case InputKind::floatAudio:
            return writeFloatSeeds (format, folder);
        case InputKind::pathNames:
        case InputKind::folderNames:
        case InputKind::watchFolderNames:
            return writeNamedAudioSeeds (folder);
        case InputKind::stalledCopies:
            return writeCopySeeds (folder);
    }
    return {};
}

juce::MemoryBlock inflateProfile (const juce::MemoryBlock& fileBytes)
{
    // With false the stream reads fileBytes in place without a copy, so the block has to outlive
    // it, as it does here.
    juce::MemoryInputStream compressed (fileBytes, false);
    juce::GZIPDecompressorInputStream inflated (compressed);
    juce::MemoryBlock text;
    inflated.readIntoMemoryBlock (text);

    // The closing zero byte marks a complete text: data cut short normally ends in some other byte
    // and is refused. The size is tested first, since size - 1 would wrap around for an empty
    // block.
    if (text.getSize() == 0 || static_cast<const char*> (text.getData())[text.getSize() - 1] != 0)
        return {};

    // Drops the zero byte: the five bytes of "<a/>" and its terminator become the four of the
    // text.
    text.setSize (text.getSize() - 1);
    return text;
}

juce::MemoryBlock deflateProfile (const juce::MemoryBlock& xmlText)
{
    juce::MemoryOutputStream out;
    {
        // The inner block matters: the compressor writes its last bytes when it is destroyed, and
        // that has to happen before the result is taken from out.
        juce::GZIPCompressorOutputStream zlib (out, 6); // window bits 15: the zlib format
        zlib.write (xmlText.getData(), xmlText.getSize());
        // The terminator that inflateProfile() asks for and removes.
        zlib.writeByte (0);
    }
    return out.getMemoryBlock();
}

juce::StringPairArray readSettingsValues (const juce::MemoryBlock& fileBytes)
{
    juce::StringPairArray values;
    juce::MemoryInputStream in (fileBytes, false);

    // readInt() is little-endian, so the number matches a file that begins with the letters C, P,
    // R, P. It gives 0 for fewer than four bytes, so an empty or very short block is refused here
    // as well.
    if (in.readInt() != compressedSettingsMagic)
        return values;

    juce::GZIPDecompressorInputStream inflated (in);
    const int numValues = inflated.readInt();

    // The count comes from the file and may be wrong. A count of 1000 before two pairs ends when
    // the stream reports its end, not after 1000 rounds, and a negative count reads nothing.
    for (int i = 0; i < numValues && !inflated.isExhausted(); ++i)
    {
        // The key is read in a statement of its own, because two reads inside one call could run
        // in either order and swap key and value. A later pair with the same key, ignoring case,
        // replaces the earlier one.
        const auto key = inflated.readString();
        values.set (key, inflated.readString());
    }

    return values;
}

juce::MemoryBlock writeSettingsValues (const juce::StringPairArray& values, const juce::String& replacedKey,
                                       const juce::MemoryBlock& replacedValue)
{
    juce::MemoryOutputStream out;
    // The magic number stays outside the compressed part; the count and the pairs go inside it, in
    // the order in which readSettingsValues() reads them.
    out.writeInt (compressedSettingsMagic);
    {
        juce::GZIPCompressorOutputStream zlib (out, 9);
        zlib.writeInt (values.size());
        for (int i = 0; i < values.size(); ++i)
        {
            const auto key = values.getAllKeys()[i];
            zlib.writeString (key);

            // The comparison is exact, so a replacedKey that is not among the pairs changes
            // nothing.
            if (key == replacedKey)
            {
                // Raw bytes and a zero take the place of writeString(), which ends its text the
                // same way. A zero inside the bytes ends the value early for a reader, which then
                // takes the rest as the next key.
                zlib.write (replacedValue.getData(), replacedValue.getSize());
                zlib.writeByte (0);
            }
            else
            {
                zlib.writeString (values.getAllValues()[i]);
            }
        }
    }
    // Taken after the block above has destroyed the compressor, which completes the stream; inside
    // the block the data would still lack its end.
    return out.getMemoryBlock();
}
} // namespace fuzz
