#include "toolkit/layout/SizeConstraints.h"

#include <cstdint>
#include <limits>

namespace quorix::Layout
{
namespace
{
    /** Sums of limits and borders come from markup; they saturate instead of overflowing. */
    int addSaturated (int a, int b) noexcept
    {
        const auto sum = static_cast<std::int64_t> (a) + static_cast<std::int64_t> (b);
        return static_cast<int> (juce::jlimit<std::int64_t> (std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max(),
                                                             sum));
    }

    void growAxis (int& effMin, int& effMax, int& absMin, int& absMax, int before, int after) noexcept
    {
        const auto extra = addSaturated (before, after);

        const auto newMax = juce::jmin (addSaturated (effMax, extra), unlimitedSize);
        effMax = absMax = newMax;
        effMin = juce::jmin (effMin, newMax);
        absMin = juce::jmin (absMin, newMax);

        const auto newMin = juce::jmax (addSaturated (effMin, extra), 0);
        effMin = absMin = newMin;
        effMax = juce::jmax (effMax, newMin);
        absMax = juce::jmax (absMax, newMin);
    }
} // namespace

int& SizeConstraints::effective (int axis, bool isMax) noexcept
{
    if (axis == widthAxis)
        return isMax ? maxWidth : minWidth;
    return isMax ? maxHeight : minHeight;
}

int& SizeConstraints::absolute (int axis, bool isMax) noexcept
{
    if (axis == widthAxis)
        return isMax ? absoluteMaxWidth : absoluteMinWidth;
    return isMax ? absoluteMaxHeight : absoluteMinHeight;
}

float& SizeConstraints::relative (int axis, bool isMax) noexcept
{
    if (axis == widthAxis)
        return isMax ? maxRelativeWidth : minRelativeWidth;
    return isMax ? maxRelativeHeight : minRelativeHeight;
}

void SizeConstraints::setLimit (int axis, bool isMax, int value) noexcept
{
    setLimitAndMaybeClearRelative (axis, isMax, value, true);
}

void SizeConstraints::setLimitAndMaybeClearRelative (int axis, bool isMax, int value, bool clearRelative) noexcept
{
    value = juce::jlimit (0, unlimitedSize, value);
    effective (axis, isMax) = value;
    absolute (axis, isMax) = value;

    for (auto* other : {&effective (axis, !isMax), &absolute (axis, !isMax)})
        *other = isMax ? juce::jmin (*other, value) : juce::jmax (*other, value);

    if (clearRelative)
        relative (axis, isMax) = -1.0f;
}

int SizeConstraints::getLimit (int axis, bool isMax) const noexcept
{
    return const_cast<SizeConstraints*> (this)->effective (axis, isMax);
}

void SizeConstraints::setRelativeLimit (int axis, bool isMax, float value) noexcept
{
    relative (axis, isMax) = juce::jmin (value, 1.0f);
}

bool SizeConstraints::isRelativeLimitSet (int axis, bool isMax) const noexcept
{
    return getRelativeLimits (axis).isSet (isMax);
}

bool SizeConstraints::hasRelativeLimits (int axis) const noexcept
{
    return isRelativeLimitSet (axis, false) || isRelativeLimitSet (axis, true);
}

PixelRange SizeConstraints::getRange (int axis) const noexcept
{
    return {getLimit (axis, false), getLimit (axis, true)};
}

PixelRange SizeConstraints::getAbsoluteRange (int axis) const noexcept
{
    auto* self = const_cast<SizeConstraints*> (this);
    return {self->absolute (axis, false), self->absolute (axis, true)};
}

RelativeLimits SizeConstraints::getRelativeLimits (int axis) const noexcept
{
    auto* self = const_cast<SizeConstraints*> (this);
    return {self->relative (axis, false), self->relative (axis, true)};
}

juce::Rectangle<int> SizeConstraints::getMinimumSize() const noexcept { return {0, 0, minWidth, minHeight}; }

juce::Rectangle<int> SizeConstraints::getMaximumSize() const noexcept { return {0, 0, maxWidth, maxHeight}; }

void SizeConstraints::clearToZero() noexcept
{
    minWidth = maxWidth = minHeight = maxHeight = 0;
    absoluteMinWidth = absoluteMaxWidth = absoluteMinHeight = absoluteMaxHeight = 0;
    minRelativeWidth = maxRelativeWidth = minRelativeHeight = maxRelativeHeight = -1.0f;
}

bool SizeConstraints::fits (const juce::Rectangle<int>& r) const noexcept
{
    return minWidth <= r.getWidth() && r.getWidth() < maxWidth && minHeight <= r.getHeight() && r.getHeight() < maxHeight;
}

void SizeConstraints::resolveRelativeLimits (const juce::Rectangle<int>& area) noexcept
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    for (auto axis : {widthAxis, heightAxis})
    {
        const auto size = static_cast<float> (axis == widthAxis ? area.getWidth() : area.getHeight());
        auto& effMin = effective (axis, false);
        auto& effMax = effective (axis, true);

        if (relative (axis, false) >= 0.0f)
            effMin = juce::jmin (juce::roundToInt (size * relative (axis, false)), effMax);
        if (relative (axis, true) >= 0.0f)
            effMax = juce::jmax (juce::roundToInt (size * relative (axis, true)), effMin);
    }
}

void SizeConstraints::restoreAbsoluteLimits() noexcept
{
    for (auto axis : {widthAxis, heightAxis})
    {
        auto& effMin = effective (axis, false);
        auto& effMax = effective (axis, true);

        if (relative (axis, true) >= 0.0f)
        {
            effMax = absolute (axis, true);
            effMin = juce::jmin (effMin, effMax);
        }
        if (relative (axis, false) >= 0.0f)
        {
            effMin = absolute (axis, false);
            effMax = juce::jmax (effMax, effMin);
        }
    }
}

void SizeConstraints::stack (bool vertical, const SizeConstraints& c) noexcept
{
    const auto mainAxis = vertical ? heightAxis : widthAxis;
    const auto crossAxis = vertical ? widthAxis : heightAxis;

    const auto cross = maxRange (getRange (crossAxis), c.getRange (crossAxis));
    const auto main = sumRange (getRange (mainAxis), c.getRange (mainAxis));

    effective (crossAxis, false) = cross.min;
    effective (crossAxis, true) = cross.max;
    effective (mainAxis, false) = main.min;
    effective (mainAxis, true) = main.max;
}

void SizeConstraints::grow (const juce::BorderSize<int>& b) noexcept
{
    growAxis (minWidth, maxWidth, absoluteMinWidth, absoluteMaxWidth, b.getLeft(), b.getRight());
    growAxis (minHeight, maxHeight, absoluteMinHeight, absoluteMaxHeight, b.getTop(), b.getBottom());
}

void SizeConstraints::intersectAxis (int axis, int min, int max) noexcept
{
    auto& ownMin = effective (axis, false);
    auto& ownMax = effective (axis, true);

    if (ownMin >= min && max >= ownMax)
        return;

    const auto newMax = juce::jmin (ownMax, max);
    ownMin = juce::jmin (juce::jmax (ownMin, min), newMax);
    ownMax = newMax;
}

void SizeConstraints::intersect (const SizeConstraints& other) noexcept
{
    intersectAxis (heightAxis, other.minHeight, other.maxHeight);
    intersectAxis (widthAxis, other.minWidth, other.maxWidth);
}

PixelRange SizeConstraints::sumRange (PixelRange a, PixelRange b) noexcept
{
    const auto min = addSaturated (a.min, b.min);
    return {min, juce::jmax (min, juce::jmin (addSaturated (a.max, b.max), unlimitedSize))};
}

PixelRange SizeConstraints::maxRange (PixelRange a, PixelRange b) noexcept
{
    const auto min = juce::jmax (a.min, b.min);
    return {min, juce::jmax (min, juce::jmax (a.max, b.max))};
}

bool SizeConstraints::operator== (const SizeConstraints& o) const noexcept
{
    return minWidth == o.minWidth && maxWidth == o.maxWidth && minHeight == o.minHeight && maxHeight == o.maxHeight && absoluteMinWidth == o.absoluteMinWidth && absoluteMaxWidth == o.absoluteMaxWidth && absoluteMinHeight == o.absoluteMinHeight && absoluteMaxHeight == o.absoluteMaxHeight && getRelativeLimits (widthAxis) == o.getRelativeLimits (widthAxis) && getRelativeLimits (heightAxis) == o.getRelativeLimits (heightAxis);
}
} // namespace quorix::Layout
