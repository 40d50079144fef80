#include "toolkit/values/AudioParameterFloat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using quorix::AudioParameterFloat;

namespace
{
struct RecordingListener : AudioParameterFloat::Listener
{
    void parameterChanged (AudioParameterFloat*, float normalisedValue, float value) override
    {
        ++numCalls;
        lastNormalised = normalisedValue;
        lastValue = value;
    }
    int numCalls = 0;
    float lastNormalised = -1.0f, lastValue = -1.0f;
};

class AudioParameterFloatTest : public testing::Test
{
protected:
    /** Units 0..100 over the normalised 0..1, default 25. */
    static std::unique_ptr<AudioParameterFloat> makeParameter (int numSteps = 0)
    {
        return std::make_unique<AudioParameterFloat> ("Drive", 25.0f, "%", true, std::make_unique<quorix::MultiplyingConverter<float>> (100.0f), numSteps);
    }

    template <typename Condition>
    bool dispatchUntil (Condition done)
    {
        // 5 s at most: generous for loaded machines and sanitizer builds.
        for (int i = 0; i < 500 && !done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return done();
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};
} // namespace

TEST_F (AudioParameterFloatTest, StoresClampedValuesAndIgnoresRepeats)
{
    auto p = makeParameter();
    EXPECT_FLOAT_EQ (p->getValue(), 0.25f);
    EXPECT_FLOAT_EQ (p->getDefaultValue(), 0.25f);

    float out = 0.0f;
    EXPECT_TRUE (p->getValueIfChanged (out)); // changed from construction, once
    EXPECT_FLOAT_EQ (out, 0.25f);
    EXPECT_FALSE (p->getValueIfChanged (out));

    p->setValue (1.5f);
    EXPECT_EQ (p->getValue(), 1.0f);
    EXPECT_TRUE (p->isUpdatePending());
    EXPECT_TRUE (p->getPlainValueIfChanged (out));
    EXPECT_FLOAT_EQ (out, 100.0f);

    p->cancelPendingUpdate();
    p->setValue (1.0f); // the same value again
    EXPECT_FALSE (p->isUpdatePending());
    EXPECT_FALSE (p->getValueIfChanged (out));

    p->setValue (-3.0f);
    EXPECT_EQ (p->getValue(), 0.0f);
}

TEST_F (AudioParameterFloatTest, SkipCountSwallowsAllButTheLastCall)
{
    struct Case
    {
        int skipCount;
        int ignoredCalls;
    };
    const Case cases[] = {{3, 2}, {1, 0}, {0, 0}, {2, 1}};

    for (const auto& c : cases)
    {
        auto p = makeParameter();
        p->setSkipCount (c.skipCount);

        for (int call = 0; call < 4; ++call)
        {
            const float value = 0.1f * (float)(call + 1);
            p->setValue (value);
            const bool shouldTakeEffect = call >= c.ignoredCalls;
            EXPECT_EQ (p->getValue() == value, shouldTakeEffect) << "skip " << c.skipCount << " call " << call;
        }
    }
}

TEST_F (AudioParameterFloatTest, TextStepsAndRange)
{
    auto p = makeParameter();
    EXPECT_EQ (p->getNumSteps(), 2147483647);
    EXPECT_EQ (makeParameter (12)->getNumSteps(), 12);
    EXPECT_EQ (p->getName (2), "Drive");
    EXPECT_EQ (p->getLabel(), "%");
    EXPECT_FLOAT_EQ (p->getMinimumValue(), 0.0f);
    EXPECT_FLOAT_EQ (p->getMaximumValue(), 100.0f);
    EXPECT_EQ (p->getText (0.5f, 3), "50");
    EXPECT_EQ (p->getText (12345.67f, 3), "1.23457e+06");
    EXPECT_FLOAT_EQ (p->getValueForText ("50"), 0.5f);
    EXPECT_FLOAT_EQ (p->getValueForText ("250"), 2.5f); // not clamped
}

TEST_F (AudioParameterFloatTest, ListenersHearTheLatestValueOnTheMessageThread)
{
    auto p = makeParameter();
    RecordingListener listener;
    p->addListener (&listener);
    p->addListener (nullptr);

    p->setValue (0.2f);
    p->setValue (0.4f); // coalesced with the first
    EXPECT_EQ (listener.numCalls, 0);
    EXPECT_TRUE (dispatchUntil ([&]
                                { return listener.numCalls > 0; }));
    EXPECT_EQ (listener.numCalls, 1);
    EXPECT_FLOAT_EQ (listener.lastNormalised, 0.4f);
    EXPECT_FLOAT_EQ (listener.lastValue, 40.0f);

    p->setPlainValueNotifyingHost (70.0f);
    EXPECT_FLOAT_EQ (p->getPlainValue(), 70.0f);
    EXPECT_TRUE (dispatchUntil ([&]
                                { return listener.numCalls == 2; }));
    p->removeListener (&listener);
}

TEST_F (AudioParameterFloatTest, ConcurrentSetValue)
{
    auto p = makeParameter();
    RecordingListener listener;
    p->addListener (&listener);

    std::atomic<bool> hostDone{false};
    std::thread host ([&]
                      {
        juce::Random random (99);
        for (int i = 0; i < 20000; ++i)
            p->setValue (random.nextFloat());
        p->setValue (0.5f);
        hostDone = true; });

    // The message thread polls as an editor would, and delivers notifications.
    float out = 0.0f;
    while (!hostDone)
    {
        if (p->getValueIfChanged (out))
        {
            EXPECT_GE (out, 0.0f);
            EXPECT_LE (out, 1.0f);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    host.join();
    EXPECT_TRUE (dispatchUntil ([&]
                                { return listener.lastNormalised == 0.5f; }));
    EXPECT_FLOAT_EQ (listener.lastValue, 50.0f);
    p->removeListener (&listener);
}
