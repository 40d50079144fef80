#include "toolkit/support/RepaintAreaOptimizer.h"

#include <gtest/gtest.h>

#include <vector>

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

namespace
{
/** One step of a sequence: file an area under an id (no flush), flush, or report a paint
    whose clip is the area. */
struct Step
{
    enum Kind
    {
        add,
        flush,
        paint
    };

    Kind kind;
    const char* id;
    Rect area;
};

Step addTo (const char* id, Rect area) { return {Step::add, id, area}; }
Step flushNow() { return {Step::flush, "", {}}; }
Step paintClip (Rect clip) { return {Step::paint, "", clip}; }

struct SequenceCase
{
    const char* name;
    std::vector<Step> steps;
    std::vector<Rect> expectedRepaints; ///< every repaint of the sequence, in order
};
} // namespace

// Each flush repaints the pending areas together with the last painted area of their ids;
// a paint retires what its clip contains and what was flushed before it.
TEST_F (RepaintAreaOptimizerTest, SequencesRepaintTheExpectedAreas)
{
    const Rect first{10, 10, 5, 5};
    const Rect moved{40, 10, 5, 5};
    const Rect corner{0, 0, 12, 12};
    const Rect elsewhere{0, 40, 10, 10};

    const std::vector<SequenceCase> cases{
        {"moved after a paint that covered it", {addTo ("A", first), flushNow(), paintClip (whole), addTo ("A", moved), flushNow()}, {first, {10, 10, 35, 5}}},
        {"moved after a paint that covered only a corner of it", {addTo ("A", first), flushNow(), paintClip (corner), addTo ("A", moved), flushNow()}, {first, {10, 10, 35, 5}}},
        {"moved twice, the first paint partial", {addTo ("A", first), flushNow(), paintClip (corner), addTo ("A", moved), flushNow(), paintClip (whole), addTo ("A", {70, 10, 5, 5}), flushNow()}, {first, {10, 10, 35, 5}, {40, 10, 35, 5}}},
        {"a partly hidden area is not repainted for ever", {addTo ("A", first), flushNow(), paintClip (corner), flushNow(), flushNow()}, {first}},
        {"until a paint every flush repaints again", {addTo ("A", first), flushNow(), flushNow(), paintClip (whole), flushNow()}, {first, first}},
        {"an unrelated paint keeps an unflushed area", {addTo ("A", first), flushNow(), paintClip (whole), addTo ("A", moved), paintClip (elsewhere), flushNow()}, {first, {10, 10, 35, 5}}},
        {"an unflushed area of a new id survives an unrelated paint", {addTo ("A", first), paintClip (elsewhere), flushNow()}, {first}},
        {"another id's painted area is not repainted", {addTo ("A", first), flushNow(), paintClip (whole), addTo ("B", {60, 30, 10, 10}), flushNow()}, {first, {60, 30, 10, 10}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        optimizer.clear();
        repaints.clear();

        for (const auto& step : c.steps)
        {
            switch (step.kind)
            {
                case Step::add:
                    optimizer.setCurrentActionId (juce::Identifier (step.id));
                    optimizer.addArea (step.area);
                    optimizer.endAction (false);
                    break;
                case Step::flush:
                    optimizer.endAction (true);
                    break;
                case Step::paint:
                    paint (step.area);
                    break;
            }
        }

        juce::StringArray expected;
        for (auto area : c.expectedRepaints)
            expected.add (area.toString());
        juce::StringArray made;
        for (auto area : repaints)
            made.add (area.toString());
        EXPECT_EQ (made.joinIntoString ("; ").toStdString(), expected.joinIntoString ("; ").toStdString());
    }
}
