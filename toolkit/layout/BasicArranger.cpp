#include "toolkit/layout/BasicArranger.h"

#include "toolkit/layout/RoomSharing.h"

#include <cstdint>
#include <vector>

namespace quorix::Layout
{
namespace
{
    bool isCollapsed (const Section& s) { return s.getEffectiveVisibility() == Visibility::collapsed; }

    int mainSize (const juce::Rectangle<int>& r, bool vertical) { return vertical ? r.getHeight() : r.getWidth(); }

    void setMainSize (juce::Rectangle<int>& r, bool vertical, int size)
    {
        if (vertical)
            r.setHeight (size);
        else
            r.setWidth (size);
    }

} // namespace

BasicArranger::BasicArranger (int orientationToUse, int spacerMin, int spacerMax, int placement)
    : orientation (orientationToUse)
    , childSpacerPlacement (placement)
{
    setChildSpacerSize (spacerMin, spacerMax);
}

BasicArranger::BasicArranger (const Settings& settings)
    : orientation (settings.orientation)
    , relativeToRemainingSpace (settings.relativeToRemainingSpace)
    , childSpacerPlacement (settings.childSpacerPlacement)
{
    setChildSpacerSize (settings.childSpacerRange.min, settings.childSpacerRange.max);
}

void BasicArranger::setChildSpacerSize (int size) noexcept
{
    childSpacerMin = childSpacerMax = size;
}

void BasicArranger::setChildSpacerSize (int min, int max) noexcept
{
    childSpacerMin = min;
    childSpacerMax = juce::jmax (min, max);
}

std::unique_ptr<Section> BasicArranger::makeSpacer() const
{
    auto spacer = std::make_unique<Section> (juce::String());
    spacer->setMinSize (childSpacerMin, childSpacerMin);
    spacer->setMaxSize (childSpacerMax, childSpacerMax);
    spacer->setArranger (nullptr);

    // A spacer has no extent across the stacking direction.
    const auto crossAxis = isVertical() ? widthAxis : heightAxis;
    spacer->getConstraints().setLimitAndMaybeClearRelative (crossAxis, true, 0, true);
    spacer->getConstraints().setLimitAndMaybeClearRelative (crossAxis, false, 0, false);
    spacer->setFitsContent (isVertical());
    spacer->setBounds ({0, 0, childSpacerMin, childSpacerMin});
    return spacer;
}

void BasicArranger::prepareChildren (juce::Array<Section*>& list, juce::OwnedArray<Section>& spacers) const
{
    const auto numPassed = list.size();

    if ((childSpacerPlacement & spacerAfter) != 0)
        list.add (spacers.add (makeSpacer().release()));

    if ((childSpacerPlacement & spacerInBetween) != 0)
        for (int i = numPassed - 1; i >= 1; --i)
            if (!isCollapsed (*list.getUnchecked (i)))
                list.insert (i, spacers.add (makeSpacer().release()));

    if ((childSpacerPlacement & spacerBefore) != 0)
        list.insert (0, spacers.add (makeSpacer().release()));
}

SizeConstraints BasicArranger::getConstraints (juce::Array<Section*> children)
{
    juce::OwnedArray<Section> spacers;
    prepareChildren (children, spacers);

    SizeConstraints result;
    result.clearToZero();
    for (auto* entry : children)
        result.stack (isVertical(), entry->getSizeConstraints());
    return result;
}

juce::Rectangle<int> BasicArranger::getContentBounds (juce::Array<Section*> children)
{
    juce::OwnedArray<Section> spacers;
    prepareChildren (children, spacers);

    juce::Rectangle<int> acc;
    for (auto* entry : children)
    {
        if (isCollapsed (*entry))
            continue;

        auto c = entry->getRequiredBounds();
        c.setPosition (isVertical() ? 0 : acc.getWidth(), isVertical() ? acc.getHeight() : 0);

        if (c.getWidth() > 0 && c.getHeight() > 0)
            acc = (acc.getWidth() > 0 && acc.getHeight() > 0) ? acc.getUnion (c) : c;
    }
    return acc;
}

void BasicArranger::arrange (juce::Array<Section*> children, const juce::Rectangle<int>& area)
{
    const auto isVert = isVertical();
    auto list = children;
    juce::OwnedArray<Section> spacers;
    prepareChildren (list, spacers);

    auto reference = area;
    if (relativeToRemainingSpace == 1)
    {
        for (auto* entry : list)
        {
            const auto axis = isVert ? heightAxis : widthAxis;
            if (entry->getConstraints().hasRelativeLimits (axis))
                continue;
            const auto m = entry->getSizeConstraints();
            if (isVert)
                reference.setHeight (reference.getHeight() - juce::jmin (reference.getHeight(), m.minHeight));
            else
                reference.setWidth (reference.getWidth() - juce::jmin (reference.getWidth(), m.minWidth));
        }
    }

    for (auto* entry : list)
        entry->resolveRelativeConstraints (reference);

    const auto total = getConstraints (children);
    const auto targetWidth = area.getWidth() < total.minWidth ? total.minWidth : juce::jmin (area.getWidth(), total.maxWidth);
    const auto targetHeight = area.getHeight() < total.minHeight ? total.minHeight : juce::jmin (area.getHeight(), total.maxHeight);

    const auto n = static_cast<size_t> (list.size());
    std::vector<juce::Rectangle<int>> grown (n), maxima (n);
    std::vector<SharedEntry> shares (n);
    for (size_t i = 0; i < n; ++i)
    {
        const auto m = list.getUnchecked ((int)i)->getSizeConstraints();
        grown[i] = {area.getX(), area.getY(), m.minWidth, m.minHeight};
        maxima[i] = {0, 0, m.maxWidth, m.maxHeight};
        shares[i].minimum = shares[i].size = mainSize (grown[i], isVert);
        shares[i].maximum = mainSize (maxima[i], isVert);
    }

    shareRoom (shares, isVert ? targetHeight : targetWidth);
    for (size_t i = 0; i < n; ++i)
        setMainSize (grown[i], isVert, shares[i].size);

    int offset = 0;
    for (size_t i = 0; i < n; ++i)
    {
        auto* entry = list.getUnchecked ((int)i);
        auto r = grown[i];
        if (isVert)
            r.setWidth (juce::jmin (targetWidth, maxima[i].getWidth()));
        else
            r.setHeight (juce::jmin (targetHeight, maxima[i].getHeight()));

        auto x = area.getX();
        auto y = area.getY();
        (isVert ? y : x) += offset;

        const auto slotWidth = isVert ? area.getWidth() : r.getWidth();
        const auto slotHeight = isVert ? r.getHeight() : area.getHeight();
        const auto flags = entry->getJustification().getFlags();

        if ((flags & juce::Justification::horizontallyCentred) != 0)
            x += (slotWidth - r.getWidth()) / 2;
        else if ((flags & juce::Justification::right) != 0)
            x += slotWidth - r.getWidth();

        if ((flags & juce::Justification::verticallyCentred) != 0)
            y += (slotHeight - r.getHeight()) / 2;
        else if ((flags & juce::Justification::bottom) != 0)
            y += slotHeight - r.getHeight();

        offset += mainSize (r, isVert);

        if (!spacers.contains (entry))
            entry->setBounds (r.withPosition (x, y));
    }

    for (auto* child : children)
        child->restoreAbsoluteConstraints();
}

//==============================================================================
SizeConstraints stackedConstraints (juce::Array<Section*> children)
{
    SizeConstraints result;
    result.clearToZero();
    for (auto* child : children)
        result.stack (true, child->getSizeConstraints());
    return result;
}

juce::Rectangle<int> stackedContentBounds (juce::Array<Section*> children)
{
    juce::Rectangle<int> acc;
    for (auto* child : children)
    {
        if (isCollapsed (*child))
            continue;

        auto c = child->getRequiredBounds().withPosition (0, acc.getHeight());
        if (c.getWidth() > 0 && c.getHeight() > 0)
            acc = (acc.getWidth() > 0 && acc.getHeight() > 0) ? acc.getUnion (c) : c;
    }
    return acc;
}

void overlayChildren (juce::Array<Section*> children, const juce::Rectangle<int>& area)
{
    orderComponents (children);

    for (auto* child : children)
    {
        child->resolveRelativeConstraints (area);
        const auto m = child->getSizeConstraints();
        const auto width = area.getWidth() < m.minWidth ? m.minWidth : juce::jmin (area.getWidth(), m.maxWidth);
        const auto height = area.getHeight() < m.minHeight ? m.minHeight : juce::jmin (area.getHeight(), m.maxHeight);
        child->setBounds ({area.getX(), area.getY(), width, height});
    }
}

void orderComponents (juce::Array<Section*> children)
{
    for (int i = 0; i + 1 < children.size(); ++i)
    {
        auto* earlier = children.getUnchecked (i)->getComponent();
        auto* later = children.getUnchecked (i + 1)->getComponent();
        if (earlier != nullptr && later != nullptr)
            earlier->toBehind (later);
    }
}
} // namespace quorix::Layout
