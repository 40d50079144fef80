#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/ContainerLength.h"
#include "engine/formats/ogg/OggPageCheck.h"

#include "engine/support/AudioFixtures.h"
#include "support/CompressedFixtures.h"
#include "support/OggPages.h"

#include <gtest/gtest.h>

#include <functional>

// Ogg Vorbis files as ffmpeg writes them, then damaged, cut or chained page by page: the
// page walk tells damage from a cut and from a whole file, the reader fails at the first
// audio the damage affects, and the container's judgement calls a cut a cut.

namespace ogg_damage_test
{
using namespace fixtures;

constexpr double rate = 44100.0;

/** The files every case starts from, made once: a 20 s take in pages of a quarter second,
    a 3 s take, and a 2 s take with a comment of 1 MB. */
struct Takes
{
    juce::MemoryBlock take, shortTake, longComment;
};

juce::MemoryBlock encodeVorbis (const TempFolder& temp, const juce::String& name, double seconds, const juce::StringArray& extra)
{
    const auto wav = temp.file (name + ".wav");
    const auto ogg = temp.file (name + ".ogg");
    juce::WavAudioFormat wavFormat;
    juce::MemoryBlock bytes;

    if (!writeWithJuce (wavFormat, wav, rate, juce::AudioChannelSet::stereo(), 16, (int)(seconds * rate)))
        return bytes;

    juce::StringArray arguments{"-i", wav.getFullPathName()};
    arguments.addArray (extra);
    arguments.addArray ({"-c:a", "libvorbis", "-page_duration", "250000", ogg.getFullPathName()});

    if (compressed_fixtures::runFfmpeg (arguments))
        ogg.loadFileAsData (bytes);

    return bytes;
}

const Takes& takes()
{
    static const Takes made = []
    {
        TempFolder temp;
        Takes t;
        t.take = encodeVorbis (temp, "take", 20.0, {});
        t.shortTake = encodeVorbis (temp, "short", 3.0, {});

        // A comment too long for a command line comes from a metadata file.
        const auto metadata = temp.file ("comment.txt");
        metadata.replaceWithText (";FFMETADATA1\ncomment=" + juce::String::repeatedString ("x", 1 << 20) + "\n");
        t.longComment = encodeVorbis (temp, "comment", 2.0, {"-i", metadata.getFullPathName(), "-map_metadata", "1"});
        return t;
    }();
    return made;
}

using Pages = std::vector<ogg_pages::Page>;

/** The index of the first audio page whose granule position reaches the seconds. */
size_t pageAt (const Pages& pages, double seconds)
{
    for (size_t i = 2; i < pages.size(); ++i)
        if ((double)ogg_pages::granuleOf (pages[i]) >= seconds * rate)
            return i;
    return pages.size() - 1;
}

size_t offsetOfPage (const Pages& pages, size_t index)
{
    size_t offset = 0;
    for (size_t i = 0; i < index; ++i)
        offset += pages[i].getSize();
    return offset;
}

juce::MemoryBlock firstPart (const juce::MemoryBlock& bytes, double fraction)
{
    return juce::MemoryBlock (bytes.getData(), (size_t)((double)bytes.getSize() * fraction));
}

/** A damaged file and the frame its damage begins at: the granule position of the last
    page before it. */
struct Damaged
{
    juce::MemoryBlock bytes;
    juce::int64 frame;
};

struct DamageCase
{
    const char* name;
    std::function<Damaged()> make;
};

/** Names the case in test output. */
void PrintTo (const DamageCase& damageCase, std::ostream* os)
{
    *os << damageCase.name;
}

const DamageCase damageCases[] = {
    {"PageWhoseChecksumFails", []
     {
         auto pages = ogg_pages::split (takes().take);
         const auto k = pageAt (pages, 3.0);
         ogg_pages::bytesOf (pages[k])[pages[k].getSize() / 2] ^= 0x10;
         return Damaged{ogg_pages::join (pages), ogg_pages::granuleOf (pages[k - 1])};
     }},
    {"PageWhoseChecksumFailsInAStreamThatBeginsLater", []
     {
         // Granule positions 10 s on, as in a live stream joined late: frames count from the
         // stream's first, so the damage lies where it does in the unshifted take.
         auto pages = ogg_pages::split (takes().take);
         const auto k = pageAt (pages, 10.0);
         const auto frame = ogg_pages::granuleOf (pages[k - 1]);
         for (auto& page : pages)
         {
             if (const auto granule = ogg_pages::granuleOf (page); granule > 0)
             {
                 ogg_pages::writeField (page, ogg_pages::granuleField, 8, (juce::uint64) (granule + 441000));
                 ogg_pages::updateChecksum (page);
             }
         }
         ogg_pages::bytesOf (pages[k])[pages[k].getSize() / 2] ^= 0x10;
         return Damaged{ogg_pages::join (pages), frame};
     }},
    {"PageRemoved", []
     {
         auto pages = ogg_pages::split (takes().take);
         const auto k = pageAt (pages, 3.0);
         const auto frame = ogg_pages::granuleOf (pages[k - 1]);
         pages.erase (pages.begin() + (long)k);
         return Damaged{ogg_pages::join (pages), frame};
     }},
    {"PageRepeated", []
     {
         auto pages = ogg_pages::split (takes().take);
         const auto k = pageAt (pages, 3.0);
         pages.insert (pages.begin() + (long)k, pages[k]);
         return Damaged{ogg_pages::join (pages), ogg_pages::granuleOf (pages[k])};
     }},
    {"ZeroedBlock", []
     {
         // 4 kB zeroed from the middle of a page: the pages it touches are lost.
         const auto pages = ogg_pages::split (takes().take);
         const auto k = pageAt (pages, 3.0);
         auto bytes = takes().take;
         juce::zeromem (static_cast<char*> (bytes.getData()) + offsetOfPage (pages, k) + 100, 4096);
         return Damaged{bytes, ogg_pages::granuleOf (pages[k - 1])};
     }},
    {"GarbageBetweenPages", []
     {
         const auto pages = ogg_pages::split (takes().take);
         const auto k = pageAt (pages, 3.0);
         juce::MemoryBlock garbage (300);
         juce::Random random (17);
         for (size_t i = 0; i < garbage.getSize(); ++i)
             garbage[i] = (char)random.nextInt (256);
         auto bytes = takes().take;
         bytes.insert (garbage.getData(), garbage.getSize(), offsetOfPage (pages, k));
         return Damaged{bytes, ogg_pages::granuleOf (pages[k - 1])};
     }},
    {"LinkEndingWithoutItsEndOfStream", []
     {
         // The first link's last page no longer ends its stream before the next link begins.
         auto first = ogg_pages::withSerial (ogg_pages::split (takes().shortTake), 1000);
         auto& last = first.back();
         ogg_pages::bytesOf (last)[ogg_pages::headerTypeField] &= (juce::uint8)~ogg_pages::endOfStream;
         ogg_pages::updateChecksum (last);
         auto pages = first;
         for (auto& page : ogg_pages::withSerial (ogg_pages::split (takes().take), 1001))
             pages.push_back (page);
         return Damaged{ogg_pages::join (pages), ogg_pages::granuleOf (last)};
     }},
    {"FileJoinedToItself", []
     {
         // Serial numbers are unique in a file: the second link is no link of a chain.
         return Damaged{ogg_pages::join ({takes().take, takes().take}), ogg_pages::granuleOf (ogg_pages::split (takes().take).back())};
     }},
    {"GarbageAfterTheLastPage", []
     {
         auto bytes = takes().take;
         bytes.append ("not a page at all, and no tag", 29);
         return Damaged{bytes, ogg_pages::granuleOf (ogg_pages::split (takes().take).back())};
     }},
};

/** What the reader makes of the bytes, read to the end in blocks as a worker reads. */
struct ReadResult
{
    juce::String failure; ///< empty: read whole
    juce::int64 frames = 0;
};

ReadResult readThroughReader (const juce::MemoryBlock& bytes)
{
    CompressedAudioFormat format (CompressedAudioFormat::Kind::oggVorbis);
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
    ReadResult result;

    if (reader == nullptr)
    {
        result.failure = "not opened: " + format.getWhyNotOpened();
        return result;
    }

    auto& decoding = dynamic_cast<CompressedAudioFormatReader&> (*reader);
    constexpr int block = 4096;
    juce::AudioBuffer<float> buffer ((int)reader->numChannels, block);
    auto* const* channels = reinterpret_cast<int* const*> (buffer.getArrayOfWritePointers());

    // A bound on the blocks: an hour of audio.
    for (juce::int64 position = 0; position < (juce::int64) (3600 * rate); position += block)
    {
        if (!reader->read (channels, (int)reader->numChannels, position, block, false))
        {
            result.failure = decoding.getFailure();
            return result;
        }

        if (decoding.hasFoundEnd() && position + block >= reader->lengthInSamples)
            break;
    }

    result.frames = reader->lengthInSamples;
    return result;
}

std::unique_ptr<OggPageCheck> checkAll (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream stream (bytes, false);
    auto check = std::make_unique<OggPageCheck>();
    check->checkAll (stream);
    return check;
}

ContainerLength::Verdict judge (const juce::MemoryBlock& bytes)
{
    return ContainerLength::judge (bytes, firstPart (bytes, 1.0), bytes.getSize()).verdict;
}

class OggDamage : public ::testing::TestWithParam<DamageCase>
{
protected:
    static void SetUpTestSuite() { takes(); }
};
} // namespace ogg_damage_test

using namespace ogg_damage_test;

TEST_P (OggDamage, IsFoundByThePageWalkAndFailsTheReadAtTheFirstAudioItAffects)
{
    ASSERT_GT (takes().take.getSize(), 10000u) << "ffmpeg did not encode the take";
    const auto damaged = GetParam().make();

    const auto checked = checkAll (damaged.bytes);
    const auto& check = *checked;
    EXPECT_TRUE (check.isDamaged());
    EXPECT_FALSE (check.isCut());
    EXPECT_EQ (check.getDamageFrame(), damaged.frame) << check.getDamage();

    const auto read = readThroughReader (damaged.bytes);
    // Damage at the very end may be met by the decoder's own check of what follows its
    // last packet first, which says so in its own words.
    EXPECT_TRUE (read.failure.contains ("damaged data at ")) << read.failure;
    EXPECT_TRUE (read.failure.endsWith (" at " + formatStreamTime (damaged.frame, rate))) << read.failure;
}

INSTANTIATE_TEST_SUITE_P (Cases, OggDamage, ::testing::ValuesIn (damageCases),
                          [] (const ::testing::TestParamInfo<DamageCase>& param)
                          { return std::string (param.param.name); });

// Valid files the page walk must leave whole, and cut ones it must call cut: each read
// without an error, and judged by its container as whole (where its last page ends the
// file and its stream), as proving nothing, or as promising more.
TEST (OggPages, WholeFilesStayWholeAndCutOnesAreCut)
{
    ASSERT_GT (takes().take.getSize(), 10000u) << "ffmpeg did not encode the take";
    ASSERT_GT (takes().longComment.getSize(), (size_t)(1 << 20));
    using Verdict = ContainerLength::Verdict;

    const auto withZeros = [] (juce::MemoryBlock bytes)
    {
        bytes.setSize (bytes.getSize() + 65536, true);
        return bytes;
    };

    auto lastPageGone = ogg_pages::split (takes().take);
    lastPageGone.pop_back();

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool cut;
        Verdict verdict;
    };

    const Case cases[] = {
        {"whole", takes().take, false, Verdict::provenWhole},
        {"a comment of 1 MB", takes().longComment, false, Verdict::provenWhole},
        {"a chain of two links", ogg_pages::chain ({takes().shortTake, takes().take}), false, Verdict::provenWhole},
        {"zeros after the last page", withZeros (takes().take), false, Verdict::provesNothing},
        {"an ID3v1 tag after the last page", []
         {
             auto bytes = takes().take;
             juce::MemoryBlock tag (128, true);
             std::memcpy (tag.getData(), "TAG", 3);
             bytes.append (tag.getData(), tag.getSize());
             return bytes; }(),
         false, Verdict::provesNothing},
        {"cut at 10 %", firstPart (takes().take, 0.1), true, Verdict::promisesMore},
        {"cut at 30 %", firstPart (takes().take, 0.3), true, Verdict::promisesMore},
        {"cut at 70 %", firstPart (takes().take, 0.7), true, Verdict::promisesMore},
        {"cut at 90 %", firstPart (takes().take, 0.9), true, Verdict::promisesMore},
        {"cut at 70 %, the rest zeros", withZeros (firstPart (takes().take, 0.7)), true, Verdict::promisesMore},
        {"cut after a whole page", ogg_pages::join (lastPageGone), true, Verdict::promisesMore},
        {"a chain cut in its second link", firstPart (ogg_pages::chain ({takes().shortTake, takes().take}), 0.6), true, Verdict::promisesMore},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto checked = checkAll (c.bytes);
        const auto& check = *checked;
        EXPECT_FALSE (check.isDamaged()) << check.getDamage() << " at byte " << check.getDamageOffset();
        EXPECT_TRUE (check.isFinished());
        EXPECT_EQ (check.isCut(), c.cut);
        EXPECT_EQ ((int)judge (c.bytes), (int)c.verdict);

        const auto read = readThroughReader (c.bytes);
        EXPECT_EQ (read.failure, "");
        EXPECT_GT (read.frames, 0);
    }
}

namespace ogg_damage_test
{
// A chain whose links differ in rate or channel count cannot be read as one stream: the
// read fails where the second link begins, naming the change.
TEST (OggChains, LinksOfAnotherRateOrChannelCountFailTheReadNamingTheChange)
{
    TempFolder temp;
    const auto low = encodeVorbis (temp, "low", 3.0, {"-ar", "11025"});
    const auto high = encodeVorbis (temp, "high", 2.0, {"-ar", "32000"});
    const auto mono = encodeVorbis (temp, "mono", 3.0, {"-ac", "1"});
    const auto stereo = encodeVorbis (temp, "stereo", 2.0, {});

    const std::pair<juce::MemoryBlock, const char*> cases[] = {
        {ogg_pages::chain ({low, high}), "the sample rate changes from 11025 Hz to 32000 Hz at 00:00:03"},
        {ogg_pages::chain ({mono, stereo}), "the channel count changes from 1 to 2 at 00:00:03"},
        {ogg_pages::chain ({low, low}), ""}, // the clean twin: links alike
    };

    for (const auto& [bytes, failure] : cases)
    {
        SCOPED_TRACE (failure);
        const auto read = readThroughReader (bytes);
        EXPECT_EQ (read.failure, failure);

        if (read.failure.isEmpty())
        {
            EXPECT_EQ (read.frames, 2 * 3 * 11025);
        }
    }
}
} // namespace ogg_damage_test
