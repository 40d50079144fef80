#include "core/jobs/ResultHolder.h"

#include "support/TestLocales.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr float lowest = std::numeric_limits<float>::lowest();

void expectSameContents (const ResultHolder& a, const ResultHolder& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    EXPECT_EQ (a.getIntegratedLoudness(), b.getIntegratedLoudness());
    EXPECT_EQ (a.getMaxShortTerm(), b.getMaxShortTerm());
    EXPECT_EQ (a.getMaxMomentary(), b.getMaxMomentary());
    EXPECT_EQ (a.getLoudnessRange(), b.getLoudnessRange());

    ASSERT_EQ (a.getNumChannelValues(), b.getNumChannelValues());
    for (int c = 0; c < a.getNumChannelValues(); ++c)
        EXPECT_EQ (a.getChannelValueEntry (c), b.getChannelValueEntry (c)) << "channel " << c;

    ASSERT_EQ (a.getNumOverShootLists(), b.getNumOverShootLists());
    EXPECT_EQ (a.getNumOverShoots(), b.getNumOverShoots());
    for (int c = 0; c < a.getNumOverShootLists(); ++c)
    {
        EXPECT_EQ (a.getOverShoots (c), b.getOverShoots (c)) << "channel " << c;
        EXPECT_EQ (a.getNumOverShoots (c), b.getNumOverShoots (c)) << "channel " << c;
    }
}

ResultHolder roundTrip (const ResultHolder& holder)
{
    juce::XmlElement element ("InputResults");
    holder.toXml (element);

    // Through text as well, as the session file does.
    const auto parsed = juce::parseXML (element.toString());
    ResultHolder readBack;
    EXPECT_TRUE (readBack.fromXml (*parsed).wasOk());
    return readBack;
}

ResultHolder makeFilledHolder()
{
    ResultHolder holder;
    holder.setNumChannels (3);
    // Awkward floats: none of them has a short decimal form.
    holder.setChannelValue (0, 1.0f / 3.0f);
    holder.setChannelValue (1, 1.2345679f);
    holder.setChannelValue (2, 0.0f);
    holder.setLoudness (-23.123457f, -18.7f, -15.000001f, 7.3f);

    const OverShoot ch1[] = {{1.0000001f, 12}, {1.5f, 4096}, {2.7182817f, (juce::int64)1 << 40}};
    holder.addOverShoots (1, ch1, 3);
    holder.addOverShoot (2, {1.25f, 99});
    return holder;
}
} // namespace

TEST (ResultHolderXml, ClearedHolderWritesItsClearedValuesAndReadsBackCleared)
{
    ResultHolder cleared;
    juce::XmlElement element ("OutputResults");
    cleared.toXml (element);

    EXPECT_EQ (element.getIntAttribute ("numChannels"), -1);
    for (const char* name : {"il", "msl", "mml", "lr"})
        EXPECT_EQ ((float)element.getDoubleAttribute (name), lowest) << name; // JUCE writes 15 digits

    for (const char* tag : {"maxTruePeakPerChannel", "overShotsPerChannel"})
    {
        const auto* child = element.getChildByName (tag);
        ASSERT_NE (child, nullptr) << tag;
        EXPECT_EQ (child->getNumChildElements(), 0) << tag;
    }

    expectSameContents (roundTrip (cleared), cleared);
}

TEST (ResultHolderXml, FilledHolderRoundTripsExactly)
{
    const auto holder = makeFilledHolder();
    const auto readBack = roundTrip (holder);
    expectSameContents (readBack, holder);

    // A position beyond 2^32 frames survives unchanged.
    EXPECT_EQ (readBack.getOverShoots (1)[2].position, (juce::int64)1 << 40);
}

TEST (ResultHolderXml, OverShootTextHoldsOneItemPerEntry)
{
    const auto holder = makeFilledHolder();
    juce::XmlElement element ("ResultHolder");
    holder.toXml (element);

    const auto* lists = element.getChildByName ("overShotsPerChannel");
    ASSERT_NE (lists, nullptr);
    ASSERT_EQ (lists->getNumChildElements(), 3);
    EXPECT_TRUE (lists->getChildByName ("Ch0")->getAllSubText().isEmpty());

    juce::StringArray items;
    items.addTokens (lists->getChildByName ("Ch1")->getAllSubText(), ";", {});
    items.removeEmptyStrings();
    ASSERT_EQ (items.size(), 3);
    EXPECT_EQ (items[1], "1.500000000000:4096");
}

TEST (ResultHolderXml, CopyThroughXmlReplacesPreviousContents)
{
    auto target = makeFilledHolder();
    ResultHolder source;
    source.setNumChannels (1);
    source.setChannelValue (0, 0.5f);

    juce::XmlElement element ("ResultHolder");
    source.toXml (element);
    ASSERT_TRUE (target.fromXml (element).wasOk());

    expectSameContents (target, source);
}

TEST (ResultHolderXml, MalformedElementsAreToleratedOrRefused)
{
    struct Case
    {
        const char* name;
        const char* xml;
        bool ok;
        int numChannels;
        int numChannelValues;
        juce::int64 numOverShoots;
    };

    const Case cases[] = {
        {"no children", R"(<R numChannels="2" il="-23"/>)", true, 2, 0, 0},
        {"gap in peaks stops reading",
         R"(<R numChannels="2"><maxTruePeakPerChannel><Ch0 val="0.5" pos="0"/><Ch2 val="0.7" pos="0"/></maxTruePeakPerChannel></R>)",
         true, 2, 1, 0},
        {"pieces without colon skipped",
         R"(<R numChannels="1"><overShotsPerChannel><Ch0>1.5:10;garbage;;1.25:20;</Ch0></overShotsPerChannel></R>)",
         true, 1, 0, 2},
        {"lists beyond the channel count ignored",
         R"(<R numChannels="1"><overShotsPerChannel><Ch0>1.5:10;</Ch0><Ch1>1.5:11;</Ch1></overShotsPerChannel></R>)",
         true, 1, 0, 1},
        {"older decimal positions", R"(<R numChannels="1"><overShotsPerChannel><Ch0>1.5:10.000000000000;</Ch0></overShotsPerChannel></R>)",
         true, 1, 0, 1},
        {"absurd channel count refused", R"(<R numChannels="100000000"/>)", false, -1, 0, 0},
        {"negative channel count refused", R"(<R numChannels="-5"/>)", false, -1, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto holder = makeFilledHolder();
        const auto element = juce::parseXML (c.xml);
        ASSERT_NE (element, nullptr);

        EXPECT_EQ (holder.fromXml (*element).wasOk(), c.ok);
        EXPECT_EQ (holder.getNumChannels(), c.numChannels);
        EXPECT_EQ (holder.getNumChannelValues(), c.numChannelValues);
        EXPECT_EQ (holder.getNumOverShoots(), c.numOverShoots);
    }

    auto holder = makeFilledHolder();
    ASSERT_TRUE (holder.fromXml (*juce::parseXML (R"(<R numChannels="1"><overShotsPerChannel><Ch0>1.5:10.000000000000;</Ch0></overShotsPerChannel></R>)")).wasOk());
    EXPECT_EQ (holder.getOverShoots (0).at (0).position, 10);

    // Lists written under a locale with a decimal comma by earlier versions keep their values.
    ASSERT_TRUE (holder.fromXml (*juce::parseXML (R"(<R numChannels="1"><overShotsPerChannel><Ch0>1,059254000000:10;1.25:11;</Ch0></overShotsPerChannel></R>)")).wasOk());
    EXPECT_EQ (holder.getOverShoots (0), (std::vector<OverShoot>{{1.059254f, 10}, {1.25f, 11}}));
}

// Workers store the list; neither the thread's locale nor the process's may change its text.
TEST (ResultHolderXml, ListWrittenAndReadOnAThreadWithADecimalCommaLocaleKeepsEveryValue)
{
    const test_locales::Locale german ("de_DE.UTF-8");

    if (german.problem.isNotEmpty())
        GTEST_SKIP() << german.problem;

    auto holder = makeFilledHolder();
    const OverShoot more[] = {{1.059254f, 5}, {0.99999994f, 6}, {3.4028235e38f, 7}, {1.0f + 1.0e-7f, 8}};
    holder.addOverShoots (0, more, 4);

    juce::String text;
    ResultHolder readBack;
    test_locales::runOnThreadWithLocale (german.handle, [&]
                                         {
                                             juce::XmlElement element ("InputResults");
                                             holder.toXml (element);
                                             text = element.toString();
                                             const auto parsed = juce::parseXML (text);
                                             EXPECT_TRUE (readBack.fromXml (*parsed).wasOk()); });

    EXPECT_FALSE (text.contains (",")) << text;
    expectSameContents (readBack, holder);
}

TEST (ResultHolderOverShoots, StorageIsCappedPerChannelButTheCountStaysExact)
{
    constexpr int cap = ResultHolder::maxStoredOverShootsPerChannel;
    constexpr int extra = 1234;

    ResultHolder holder;
    holder.setNumChannels (2);

    // Fed in blocks, as the worker does, with one block straddling the cap.
    std::vector<OverShoot> block (4096);
    juce::int64 position = 0;
    for (int remaining = cap + extra; remaining > 0;)
    {
        const auto n = juce::jmin (remaining, (int)block.size());
        for (int i = 0; i < n; ++i)
            block[(size_t)i] = {1.5f, position++};
        holder.addOverShoots (0, block.data(), n);
        remaining -= n;
    }
    holder.addOverShoot (1, {2.0f, 7});

    EXPECT_EQ (holder.getNumOverShoots (0), cap + extra);
    EXPECT_EQ (holder.getNumOverShoots(), cap + extra + 1);
    const auto stored = holder.getOverShoots (0);
    ASSERT_EQ (stored.size(), (size_t)cap);
    EXPECT_EQ (stored.back().position, cap - 1); // the first ones found are kept

    const auto readBack = roundTrip (holder);
    expectSameContents (readBack, holder);
}

TEST (ResultHolderOverShoots, ChannelsWithoutAListIgnoreAppends)
{
    ResultHolder holder;
    holder.addOverShoot (0, {1.5f, 1}); // cleared: no lists at all
    holder.setNumChannels (2);
    holder.addOverShoot (2, {1.5f, 1});
    holder.addOverShoot (-1, {1.5f, 1});

    EXPECT_EQ (holder.getNumOverShoots(), 0);
    EXPECT_TRUE (holder.getOverShoots (2).empty());
}

TEST (ResultHolderPeaks, ChannelValueReadsFollowTheChannelCount)
{
    struct Case
    {
        int numChannels; // -2 means cleared
        int channel;
        bool inDb;
        float expected; // NaN expected is tested with isnan
    };

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    const Case cases[] = {
        {2, 0, false, 0.5f},
        {2, 0, true, 20.0f * std::log10 (0.5f)},
        {2, 1, false, 0.0f}, // counted channel without an entry
        {2, 1, true, -inf},
        {2, 2, false, lowest}, // at the count
        {2, 5, true, nan},     // dB of the lowest float is not a number
        {-2, 0, false, 0.5f},  // cleared: no limit, entries still read
        {-2, 7, false, 0.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "count " << c.numChannels << " channel " << c.channel << " dB " << c.inDb);
        ResultHolder holder;
        if (c.numChannels >= 0)
            holder.setNumChannels (c.numChannels);
        holder.setChannelValue (0, 0.5f);

        const auto value = holder.getChannelValue (c.channel, c.inDb);
        if (std::isnan (c.expected))
            EXPECT_TRUE (std::isnan (value));
        else
            EXPECT_EQ (value, c.expected);
    }
}

TEST (ResultHolderPeaks, MaximumSkipsExcludedAndUncountedChannels)
{
    ResultHolder holder;
    EXPECT_EQ (holder.getMaxTruePeakDb(), -std::numeric_limits<float>::infinity());

    holder.setNumChannels (4);
    holder.setChannelValue (0, 0.5f);
    holder.setChannelValue (1, 0.25f);
    holder.setChannelValue (2, 0.125f);
    holder.setChannelValue (3, 2.0f);  // LFE in this layout
    holder.setChannelValue (4, 4.0f);  // beyond the channel count: never counted
    holder.setChannelValue (1, 0.75f); // replaces entry 1

    EXPECT_FLOAT_EQ (holder.getMaxTruePeakDb(), 20.0f * std::log10 (2.0f));
    EXPECT_EQ (holder.getMaxTruePeak (false, {3}), 0.75f);
    EXPECT_FLOAT_EQ (holder.getMaxTruePeak (true, {1, 3}), 20.0f * std::log10 (0.5f));
    EXPECT_EQ (holder.getMaxTruePeak (false, {0, 1, 2, 3}), 0.0f);
}

TEST (ResultHolderConcurrency, ReadersSeeConsistentSnapshotsWhileAWorkerWrites)
{
    ResultHolder holder;
    holder.setNumChannels (2);
    std::atomic<bool> done{false};

    std::thread worker ([&]
                        {
        for (int block = 0; block < 2000; ++block)
        {
            if (block % 500 == 0)
                holder.setNumChannels (2);
            holder.addOverShoot (block % 2, { 1.5f, block });
            holder.setChannelValue (block % 2, 1.5f);
            holder.setLoudness (-23.0f, -20.0f, -18.0f, 5.0f);
        }
        done = true; });

    while (!done)
    {
        const ResultHolder snapshot (holder);
        juce::XmlElement element ("ResultHolder");
        holder.toXml (element);
        EXPECT_LE (snapshot.getNumOverShoots(), 500);
        EXPECT_LE ((size_t)snapshot.getNumOverShoots (0), snapshot.getOverShoots (0).size());
        (void)holder.getMaxTruePeakDb();
    }

    worker.join();
}
