#include "toolkit/values/ScaleDescription.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using quorix::ScaleDescription;
using quorix::ScalePoint;

namespace
{
const ScalePoint noPoint;
} // namespace

TEST (ScaleDescriptionTest, ConvertsBothWays)
{
    const ScaleDescription scale (-60.0f, 12.0f);

    struct Case
    {
        float value;
        float position;
    };
    const Case toNormalised[] = {{-24.0f, 0.5f}, {-80.0f, 0.0f}, {20.0f, 1.0f}, {-60.0f, 0.0f}, {12.0f, 1.0f}};

    for (const auto& c : toNormalised)
        EXPECT_FLOAT_EQ (scale.toNormalised (c.value), c.position) << c.value;

    const Case toValue[] = {{-42.0f, 0.25f}, {-24.0f, 0.5f}, {-60.0f, -3.0f}, {12.0f, 7.0f}};

    for (const auto& c : toValue)
        EXPECT_FLOAT_EQ (scale.toValue (c.position), c.value) << c.position;

    // Three points: the segments keep their own slopes.
    const auto bent = scale.withPoint ({0.0f, 0.75f});
    EXPECT_FLOAT_EQ (bent.toNormalised (-30.0f), 0.375f);
    EXPECT_FLOAT_EQ (bent.toNormalised (6.0f), 0.875f);
    EXPECT_FLOAT_EQ (bent.toValue (0.875f), 6.0f);
}

TEST (ScaleDescriptionTest, FewPointsAnswerWithoutReadingPastTheList)
{
    const ScaleDescription empty;
    EXPECT_EQ (empty.toNormalised (5.0f), 0.0f);
    EXPECT_EQ (empty.toValue (0.5f), 0.0f);
    EXPECT_EQ (empty.getPoint (0), noPoint);
    EXPECT_EQ (empty.getSegment (0), std::make_pair (noPoint, noPoint));
    EXPECT_EQ (empty.findNearestIndex (0.5f, false), 0);
    EXPECT_EQ (empty.findNearestPoint (0.5f, false), noPoint);

    const ScaleDescription single ({{3.0f, 0.5f}});
    EXPECT_EQ (single.toValue (0.7f), 0.0f);
    EXPECT_EQ (single.toNormalised (2.0f), 0.0f);
    EXPECT_EQ (single.toNormalised (4.0f), 1.0f);
    EXPECT_EQ (single.getSegment (5), std::make_pair (ScalePoint (3.0f, 0.5f), ScalePoint (3.0f, 0.5f)));

    const ScaleDescription scale (0.0f, 10.0f);
    EXPECT_EQ (scale.getPoint (-1), noPoint);
    EXPECT_EQ (scale.getPoint (2), noPoint);
    EXPECT_EQ (scale.getSegment (-1), std::make_pair (noPoint, noPoint));
    EXPECT_EQ (scale.getSegment (7), std::make_pair (ScalePoint (10.0f, 1.0f), ScalePoint (10.0f, 1.0f)));

    auto copy = scale;
    EXPECT_FALSE (copy.removePoint (-1));
    EXPECT_FALSE (copy.removePoint (2));
    EXPECT_TRUE (copy.hasSamePoints (scale.withoutPoint (-1)));
    EXPECT_TRUE (copy.hasSamePoints (scale.withoutPoint (2)));
}

TEST (ScaleDescriptionTest, AddPointRefusals)
{
    ScaleDescription scale (-60.0f, 12.0f);
    EXPECT_FALSE (scale.addPoint ({0.0f, 1.5f}));
    EXPECT_FALSE (scale.addPoint ({0.0f, -0.1f}));
    EXPECT_TRUE (scale.addPoint ({0.0f, 0.75f}));
    EXPECT_EQ (scale.getNumPoints(), 3);
    EXPECT_EQ (scale.getPoint (1), ScalePoint (0.0f, 0.75f));

    // With three points values outside the first and last are refused ...
    EXPECT_FALSE (scale.addPoint ({15.0f, 0.9f}));
    EXPECT_FALSE (scale.addPoint ({-61.0f, 0.1f}));
    EXPECT_EQ (scale.getNumPoints(), 3);

    // ... with two any value is taken.
    ScaleDescription two (-60.0f, 12.0f);
    EXPECT_TRUE (two.addPoint ({15.0f, 0.9f}));
    EXPECT_EQ (two.getPoint (1), ScalePoint (15.0f, 0.9f));
}

TEST (ScaleDescriptionTest, NearestIndexTieRuleAndExcludedEnds)
{
    const ScaleDescription scale ({{0.0f, 0.0f}, {5.0f, 0.5f}, {10.0f, 1.0f}});

    struct Case
    {
        float position;
        bool excludeEnds;
        int expected;
    };
    const Case cases[] = {
        {0.75f, false, 1}, // as near as the point at 1, and below
        {0.1f, false, 0},
        {0.9f, false, 2},
        {0.25f, false, 0}, // tie between 0 and 0.5: the one below wins
        {0.0f, true, 1},
        {0.99f, true, 1},
    };

    for (const auto& c : cases)
        EXPECT_EQ (scale.findNearestIndex (c.position, c.excludeEnds), c.expected) << c.position << " " << c.excludeEnds;

    EXPECT_EQ (scale.findNearestPoint (0.1f, false), ScalePoint (0.0f, 0.0f));

    const ScaleDescription five ({{0.0f, 0.0f}, {1.0f, 0.2f}, {2.0f, 0.4f}, {3.0f, 0.8f}, {4.0f, 1.0f}});
    EXPECT_EQ (five.findNearestIndex (0.95f, true), 3); // the end at 1 is nearer but excluded
    EXPECT_EQ (five.findNearestIndex (0.01f, true), 1);
}

TEST (ScaleDescriptionTest, LookupsAndComparisons)
{
    const ScaleDescription scale ({{0.0f, 0.0f}, {1.0f, 0.0f}, {5.0f, 0.5f}, {10.0f, 1.0f}});

    EXPECT_EQ (scale.indexOfPoint ({5.0f, 0.5f}), 2);
    EXPECT_EQ (scale.indexOfPoint ({7.0f, 0.5f}), 4);
    EXPECT_EQ (scale.indexOfPoint ({1.0f, 0.0f}), 1);
    EXPECT_EQ (scale.indexOfPoint ({3.0f, 0.0f}), 4);
    EXPECT_EQ (scale.getFirstPointAboveStart(), ScalePoint (5.0f, 0.5f));
    EXPECT_EQ (scale.getLastPointBelowEnd(), ScalePoint (5.0f, 0.5f));
    EXPECT_TRUE (scale.containsValue (10.0f));
    EXPECT_FALSE (scale.containsValue (10.5f));
    EXPECT_FLOAT_EQ (scale.getValueRange(), 10.0f);

    ScalePoint lo, hi;
    EXPECT_TRUE (scale.findSegmentForValue (7.0f, lo, hi));
    EXPECT_EQ (lo, ScalePoint (5.0f, 0.5f));
    EXPECT_EQ (hi, ScalePoint (10.0f, 1.0f));
    EXPECT_FALSE (scale.findSegmentForPosition (1.5f, lo, hi));

    const auto named = scale.withName ("meter");
    EXPECT_TRUE (named.hasSamePoints (scale));
    EXPECT_NE (named, scale);
    EXPECT_EQ (named, scale.withName ("meter"));

    const auto unbounded = ScaleDescription::unbounded();
    EXPECT_EQ (unbounded.getMinValue(), std::numeric_limits<float>::lowest());
    EXPECT_EQ (unbounded.getMaxValue(), std::numeric_limits<float>::max());

    const auto span = ScaleDescription::fromSpan (0.0f, 60, {-20.0f, 0.5f});
    EXPECT_EQ (span.getPoints(), (std::vector<ScalePoint>{{-60.0f, 0.0f}, {-20.0f, 0.5f}, {0.0f, 1.0f}}));
}

TEST (ScaleDescriptionTest, DerivedCopies)
{
    const auto scale = ScaleDescription (0.0f, 10.0f).withName ("gain");

    EXPECT_EQ (scale.withSubdivisions (1).getPoints(), (std::vector<ScalePoint>{{0.0f, 0.0f}, {5.0f, 0.5f}, {10.0f, 1.0f}}));
    EXPECT_EQ (scale.withSubdivisions (0), scale);
    EXPECT_EQ (scale.withSubdivisions (3).getNumPoints(), 5);

    const auto shifted = scale.withPositionOffset (0.25f);
    EXPECT_EQ (shifted.getPoints(), (std::vector<ScalePoint>{{0.0f, 0.25f}, {10.0f, 1.0f}}));
    EXPECT_EQ (scale.withValueOffset (-5.0f).getMinValue(), -5.0f);

    // By value every equal point goes, and the name with them; by index the name stays.
    const ScaleDescription twice = ScaleDescription ({{1.0f, 0.5f}, {1.0f, 0.5f}, {2.0f, 1.0f}}).withName ("n");
    const auto byValue = twice.withoutPoint (ScalePoint (1.0f, 0.5f));
    EXPECT_EQ (byValue.getNumPoints(), 1);
    EXPECT_EQ (byValue.getName(), "");
    const auto byIndex = twice.withoutPoint (0);
    EXPECT_EQ (byIndex.getNumPoints(), 2);
    EXPECT_EQ (byIndex.getName(), "n");
}

TEST (ScaleDescriptionTest, Grids)
{
    const ScaleDescription scale (0.0f, 100.0f);

    // Anchor at (50, 0.5), a point every 0.25: 25 and 75 are added beside it.
    const auto positionGrid = scale.withPositionGrid ({50.0f, 0.5f}, 0.25f);
    ASSERT_EQ (positionGrid.getNumPoints(), 5);
    EXPECT_NEAR (positionGrid.getPoint (1).value, 25.0f, 0.01f); // the 0.0001 guard shifts the step slightly
    EXPECT_FLOAT_EQ (positionGrid.getPoint (1).position, 0.25f);
    EXPECT_NEAR (positionGrid.getPoint (3).value, 75.0f, 0.01f);

    // Anchor at (40, 0.4), a point every 20: 20 below, 60 and 80 above.
    const auto valueGrid = scale.withValueGrid ({40.0f, 0.4f}, 20.0f);
    ASSERT_EQ (valueGrid.getNumPoints(), 6);
    EXPECT_FLOAT_EQ (valueGrid.getPoint (1).value, 20.0f);
    EXPECT_FLOAT_EQ (valueGrid.getPoint (1).position, 0.2f);
    EXPECT_FLOAT_EQ (valueGrid.getPoint (4).value, 80.0f);
    EXPECT_LT (valueGrid.getPoint (4).position, 1.0f);

    // Guards: bad steps and too few points give the anchor alone, at once.
    const float badSteps[] = {0.0f, -0.1f, std::numeric_limits<float>::infinity(), std::nanf ("")};

    for (const float step : badSteps)
    {
        EXPECT_EQ (scale.withPositionGrid ({50.0f, 0.5f}, step).getNumPoints(), 3) << step;
        EXPECT_EQ (scale.withValueGrid ({50.0f, 0.5f}, step).getNumPoints(), 3) << step;
    }

    const ScaleDescription single ({{1.0f, 0.0f}});
    EXPECT_EQ (single.withPositionGrid ({1.0f, 0.5f}, 0.1f).getNumPoints(), 2);
    EXPECT_EQ (single.withValueGrid ({1.0f, 0.5f}, 0.1f).getNumPoints(), 2);

    // A tiny step ends too, with a bounded number of points.
    EXPECT_LE (scale.withPositionGrid ({50.0f, 0.5f}, 1.0e-30f).getNumPoints(), 20003);
}
