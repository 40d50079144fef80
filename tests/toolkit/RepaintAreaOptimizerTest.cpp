#include "toolkit/support/RepaintAreaOptimizer.h"

#include <gtest/gtest.h>

using quorix::RepaintAreaOptimizer;
using Rect = juce::Rectangle<int>;

namespace
{
/** A 100 x 50 target that records what it is asked to repaint. */
class RecordingTarget : public quorix::RepaintTarget
{
public:
    explicit RecordingTarget (juce::Array<Rect>& log)
        : repaints (log)
    {
    }

    void repaint (Rect area) override { repaints.add (area); }
    Rect getLocalBounds() const override { return {0, 0, 100, 50}; }
    bool isVisibleOnScreen() const override { return true; }
    Rect localAreaToGlobal (Rect area) const override { return area; }
    Rect globalAreaToLocal (Rect area) const override { return area; }

    juce::Array<Rect>& repaints;
};

class RepaintAreaOptimizerTest : public testing::Test
{
protected:
    /** Reports a paint of the target whose clip is the given area. */
    void paint (Rect clip)
    {
        juce::Image image (juce::Image::ARGB, 100, 50, true);
        juce::Graphics g (image);
        g.reduceClipRegion (clip);
        optimizer.painted (g);
    }

    /** Files area under id and repaints at once (the rate is 0). */
    void addAndFlush (const juce::Identifier& id, Rect area)
    {
        optimizer.setCurrentActionId (id);
        optimizer.addArea (area);
        optimizer.endAction (true);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::Array<Rect> repaints;
    RepaintAreaOptimizer optimizer{new RecordingTarget (repaints), 0.0f};
    const Rect whole{0, 0, 100, 50};
    const juce::Identifier element{"element"};
};
} // namespace

TEST_F (RepaintAreaOptimizerTest, OnlyThePartInsideTheTargetIsFiled)
{
    optimizer.addArea ({200, 200, 10, 10});
    EXPECT_TRUE (optimizer.getPendingArea().isEmpty());
    optimizer.endAction (true);
    EXPECT_TRUE (repaints.isEmpty());

    optimizer.addArea ({90, 40, 20, 20});
    EXPECT_EQ (optimizer.getPendingArea(), Rect (90, 40, 10, 10));
}

TEST_F (RepaintAreaOptimizerTest, AtRateZeroOnlyEndActionWithRepaintNowRepaints)
{
    EXPECT_EQ (optimizer.getRefreshRate(), 0.0f);
    optimizer.addArea ({10, 10, 5, 5});
    optimizer.addArea ({20, 10, 5, 5});
    optimizer.endAction (false);
    EXPECT_TRUE (repaints.isEmpty());

    optimizer.endAction (true);
    EXPECT_EQ (repaints, juce::Array<Rect> ({Rect (10, 10, 15, 5)}));

    // Until a paint reports the area done, each flush repaints it again.
    optimizer.endAction (true);
    EXPECT_EQ (repaints.size(), 2);
    paint (whole);
    optimizer.endAction (true);
    EXPECT_EQ (repaints.size(), 2);
}

TEST_F (RepaintAreaOptimizerTest, AMovedElementIsRepaintedWhereItWasAndWhereItIs)
{
    addAndFlush (element, {10, 10, 5, 5});
    paint (whole);
    repaints.clear();

    addAndFlush (element, {40, 10, 5, 5});
    EXPECT_EQ (repaints, juce::Array<Rect> ({Rect (10, 10, 35, 5)}));
}

TEST_F (RepaintAreaOptimizerTest, AnUnrelatedPaintKeepsAreasAddedSinceTheLastFlush)
{
    addAndFlush (element, {10, 10, 5, 5});
    paint (whole);
    repaints.clear();

    optimizer.setCurrentActionId (element);
    optimizer.addArea ({40, 10, 5, 5});
    optimizer.endAction (false);
    paint ({0, 40, 10, 10}); // some other small part of the target is painted first

    EXPECT_EQ (optimizer.getPendingArea(), Rect (10, 10, 35, 5));
    optimizer.endAction (true);
    EXPECT_EQ (repaints, juce::Array<Rect> ({Rect (10, 10, 35, 5)}));
}

TEST_F (RepaintAreaOptimizerTest, AFlushedAreaIsDroppedAfterThePaintEvenWhenPartlyHidden)
{
    addAndFlush (element, {10, 10, 5, 5});
    paint ({0, 0, 12, 12}); // the paint covered only a corner of it
    EXPECT_TRUE (optimizer.getPendingArea().isEmpty());

    repaints.clear();
    optimizer.endAction (true);
    EXPECT_TRUE (repaints.isEmpty());
}

TEST_F (RepaintAreaOptimizerTest, AreasOfSeveralIdsAreRepaintedAsOneUnion)
{
    addAndFlush ("a", {10, 10, 5, 5});
    addAndFlush ("b", {60, 30, 10, 10});
    EXPECT_EQ (repaints.getLast(), Rect (10, 10, 60, 30));

    optimizer.clear();
    EXPECT_TRUE (optimizer.getPendingArea().isEmpty());
}

TEST_F (RepaintAreaOptimizerTest, ARateIsKeptInWholeMillisecondPeriods)
{
    optimizer.setRefreshRate (60.0f);
    EXPECT_FLOAT_EQ (optimizer.getRefreshRate(), 62.5f); // 1000 / 16 ms

    RepaintAreaOptimizer other (new RecordingTarget (repaints), 60.0f);
    EXPECT_FLOAT_EQ (other.getRefreshRate(), 62.5f);

    // While the timer runs, endAction leaves the repaint to it.
    other.addArea ({1, 1, 2, 2});
    other.endAction (true);
    EXPECT_TRUE (repaints.isEmpty());

    optimizer.setRefreshRate (0.0f);
    EXPECT_EQ (optimizer.getRefreshRate(), 0.0f);
}

TEST_F (RepaintAreaOptimizerTest, WithoutATargetNothingHappens)
{
    RepaintAreaOptimizer noTarget (static_cast<quorix::RepaintTarget*> (nullptr), 0.0f);
    noTarget.addArea ({10, 10, 5, 5});
    noTarget.endAction (true);
    EXPECT_TRUE (noTarget.getPendingArea().isEmpty());

    RepaintAreaOptimizer noComponent (static_cast<juce::Component*> (nullptr), 0.0f);
    noComponent.addArea ({10, 10, 5, 5});
    noComponent.endAction (true);
    EXPECT_TRUE (noComponent.getPendingArea().isEmpty());
}

TEST_F (RepaintAreaOptimizerTest, SetTargetStartsAfresh)
{
    optimizer.addArea ({10, 10, 5, 5});
    juce::Array<Rect> otherRepaints;
    optimizer.setTarget (new RecordingTarget (otherRepaints), 0.0f);
    EXPECT_TRUE (optimizer.getPendingArea().isEmpty());

    optimizer.addArea ({1, 2, 3, 4});
    optimizer.endAction (true);
    EXPECT_EQ (otherRepaints, juce::Array<Rect> ({Rect (1, 2, 3, 4)}));
    EXPECT_TRUE (repaints.isEmpty());
}
