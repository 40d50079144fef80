#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quorix
{
/** What a RepaintAreaOptimizer repaints. Thread: message thread. */
class RepaintTarget
{
public:
    virtual ~RepaintTarget() = default;

    /** Repaints that area, in the target's own coordinates. */
    virtual void repaint (juce::Rectangle<int> area) = 0;
    /** The target's own area: (0, 0, width, height). */
    virtual juce::Rectangle<int> getLocalBounds() const = 0;
    virtual bool isVisibleOnScreen() const = 0;
    virtual juce::Rectangle<int> localAreaToGlobal (juce::Rectangle<int> area) const = 0;
    virtual juce::Rectangle<int> globalAreaToLocal (juce::Rectangle<int> area) const = 0;
};

/** A juce::Component as a repaint target. The component is not owned and must outlive
    the target. Thread: message thread. */
class ComponentTarget : public RepaintTarget
{
public:
    explicit ComponentTarget (juce::Component* component);

    void repaint (juce::Rectangle<int> area) override;
    juce::Rectangle<int> getLocalBounds() const override;
    /** True when the component is showing and its top-level window finds it under at least
        one of its four corner pixels (so it is not entirely covered by siblings). */
    bool isVisibleOnScreen() const override;
    juce::Rectangle<int> localAreaToGlobal (juce::Rectangle<int> area) const override;
    juce::Rectangle<int> globalAreaToLocal (juce::Rectangle<int> area) const override;

private:
    juce::Component* component;
};

/** Collects the small areas of a component that need repainting and repaints their union
    at a fixed rate instead of at every change.

    Areas are filed under an action id; each flush also repaints the area last painted for
    that id, so an element that moves under one id is redrawn where it was and where it is.
    The painting code reports each paint through painted(), which retires the areas the paint
    covered. Thread: message thread. */
class RepaintAreaOptimizer
{
public:
    /** Repaints component (not owned; null: nothing is ever repainted) at refreshRateHz
        (rounded; 0 or less: only on endAction (true)). */
    RepaintAreaOptimizer (juce::Component* component, float refreshRateHz);
    /** Takes ownership of target (null: nothing is ever repainted). */
    RepaintAreaOptimizer (RepaintTarget* target, float refreshRateHz);
    virtual ~RepaintAreaOptimizer();

    /** Starts afresh with another target; everything collected so far is dropped. */
    void setTarget (juce::Component* component, float refreshRateHz);
    void setTarget (RepaintTarget* target, float refreshRateHz);

    /** Files the part of area (target coordinates) inside the target under the current id. */
    void addArea (juce::Rectangle<int> area);
    /** Files later areas under id. */
    void setCurrentActionId (const juce::Identifier& id);
    /** Files later areas under the common id again; with repaintNow, and no running
        timer, repaints the pending areas at once. */
    void endAction (bool repaintNow);
    /** To be called after each paint of the target with its graphics context. An id's
        pending area is retired, and becomes the id's painted area, when the paint's clip
        contains it, or when it had been handed to the target by a flush before this paint
        (an element partly hidden is not repainted for ever, yet its next move still
        repaints where it was). Areas added since the last flush and not covered stay
        pending. */
    void painted (juce::Graphics& g);
    /** What the next flush would repaint. */
    juce::Rectangle<int> getPendingArea() const;
    /** Forgets every pending and painted area. */
    void clear();
    /** 1000 / the timer period in whole ms (60 Hz gives 62.5); 0 while stopped. */
    float getRefreshRate() const;
    /** Restarts the timer at hz (rounded) unless that rate is already reported. */
    void setRefreshRate (float hz);

    class Impl;

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (RepaintAreaOptimizer)
};
} // namespace quorix
