#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix::Layout
{
/** The pixel value that stands for an unlimited size. */
constexpr int unlimitedSize = 999999;

/** Axis indexes used by every size-limit operation. */
constexpr int widthAxis = 0;
constexpr int heightAxis = 1;

/** A {min, max} pair of pixel limits of one axis. */
struct PixelRange
{
    int min = 0;
    int max = unlimitedSize;

    bool operator== (const PixelRange& other) const noexcept { return min == other.min && max == other.max; }
    bool operator!= (const PixelRange& other) const noexcept { return !operator== (other); }
};

/** The two relative limits of one axis, as fractions of the parent's content area.
    -1 means unset. Stored values are at most 1.0; there is no lower clamp. */
struct RelativeLimits
{
    float min = -1.0f;
    float max = -1.0f;

    bool operator== (const RelativeLimits& other) const noexcept { return min == other.min && max == other.max; }
    bool operator!= (const RelativeLimits& other) const noexcept { return !operator== (other); }

    /** True when the chosen value is not -1. */
    bool isSet (bool isMax) const noexcept { return get (isMax) != -1.0f; }
    float get (bool isMax) const noexcept { return isMax ? max : min; }
    /** Stores min (value, 1.0). */
    void set (bool isMax, float value) noexcept { (isMax ? max : min) = juce::jmin (value, 1.0f); }
    void clear() noexcept { min = max = -1.0f; }
};

/** The size limits of one layout section, or what a group of sections needs together.

    Every pixel limit exists twice: the effective copy, used by arrangers, and the
    absolute copy, the value as last set. They differ only while an arranger has
    resolved relative limits into the effective copy (resolveRelativeLimits), until
    restoreAbsoluteLimits puts the absolute values back.

    Pixel setters keep min <= max per axis and per copy, and hold the value within
    0..unlimitedSize. Sizes are in pixels of the layout's root coordinate space.
    Thread: any (a plain value); sections use it on the message thread. */
struct SizeConstraints
{
    int minWidth = 0;
    int maxWidth = unlimitedSize;
    int minHeight = 0;
    int maxHeight = unlimitedSize;
    int absoluteMinWidth = 0;
    int absoluteMaxWidth = unlimitedSize;
    int absoluteMinHeight = 0;
    int absoluteMaxHeight = unlimitedSize;
    float minRelativeWidth = -1.0f;
    float maxRelativeWidth = -1.0f;
    float minRelativeHeight = -1.0f;
    float maxRelativeHeight = -1.0f;

    /** setLimitAndMaybeClearRelative with the relative limit of the same kind cleared. */
    void setLimit (int axis, bool isMax, int value) noexcept;

    /** Writes one pixel limit to both copies. A minimum raises each maximum below it,
        a maximum lowers each minimum above it. With clearRelative, the relative limit
        of the same axis and kind becomes unset. */
    void setLimitAndMaybeClearRelative (int axis, bool isMax, int value, bool clearRelative) noexcept;

    /** The effective limit. */
    int getLimit (int axis, bool isMax) const noexcept;
    /** Stores min (value, 1.0) as the relative limit; pixel limits are untouched. */
    void setRelativeLimit (int axis, bool isMax, float value) noexcept;
    bool isRelativeLimitSet (int axis, bool isMax) const noexcept;
    /** True when the relative minimum or maximum of the axis is set. */
    bool hasRelativeLimits (int axis) const noexcept;

    PixelRange getRange (int axis) const noexcept;
    PixelRange getAbsoluteRange (int axis) const noexcept;
    RelativeLimits getRelativeLimits (int axis) const noexcept;
    /** (0, 0, minWidth, minHeight). */
    juce::Rectangle<int> getMinimumSize() const noexcept;
    /** (0, 0, maxWidth, maxHeight). */
    juce::Rectangle<int> getMaximumSize() const noexcept;

    /** All pixel limits 0 and all relative limits unset: what a collapsed section needs. */
    void clearToZero() noexcept;

    /** True when min <= size < max on both axes (the maxima themselves do not fit). */
    bool fits (const juce::Rectangle<int>& r) const noexcept;

    /** Turns the set relative limits into effective pixel limits for a parent content
        area. Does nothing unless the area's width and height are both positive. */
    void resolveRelativeLimits (const juce::Rectangle<int>& area) noexcept;
    /** Puts the absolute values back wherever a relative limit is set. */
    void restoreAbsoluteLimits() noexcept;

    /** Adds c to this group as the next entry of a vertical or horizontal stack:
        the main-axis ranges add up (the maximum capped at unlimitedSize), the cross-axis
        ranges take the larger of each. Effective limits only. */
    void stack (bool vertical, const SizeConstraints& c) noexcept;
    /** Widens the limits by a border (margin or padding), both copies. */
    void grow (const juce::BorderSize<int>& border) noexcept;
    /** Narrows the effective range of one axis to [min, max]; on a conflict the smaller
        maximum wins. Nothing changes when the range already lies within [min, max]. */
    void intersectAxis (int axis, int min, int max) noexcept;
    /** intersectAxis of the height with other's height range, then of the width. */
    void intersect (const SizeConstraints& other) noexcept;

    /** {a.min + b.min, max (that sum, min (a.max + b.max, unlimitedSize))}. */
    static PixelRange sumRange (PixelRange a, PixelRange b) noexcept;
    /** {max (a.min, b.min), max (that value, max (a.max, b.max))}. */
    static PixelRange maxRange (PixelRange a, PixelRange b) noexcept;

    bool operator== (const SizeConstraints& other) const noexcept;
    bool operator!= (const SizeConstraints& other) const noexcept { return !operator== (other); }

private:
    int& effective (int axis, bool isMax) noexcept;
    int& absolute (int axis, bool isMax) noexcept;
    float& relative (int axis, bool isMax) noexcept;
};
} // namespace quorix::Layout
