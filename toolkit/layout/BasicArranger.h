#pragma once

#include "toolkit/layout/Section.h"

namespace quorix::Layout
{
/** Places the children of a section inside its content area.
    The child lists are copies of the section's children. Thread: message thread. */
class ArrangerBase
{
public:
    virtual ~ArrangerBase() = default;
    /** What the children need together. */
    virtual SizeConstraints getConstraints (juce::Array<Section*> children) = 0;
    /** Gives every child its bounds inside area. */
    virtual void arrange (juce::Array<Section*> children, const juce::Rectangle<int>& area) = 0;
    /** The box that the children's present sizes take when stacked. */
    virtual juce::Rectangle<int> getContentBounds (juce::Array<Section*> children) = 0;
};

/** Stacks the children vertically or horizontally. Every child gets at least its minimum
    main-axis size; the room left is shared one pixel at a time among the children that can
    still grow. Across the stacking direction each child takes up to the common width (or
    height) and is placed by its justification. Spacers of a size range may stand before,
    between and after the children.

    Sizes are pixels. Thread: message thread. */
class BasicArranger : public ArrangerBase
{
public:
    static constexpr int horizontal = 0;
    static constexpr int vertical = 1;

    /** Spacer placement bits. */
    static constexpr int spacerInBetween = 1;
    static constexpr int spacerBefore = 2;
    static constexpr int spacerAfter = 4;

    struct Settings
    {
        Settings (int orientationToUse, int relativeToRemaining, PixelRange spacerRange, int placement)
            : orientation (orientationToUse)
            , relativeToRemainingSpace (relativeToRemaining)
            , childSpacerRange (spacerRange)
            , childSpacerPlacement (placement)
        {
        }

        int orientation;
        int relativeToRemainingSpace;
        PixelRange childSpacerRange;
        int childSpacerPlacement;
    };

    /** Vertical, spacers 0..unlimitedSize, no spacers placed. */
    BasicArranger() = default;
    BasicArranger (int orientation, int spacerMin, int spacerMax, int placement);
    explicit BasicArranger (const Settings& settings);

    void setOrientation (int newOrientation) noexcept { orientation = newOrientation; }
    int getOrientation() const noexcept { return orientation; }
    bool isVertical() const noexcept { return orientation == vertical; }
    /** With 1, relative main-axis limits refer to the room left after the minima of the
        children that have no relative limit on that axis. */
    void setRelativeToRemainingSpace (int value) noexcept { relativeToRemainingSpace = value; }
    int getRelativeToRemainingSpace() const noexcept { return relativeToRemainingSpace; }
    /** Spacers of exactly size pixels. */
    void setChildSpacerSize (int size) noexcept;
    /** Spacers of min..max pixels (max stored as max (min, max)). */
    void setChildSpacerSize (int min, int max) noexcept;
    PixelRange getChildSpacerSize() const noexcept { return {childSpacerMin, childSpacerMax}; }
    void setChildSpacerPlacement (int placement) noexcept { childSpacerPlacement = placement; }
    int getChildSpacerPlacement() const noexcept { return childSpacerPlacement; }

    SizeConstraints getConstraints (juce::Array<Section*> children) override;
    void arrange (juce::Array<Section*> children, const juce::Rectangle<int>& area) override;
    juce::Rectangle<int> getContentBounds (juce::Array<Section*> children) override;

    /** Inserts the spacers into list (owned by spacers, never children of any section). */
    void prepareChildren (juce::Array<Section*>& list, juce::OwnedArray<Section>& spacers) const;

private:
    std::unique_ptr<Section> makeSpacer() const;

    int orientation = vertical;
    int relativeToRemainingSpace = 0;
    int childSpacerMin = 0;
    int childSpacerMax = unlimitedSize;
    int childSpacerPlacement = 0;
};

/** Zero constraints with each child's getSizeConstraints stacked vertically (no spacers). */
SizeConstraints stackedConstraints (juce::Array<Section*> children);
/** The box of the children's required bounds stacked vertically (no spacers). */
juce::Rectangle<int> stackedContentBounds (juce::Array<Section*> children);
/** Lays every child over the whole area at its own size limits, in z-order of the list.
    Relative limits stay resolved afterwards. */
void overlayChildren (juce::Array<Section*> children, const juce::Rectangle<int>& area);
/** Puts each child's component directly behind the next child's (both must have one). */
void orderComponents (juce::Array<Section*> children);
} // namespace quorix::Layout
