#include "toolkit/values/PluginParameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using quorix::PluginParameter;
using quorix::PlugParameterChangeAndNotifyThread;
using quorix::ScaleDescription;

namespace
{
/** The processor that owns the companion parameters, as a host's plug-in would. */
class OwningProcessor : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "Owner"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

struct CountingListener : PluginParameter::Listener
{
    void parameterChanged (PluginParameter*) override { ++numCalls; }
    std::atomic<int> numCalls{0};
};

/** Records what the host hears from the companion parameter. */
struct HostListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float newValue) override
    {
        values.push_back (newValue);
    }
    void parameterGestureChanged (int, bool starting) override { gestures.push_back (starting); }
    std::vector<float> values;
    std::vector<bool> gestures;
};

class PluginParameterTest : public testing::Test
{
protected:
    /** A parameter over a plain float on the (-60, 12) scale, its companion handed to the processor. */
    PluginParameter::Ptr makeParameter (const juce::String& name, float defaultValue, bool automatable = true)
    {
        PluginParameter::Ptr p (new PluginParameter (name, nullptr, defaultValue, ScaleDescription (-60.0f, 12.0f), automatable));
        processor.addParameter (p->getAudioProcessorParameter());
        return p;
    }

    /** Runs the message loop until done() holds; false after 5 s (a generous bound for
        loaded machines and sanitizer builds). */
    template <typename Condition>
    bool dispatchUntil (Condition done)
    {
        for (int i = 0; i < 500 && !done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return done();
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::vector<PluginParameter::Ptr> keepAlive;
    OwningProcessor processor; // destroyed before the parameters its companions point to
};
} // namespace

TEST_F (PluginParameterTest, HostValuesChangeOnlyAtTheThirdDecimal)
{
    auto p = makeParameter ("Gain", 0.1238f);
    EXPECT_EQ (p->getValueSource()->get(), 0.1238f); // the default was written into the source

    struct Case
    {
        float before;
        float after;
        bool change;
    };
    const Case cases[] = {{0.1238f, 0.1231f, false}, {0.1239f, 0.1241f, true}, {-24.5f, -24.5009f, false}, {3.0f, 3.001f, true}};

    for (const auto& c : cases)
    {
        p->updateFromValueSource (false);
        p->getValueSource()->set (c.before);
        p->updateFromValueSource (false);

        p->setHostValue (c.after);
        float pending = 0.0f;
        EXPECT_EQ (p->getPendingHostValue (pending), c.change) << c.before << " -> " << c.after;
        EXPECT_EQ (p->getCurrentValue(), c.change ? c.after : c.before);

        p->applyPendingHostValue();
        EXPECT_EQ (p->getValueSource()->get(), c.change ? c.after : c.before);
        EXPECT_FALSE (p->getPendingHostValue (pending));
    }
}

TEST_F (PluginParameterTest, CompanionMapsThroughTheScale)
{
    auto p = makeParameter ("Threshold", -24.0f);
    auto* companion = p->getAudioProcessorParameter();

    EXPECT_FLOAT_EQ (companion->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (companion->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (companion->getValueForText ("-24"), 0.5f);
    EXPECT_FLOAT_EQ (p->getValueForText ("-24"), -24.0f);
    EXPECT_EQ (companion->getName (3), "Thr");
    EXPECT_EQ (companion->getName (0), "");
    EXPECT_EQ (companion->getName (-2), "");

    companion->setValue (0.25f);
    EXPECT_FLOAT_EQ (p->getCurrentValue(), -42.0f);
    EXPECT_FLOAT_EQ (companion->getValue(), 0.25f);
}

TEST_F (PluginParameterTest, GestureWinsOverTheHost)
{
    auto p = makeParameter ("Gain", 0.0f);
    auto* companion = p->getAudioProcessorParameter();
    HostListener host;
    companion->addListener (&host);

    {
        PluginParameter::ChangeGesture gesture (*p);
        EXPECT_TRUE (p->isChangeGestureInProgress());

        companion->setValue (1.0f); // automation during the gesture is ignored
        EXPECT_FLOAT_EQ (p->getCurrentValue(), 0.0f);

        // The user's movement reaches the host.
        p->getValueSource()->set (-24.0f);
        p->updateFromValueSource (true);
        ASSERT_EQ (host.values.size(), 1u);
        EXPECT_FLOAT_EQ (host.values[0], 0.5f);
        EXPECT_FLOAT_EQ (p->getCurrentValue(), -24.0f);
    }

    EXPECT_FALSE (p->isChangeGestureInProgress());
    EXPECT_EQ (host.gestures, (std::vector<bool>{true, false}));

    companion->setValue (1.0f);
    EXPECT_FLOAT_EQ (p->getCurrentValue(), 12.0f);
    companion->removeListener (&host);
}

TEST_F (PluginParameterTest, ListenersHearOnlyWhenNotLeftToAThread)
{
    auto p = makeParameter ("Gain", 0.0f);
    CountingListener listener;
    p->addListener (&listener);
    EXPECT_EQ (listener.numCalls, 1); // told at once when added
    p->addListener (&listener);
    EXPECT_EQ (listener.numCalls, 2); // not added twice, but everybody is told again

    // Notified by a thread (the start state) and no thread runs: nobody hears.
    p->getAudioProcessorParameter()->setValue (0.75f);
    EXPECT_FALSE (p->isUpdatePending());
    EXPECT_EQ (listener.numCalls, 2);

    p->setNotifiedByThread (false);
    p->getAudioProcessorParameter()->setValue (0.25f);
    EXPECT_TRUE (dispatchUntil ([&]
                                { return listener.numCalls == 3; }));
    p->removeListener (&listener);
}

TEST_F (PluginParameterTest, ThreadIntervalFromTheBlockSize)
{
    struct Case
    {
        float unitsPerSecond;
        int units;
        int expectedMs;
    };
    const Case cases[] = {{44100.0f, 512, 11}, {48000.0f, 16, 1}, {44100.0f, 1, 1}, {0.0f, 512, 1000}, {-44100.0f, 512, 1000}, {1000.0f, 2500, 2500}};

    PlugParameterChangeAndNotifyThread thread;
    EXPECT_EQ (thread.getIntervalMs(), 1000);

    for (const auto& c : cases)
    {
        thread.setParameters ({}, c.unitsPerSecond, c.units);
        EXPECT_EQ (thread.getIntervalMs(), c.expectedMs) << c.units << " at " << c.unitsPerSecond;
    }

    EXPECT_TRUE (thread.stop());
}

TEST_F (PluginParameterTest, ThreadNoticesSteppingOverTwoDecimals)
{
    // The sentinel comes first in the polled list: once its second change has been heard,
    // the thread has finished a whole pass over the parameter under test after that
    // parameter's change, and any notification of it was posted before the sentinel's.
    auto sentinel = makeParameter ("Sentinel", 0.0f);
    auto p = makeParameter ("Gain", 0.114f);
    CountingListener sentinelHeard, heard;
    sentinel->addListener (&sentinelHeard);
    p->addListener (&heard);
    sentinelHeard.numCalls = 0;
    heard.numCalls = 0;

    PlugParameterChangeAndNotifyThread thread;
    juce::ReferenceCountedArray<PluginParameter> params;
    params.add (sentinel.get());
    params.add (p.get());
    thread.setParameters (params, 48000.0f, 16); // every millisecond

    float sentinelValue = 0.0f;
    auto waitForTwoPasses = [&]
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            const int before = sentinelHeard.numCalls;
            sentinelValue += 1.0f;
            sentinel->getValueSource()->set (sentinelValue);
            ASSERT_TRUE (dispatchUntil ([&]
                                        { return sentinelHeard.numCalls > before; }));
        }
    };

    p->getValueSource()->set (0.118f); // still 0.11
    waitForTwoPasses();
    EXPECT_EQ (heard.numCalls, 0);

    p->getValueSource()->set (0.121f); // now 0.12
    EXPECT_TRUE (dispatchUntil ([&]
                                { return heard.numCalls == 1; }));

    // Once the thread stops, the parameters notify by themselves again.
    EXPECT_TRUE (thread.stop());
    p->getAudioProcessorParameter()->setValue (0.9f);
    EXPECT_TRUE (dispatchUntil ([&]
                                { return heard.numCalls == 2; }));

    sentinel->removeListener (&sentinelHeard);
    p->removeListener (&heard);
}

TEST_F (PluginParameterTest, ConcurrentHostWrites)
{
    auto p = makeParameter ("Gain", 0.0f);
    struct Applying : PluginParameter::Listener
    {
        void parameterChanged (PluginParameter* parameter) override
        {
            parameter->applyPendingHostValue();
            ++numCalls;
        }
        int numCalls = 0;
    } listener;
    p->addListener (&listener);

    PlugParameterChangeAndNotifyThread thread;
    juce::ReferenceCountedArray<PluginParameter> params;
    params.add (p.get());
    thread.setParameters (params, 48000.0f, 16);

    std::atomic<bool> hostDone{false};
    std::thread host ([&]
                      {
        auto* companion = p->getAudioProcessorParameter();
        juce::Random random (1234);
        for (int i = 0; i < 20000; ++i)
        {
            companion->setValue (random.nextFloat());
            juce::ignoreUnused (companion->getValue());
        }
        companion->setValue (1.0f);
        hostDone = true; });

    // The message thread applies pending values and edits the setting meanwhile.
    while (!hostDone)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        p->getValueSource()->set (-10.0f);
        p->updateFromValueSource (true);
        juce::ignoreUnused (p->getCurrentValue());
    }

    host.join();

    // Whatever the last interleaving, the host's final value is applied now.
    p->getAudioProcessorParameter()->setValue (1.0f);
    p->applyPendingHostValue();
    EXPECT_EQ (p->getValueSource()->get(), 12.0f);
    EXPECT_GT (listener.numCalls, 0);
    EXPECT_TRUE (thread.stop());
    p->removeListener (&listener);
}
