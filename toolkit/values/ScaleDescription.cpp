#include "toolkit/values/ScaleDescription.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorix
{
namespace
{
    /** A grid never adds more points than this on either side of its anchor, so a tiny
        step cannot make it run for ever. */
    constexpr double maxGridStepsPerSide = 10000.0;

    bool isPositiveFinite (float x) { return std::isfinite (x) && x > 0.0f; }
} // namespace

ScaleDescription::ScaleDescription (float minValue, float maxValue)
{
    addPoint ({minValue, 0.0f});
    addPoint ({maxValue, 1.0f});
}

ScaleDescription::ScaleDescription (std::vector<ScalePoint> pointsToUse)
    : points (std::move (pointsToUse))
{
}

ScaleDescription ScaleDescription::unbounded()
{
    return {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max()};
}

ScaleDescription ScaleDescription::fromSpan (float maxValue, int span, const ScalePoint& extra)
{
    ScaleDescription result (maxValue - (float)span, maxValue);
    result.addPoint (extra);
    return result;
}

ScalePoint ScaleDescription::getPoint (int index) const
{
    if (index < 0 || index >= getNumPoints())
        return {};

    return points[(size_t)index];
}

std::pair<ScalePoint, ScalePoint> ScaleDescription::getSegment (int index) const
{
    const int n = getNumPoints();

    if (n == 0 || index < 0)
        return {};

    return {getPoint (std::min (index, n - 1)), getPoint (std::min (index, n - 2) + 1)};
}

float ScaleDescription::getMinValue() const { return points.empty() ? 0.0f : points.front().value; }
float ScaleDescription::getMaxValue() const { return points.empty() ? 0.0f : points.back().value; }
float ScaleDescription::getValueRange() const { return getMaxValue() - getMinValue(); }

bool ScaleDescription::containsValue (float v) const
{
    return !points.empty() && getMinValue() <= v && v <= getMaxValue();
}

bool ScaleDescription::containsPoint (const ScalePoint& p) const
{
    return std::find (points.begin(), points.end(), p) != points.end();
}

int ScaleDescription::indexOfPoint (const ScalePoint& p) const
{
    if (p.position == 0.0f)
    {
        // Several points may share position 0; the last of them is the one that counts.
        const auto found = std::find (points.rbegin(), points.rend(), p);
        return found == points.rend() ? getNumPoints() : (int)(points.rend() - found) - 1;
    }

    return (int)(std::find (points.begin(), points.end(), p) - points.begin());
}

bool ScaleDescription::findSegmentForValue (float v, ScalePoint& lo, ScalePoint& hi) const
{
    for (size_t i = 1; i < points.size(); ++i)
    {
        if (points[i - 1].value <= v && v <= points[i].value)
        {
            lo = points[i - 1];
            hi = points[i];
            return true;
        }
    }

    return false;
}

bool ScaleDescription::findSegmentForPosition (float position, ScalePoint& lo, ScalePoint& hi) const
{
    for (size_t i = 1; i < points.size(); ++i)
    {
        if (points[i - 1].position <= position && position <= points[i].position)
        {
            lo = points[i - 1];
            hi = points[i];
            return true;
        }
    }

    return false;
}

int ScaleDescription::findNearestIndex (float position, bool excludeEnds) const
{
    const int k = excludeEnds ? 1 : 0;
    const int n = getNumPoints();

    if (n < k + 1 || n - k == k + 1)
        return k;

    // The search starts from a notional candidate at position -1, which a point replaces
    // only when it is nearer; of two equally near points the one at or below wins.
    int best = -1;
    float bestDistance = std::abs (position + 1.0f);

    for (int i = k; i < n - k; ++i)
    {
        const float pointPosition = points[(size_t)i].position;
        const float distance = std::abs (position - pointPosition);
        const bool nearer = pointPosition <= position ? distance <= bestDistance : distance < bestDistance;

        if (nearer)
        {
            best = i;
            bestDistance = distance;
        }
    }

    return best;
}

ScalePoint ScaleDescription::findNearestPoint (float position, bool excludeEnds) const
{
    return getPoint (findNearestIndex (position, excludeEnds));
}

ScalePoint ScaleDescription::getFirstPointAboveStart() const
{
    const auto found = std::find_if (points.begin(), points.end(), [] (const ScalePoint& p)
                                     { return p.position > 0.0f; });
    return found == points.end() ? ScalePoint() : *found;
}

ScalePoint ScaleDescription::getLastPointBelowEnd() const
{
    const auto found = std::find_if (points.rbegin(), points.rend(), [] (const ScalePoint& p)
                                     { return p.position < 1.0f; });
    return found == points.rend() ? ScalePoint() : *found;
}

bool ScaleDescription::addPoint (const ScalePoint& p)
{
    if (p.position < 0.0f || p.position > 1.0f || std::isnan (p.position))
        return false;

    if (points.size() >= 3 && (p.value < points.front().value || p.value > points.back().value))
        return false;

    const auto byPosition = [] (const ScalePoint& a, const ScalePoint& b)
    { return a.position < b.position; };

    // A sorted list takes the point in its place (cheap for grids of many points); a list
    // given unsorted is sorted as a whole.
    if (std::is_sorted (points.begin(), points.end(), byPosition))
    {
        points.insert (std::upper_bound (points.begin(), points.end(), p, byPosition), p);
    }
    else
    {
        points.push_back (p);
        std::sort (points.begin(), points.end(), byPosition);
    }

    return true;
}

bool ScaleDescription::removePoint (int index)
{
    if (index < 0 || index >= getNumPoints())
        return false;

    points.erase (points.begin() + index);
    return true;
}

float ScaleDescription::toNormalised (float v) const
{
    if (points.empty())
        return 0.0f;

    if (v <= points.front().value)
        return 0.0f;

    if (v >= points.back().value)
        return 1.0f;

    ScalePoint lo, hi;

    if (!findSegmentForValue (v, lo, hi))
        return 0.0f;

    if (hi.value == lo.value) // a flat segment: its first position stands for it
        return lo.position;

    return lo.position + (v - lo.value) / (hi.value - lo.value) * (hi.position - lo.position);
}

float ScaleDescription::toValue (float position) const
{
    const float n = std::clamp (position, 0.0f, 1.0f);

    if (points.size() < 2)
        return 0.0f;

    ScalePoint lo, hi;

    if (!findSegmentForPosition (n, lo, hi))
        return 0.0f;

    if (lo.position == hi.position)
        return lo.value;

    const float proportion = (n - lo.position) * (1.0f / (hi.position - lo.position));
    return (float)((double)lo.value + (double)proportion * (double)(hi.value - lo.value));
}

ScaleDescription ScaleDescription::withName (std::string newName) const
{
    auto copy = *this;
    copy.name = std::move (newName);
    return copy;
}

ScaleDescription ScaleDescription::withPoint (const ScalePoint& p) const
{
    auto copy = *this;
    copy.addPoint (p);
    return copy;
}

ScaleDescription ScaleDescription::withoutPoint (int index) const
{
    auto copy = *this;
    copy.removePoint (index);
    return copy;
}

ScaleDescription ScaleDescription::withoutPoint (const ScalePoint& p) const
{
    std::vector<ScalePoint> kept;
    std::copy_if (points.begin(), points.end(), std::back_inserter (kept), [&p] (const ScalePoint& q)
                  { return q != p; });
    return ScaleDescription (std::move (kept));
}

ScaleDescription ScaleDescription::withValueOffset (float delta) const
{
    auto copy = *this;

    for (auto& p : copy.points)
        p.value += delta;

    return copy;
}

ScaleDescription ScaleDescription::withPositionOffset (float delta) const
{
    auto copy = *this;

    for (auto& p : copy.points)
        p.position = std::clamp (p.position + delta, 0.0f, 1.0f);

    return copy;
}

ScaleDescription ScaleDescription::withSubdivisions (unsigned int count) const
{
    auto copy = *this;

    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto& cur = points[i - 1];
        const auto& next = points[i];

        for (unsigned int j = 1; j <= count; ++j)
        {
            const float t = (float)j / (float)(count + 1);
            copy.addPoint ({cur.value + t * std::abs (next.value - cur.value),
                            cur.position + t * std::abs (next.position - cur.position)});
        }
    }

    return copy;
}

ScaleDescription ScaleDescription::withAnchor (const ScalePoint& anchor) const
{
    auto copy = points.size() > 2 ? ScaleDescription (getMinValue(), getMaxValue()) : *this;
    copy.addPoint (anchor);
    return copy;
}

void ScaleDescription::addGridPoints (const ScalePoint& anchor, float valueStep, float positionStep, double stepsAbove, double stepsBelow)
{
    // Counts are compared as doubles: a NaN count adds nothing and no cast can overflow.
    const float lastValue = getMaxValue();
    const float firstValue = getMinValue();

    for (int i = 1; i <= stepsAbove && i <= maxGridStepsPerSide; ++i)
    {
        const ScalePoint p (anchor.value + (float)i * valueStep, anchor.position + (float)i * positionStep);

        if (p.value < lastValue && p.position < 1.0f)
            addPoint (p);
    }

    for (int i = 1; i <= stepsBelow && i <= maxGridStepsPerSide; ++i)
    {
        const ScalePoint p (anchor.value - (float)i * valueStep, anchor.position - (float)i * positionStep);

        if (p.value > firstValue && p.position > 0.0f)
            addPoint (p);
    }
}

ScaleDescription ScaleDescription::withPositionGrid (const ScalePoint& anchor, float positionStep) const
{
    auto copy = withAnchor (anchor);

    if (points.size() < 2 || !isPositiveFinite (positionStep))
        return copy;

    const float below = anchor.position / positionStep;
    const float above = (1.0f - anchor.position) / positionStep;
    const float valueStep = std::min ((anchor.value - getMinValue()) / (below + 0.0001f),
                                      (getMaxValue() - anchor.value) / (above + 0.0001f));

    copy.addGridPoints (anchor, valueStep, positionStep, std::trunc (above), std::trunc (below));
    return copy;
}

ScaleDescription ScaleDescription::withValueGrid (const ScalePoint& anchor, float valueStep) const
{
    auto copy = withAnchor (anchor);

    if (points.size() < 2 || !isPositiveFinite (valueStep))
        return copy;

    const float stepsAbove = (getMaxValue() - anchor.value) / valueStep;
    const float stepsBelow = (anchor.value - getMinValue()) / valueStep;

    // The points above the anchor must stay below position 1, those below above 0.
    const float stepFromAbove = (1.0f - anchor.position) / stepsAbove;
    const float stepFromBelow = anchor.position / stepsBelow;
    float positionStep = std::min (stepFromBelow, stepFromAbove);

    if (anchor.value == getMinValue())
        positionStep = stepFromAbove;
    else if (anchor.value == getMaxValue())
        positionStep = stepFromBelow;

    if (!isPositiveFinite (positionStep))
        return copy;

    copy.addGridPoints (anchor, valueStep, positionStep, std::trunc (stepsAbove), std::trunc (stepsBelow));
    return copy;
}
} // namespace quorix
