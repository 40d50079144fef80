#include "toolkit/components/ComponentOwnedObjectDeleteHelper.h"

#include <gtest/gtest.h>

namespace
{
/** Records its own deletion and whether the component still pointed at it then. */
struct TracingLookAndFeel : public juce::LookAndFeel_V4
{
    explicit TracingLookAndFeel (bool& deletedFlag)
        : deleted (deletedFlag)
    {
    }
    ~TracingLookAndFeel() override { deleted = true; }

    bool& deleted;
};

struct TracingObject
{
    explicit TracingObject (bool& deletedFlag)
        : deleted (deletedFlag)
    {
    }
    virtual ~TracingObject() { deleted = true; }

    bool& deleted;
};

class ComponentOwnedObjectTest : public testing::Test
{
protected:
    /** Runs the message loop until done is true or a second has passed (a bound, not a wait). */
    static bool waitFor (const bool& done)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 1000;
        while (!done && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return done;
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (ComponentOwnedObjectTest, LookAndFeelOutlivesTheComponentByOneMessageLoopTurn)
{
    bool deleted = false;
    auto component = std::make_unique<juce::Component>();
    auto lookAndFeel = std::make_unique<TracingLookAndFeel> (deleted);
    auto* raw = lookAndFeel.get();

    quorix::setComponentOwnedLookAndFeel (std::move (lookAndFeel), *component);
    EXPECT_EQ (&component->getLookAndFeel(), raw);

    // Another look-and-feel set later does not end the owned one early.
    juce::LookAndFeel_V4 other;
    component->setLookAndFeel (&other);
    EXPECT_FALSE (deleted);
    component->setLookAndFeel (raw);

    component.reset();
    EXPECT_FALSE (deleted); // still alive right after the component's deletion
    EXPECT_TRUE (waitFor (deleted));
}

TEST_F (ComponentOwnedObjectTest, ComponentDropsItsReferenceBeforeTheLookAndFeelGoes)
{
    bool deleted = false;
    juce::Component parent;
    auto* child = new juce::Component();
    parent.addChildComponent (child);

    // Component listeners run most recently added first, so a watcher added before the
    // tie looks at the component after the tie has done its part.
    struct ReferenceWatcher : juce::ComponentListener
    {
        void componentBeingDeleted (juce::Component& component) override
        {
            ownReferenceCleared = &component.getLookAndFeel() == &juce::LookAndFeel::getDefaultLookAndFeel();
        }
        bool ownReferenceCleared = false;
    } watcher;
    child->addComponentListener (&watcher);
    quorix::setComponentOwnedLookAndFeel (std::make_unique<TracingLookAndFeel> (deleted), *child);

    delete child;
    EXPECT_FALSE (deleted);
    EXPECT_TRUE (watcher.ownReferenceCleared);
    EXPECT_TRUE (waitFor (deleted));
}

TEST_F (ComponentOwnedObjectTest, SynchronousFormDeletesInsideTheDestructorAsynchronousAfterIt)
{
    struct Case
    {
        bool deleteAsynchronously;
        bool deletedWhenTheDestructorReturns;
    };
    for (const auto& c : {Case{false, true}, Case{true, false}})
    {
        bool deleted = false;
        {
            juce::Component component;
            quorix::attachOwnedObject<TracingObject> (c.deleteAsynchronously, component,
                                                      std::make_unique<TracingObject> (deleted));
        }
        EXPECT_EQ (deleted, c.deletedWhenTheDestructorReturns) << c.deleteAsynchronously;
        EXPECT_TRUE (waitFor (deleted));
    }
}

TEST_F (ComponentOwnedObjectTest, ListenerIsToldBeforeTheObjectGoes)
{
    struct Listener : quorix::ComponentOwnedObjectDeleteHelper<TracingObject>::Listener
    {
        Listener (bool& toldFlag, const bool& deletedFlag)
            : told (toldFlag)
            , deleted (deletedFlag)
        {
        }
        void objectBeingDeleted (juce::Component&, TracingObject* object) override
        {
            told = object != nullptr && !deleted;
        }
        bool& told;
        const bool& deleted;
    };

    bool deleted = false, told = false;
    {
        juce::Component component;
        quorix::attachOwnedObject<TracingObject> (false, component, std::make_unique<TracingObject> (deleted),
                                                  std::make_unique<Listener> (told, deleted));
    }
    EXPECT_TRUE (told);
    EXPECT_TRUE (deleted);
}

TEST_F (ComponentOwnedObjectTest, NullLookAndFeelChangesNothing)
{
    juce::Component component;
    auto* before = &component.getLookAndFeel();
    quorix::setComponentOwnedLookAndFeel (nullptr, component);
    EXPECT_EQ (&component.getLookAndFeel(), before);
}
} // namespace
