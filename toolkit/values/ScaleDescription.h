#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorix
{
/** One mark of a scale: a value of the quantity and its place on the 0..1 axis.
    The default point (0, -1) is also the "no point" answer of the lookups. */
struct ScalePoint
{
    ScalePoint() = default;
    ScalePoint (float valueToUse, float positionToUse)
        : value (valueToUse)
        , position (positionToUse)
    {
    }

    /** @returns true when the position lies within 0..1. */
    bool isValid() const noexcept { return position >= 0.0f && position <= 1.0f; }

    /** Exact comparison of both fields. */
    bool operator== (const ScalePoint& other) const noexcept { return value == other.value && position == other.position; }
    bool operator!= (const ScalePoint& other) const noexcept { return !operator== (other); }

    float value = 0.0f;
    float position = -1.0f;
};

/** How the values of a quantity (a gain in dB, a frequency) are laid out on a 0..1 axis:
    points sorted by position, joined by straight lines.

    Values are expected to rise with position. A usable description has two points or more;
    with one, every value maps to 0 or 1 and every position to 0; with none, both
    conversions answer 0. Lookups out of range answer the point (0, -1) and never read past
    the list. The derived copies (with...) leave this description unchanged.
    Thread: not synchronised; a description that nobody changes may be read from any thread. */
class ScaleDescription
{
public:
    /** No points, empty name. */
    ScaleDescription() = default;

    /** The points (minValue, 0) and (maxValue, 1). */
    ScaleDescription (float minValue, float maxValue);

    /** The given points, copied unchecked and unsorted; empty name. */
    explicit ScaleDescription (std::vector<ScalePoint> pointsToUse);

    virtual ~ScaleDescription() = default;
    ScaleDescription (const ScaleDescription&) = default;
    ScaleDescription& operator= (const ScaleDescription&) = default;

    /** From the lowest to the highest finite float. */
    static ScaleDescription unbounded();

    /** (maxValue - span, maxValue), then addPoint (extra). */
    static ScaleDescription fromSpan (float maxValue, int span, const ScalePoint& extra);

    int getNumPoints() const noexcept { return (int)points.size(); }
    int getNumSegments() const noexcept { return getNumPoints() - 1; }

    /** @returns the point at index, or (0, -1) when index is negative or too large. */
    ScalePoint getPoint (int index) const;

    /** @returns the points at index and index + 1, both limited to the last point; both
        (0, -1) when there are no points or index is negative. */
    std::pair<ScalePoint, ScalePoint> getSegment (int index) const;

    std::vector<ScalePoint> getPoints() const { return points; }
    const std::string& getName() const noexcept { return name; }

    /** Value of the first point, of the last point, and last minus first (0 without points). */
    float getMinValue() const;
    float getMaxValue() const;
    float getValueRange() const;

    /** @returns true when v lies within the first and the last value (false without points). */
    bool containsValue (float v) const;

    /** @returns true when some point equals p exactly. */
    bool containsPoint (const ScalePoint& p) const;

    /** @returns the index of the first point equal to p, or, for a p at position 0, of the
        last equal point; the number of points when there is none. */
    int indexOfPoint (const ScalePoint& p) const;

    /** Finds the first neighbours lo, hi with lo.value <= v <= hi.value.
        @returns false (lo and hi untouched) with fewer than two points or no such pair. */
    bool findSegmentForValue (float v, ScalePoint& lo, ScalePoint& hi) const;

    /** As findSegmentForValue, by position. */
    bool findSegmentForPosition (float position, ScalePoint& lo, ScalePoint& hi) const;

    /** @returns the index of the point nearest to position; of two equally near points the
        one at or below position wins. With excludeEnds the first and the last point are
        not candidates. -1 when no candidate was near enough (see the .cpp). */
    int findNearestIndex (float position, bool excludeEnds) const;

    /** @returns the point at findNearestIndex, or (0, -1). */
    ScalePoint findNearestPoint (float position, bool excludeEnds) const;

    /** @returns the first point whose position is above 0, or (0, -1). */
    ScalePoint getFirstPointAboveStart() const;

    /** @returns the last point whose position is below 1, or (0, -1). */
    ScalePoint getLastPointBelowEnd() const;

    /** @returns true when both hold the same points in the same order (names ignored). */
    bool hasSamePoints (const ScaleDescription& other) const { return points == other.points; }

    bool operator== (const ScaleDescription& other) const { return hasSamePoints (other) && name == other.name; }
    bool operator!= (const ScaleDescription& other) const { return !operator== (other); }

    /** Adds p and keeps the points sorted by position. @returns false, changing nothing,
        when p's position is outside 0..1 or, with three points or more, its value is
        outside the first and last value. */
    bool addPoint (const ScalePoint& p);

    /** @returns false when index is out of range; else removes that point. */
    bool removePoint (int index);

    /** @returns the position of value v: 0 at or below the first value, 1 at or above the
        last, linear in between; 0 without points. */
    float toNormalised (float v) const;

    /** @returns the value at position (clamped to 0..1); 0 with fewer than two points. */
    float toValue (float position) const;

    ScaleDescription withName (std::string newName) const;
    ScaleDescription withPoint (const ScalePoint& p) const;

    /** A copy without the point at index (unchanged when index is out of range). */
    ScaleDescription withoutPoint (int index) const;

    /** The points not equal to p, in order, with an empty name. */
    ScaleDescription withoutPoint (const ScalePoint& p) const;

    ScaleDescription withValueOffset (float delta) const;

    /** Every position moved by delta and clamped to 0..1. */
    ScaleDescription withPositionOffset (float delta) const;

    /** A copy with count evenly spaced points added inside every segment. */
    ScaleDescription withSubdivisions (unsigned int count) const;

    /** The first and last value of this description, the anchor, and points every
        positionStep in position above and below the anchor, with one common value step
        that keeps them inside the value range. With fewer than two points, or a step that
        is not a positive finite number, only the anchor is added. */
    ScaleDescription withPositionGrid (const ScalePoint& anchor, float positionStep) const;

    /** As withPositionGrid, stepping by valueStep in value, with one common position step
        that keeps the points inside 0..1. */
    ScaleDescription withValueGrid (const ScalePoint& anchor, float valueStep) const;

private:
    ScaleDescription withAnchor (const ScalePoint& anchor) const;
    void addGridPoints (const ScalePoint& anchor, float valueStep, float positionStep, double stepsAbove, double stepsBelow);

    std::vector<ScalePoint> points;
    std::string name;
};
} // namespace quorix
