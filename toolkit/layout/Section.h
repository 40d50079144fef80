#pragma once

#include "toolkit/layout/SizeConstraints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quorix::Layout
{
class ArrangerBase;

/** How a section shows. Hidden sections keep their room and hide their component;
    collapsed sections take no room. */
enum class Visibility
{
    visible = 0,
    hidden = 1,
    collapsed = 2
};

/** One node of the layout engine: a named box with size limits, margin, padding,
    justification, visibility, an arranger that places its children and at most one
    component, which is placed in the section's inner area whenever the section gets bounds.

    A section is created free, configured and handed to a parent with addChild, which owns
    it from then on. All components of a tree are direct children of the root section's
    component, so component positions are in root coordinates; a section's component lies
    behind those of its subtree.

    Problems (path misses) are written as single lines with juce::Logger::outputDebugString.
    Thread: message thread only. Not copyable. */
class Section : public juce::ComponentListener
{
public:
    /** Called after every setBounds with the section. */
    using LayoutListener = std::function<void (Section&)>;

    explicit Section (const juce::String& name);
    Section (const juce::String& name, juce::Component* component);
    Section (const juce::String& name, juce::Component* component, bool owned);
    Section (const juce::String& name, std::unique_ptr<juce::Component> component);

    /** Removes the component from its parent component (deleting it when owned), then
        deletes the children, last first, and the arranger. */
    ~Section() override;

    //==============================================================================
    // Tree

    /** Takes ownership of child, appends it and lays this section out again when it has a
        positive size. A child that has another parent is taken from it first.
        @returns child, or null (and nothing changes, ownership stays with the caller) when
                 child is null, this section or one of its ancestors. */
    Section* addChild (Section* child);
    /** As addChild (Section*). A refused section (this one or an ancestor) is owned already:
        it is neither added nor deleted, and the result is null. */
    Section* addChild (std::unique_ptr<Section> child);
    /** Adds a new section of that name. @returns the new child. */
    Section* addChild (const juce::String& name);
    /** Adds a new section named after c's component ID, holding c (not owned). */
    Section* addChild (juce::Component* c);
    /** Adds a new section named after c's component ID (its name when the ID is empty)
        holding c; a null c gives a section with an empty name and no component. */
    Section* addChild (juce::Component* c, bool owned);

    /** Takes child out of the children (a section that is not a child is ignored). With
        detachComponent its component leaves its parent component. With deleteSection the
        child is deleted, otherwise the caller owns it from now on. Then this section lays
        itself out again when it has a positive size.
        @returns the child when the caller now owns it, else null. */
    Section* removeChild (Section* child, bool detachComponent, bool deleteSection);
    /** removeChild without deleting: the caller owns the result. */
    Section* removeChild (Section* child, bool detachComponent);
    /** Deletes every child, last first, without laying out. */
    void removeAllChildren();

    juce::Array<Section*> getChildren() const;
    int getNumChildren() const noexcept { return children.size(); }
    Section* getParent() const noexcept { return parent; }
    /** The topmost ancestor; the section itself for a root. */
    Section* getRoot() noexcept;
    const juce::String& getName() const noexcept { return name; }

    //==============================================================================
    // Component

    /** Replaces the component. The old one is released (and deleted at the end of the call
        when it was owned). The new one is placed for the present bounds, listened to,
        attached to the root's component and put behind the components of the subtree.
        @returns c. */
    juce::Component* setComponent (juce::Component* c, bool owned);
    juce::Component* setComponent (juce::Component* c) { return setComponent (c, false); }
    juce::Component* setComponent (std::unique_ptr<juce::Component> c) { return setComponent (c.release(), true); }
    /** Stops listening to the component, removes it from its parent component and hands
        it to the caller. @returns the component, or null when there is none. */
    juce::Component* releaseComponent();
    juce::Component* getComponent() const noexcept { return component.get(); }
    /** Depth-first, this section first. @returns null when no section holds c. */
    Section* findSectionForComponent (juce::Component* c);
    /** Components of this section and of each ancestor that has one, nearest first. */
    juce::Array<juce::Component*> getAncestorComponents() const;

    //==============================================================================
    // Size limits. Pixel setters hold values within 0..unlimitedSize and unset the
    // relative limit of the same axis and kind; relative values are stored as
    // min (value, 1.0). Width setters switch both content flags on, height and combined
    // setters switch both off. None lays the section out.

    Section& setSize (int width, int height);
    Section& setMinSize (int width, int height);
    Section& setMaxSize (int width, int height);
    Section& setRelativeSize (float width, float height);
    Section& setMinRelativeSize (float width, float height);
    Section& setMaxRelativeSize (float width, float height);
    Section& setSizeLimit (bool isMax, int width, int height);
    Section& setRelativeSizeLimit (bool isMax, float width, float height);
    Section& setWidth (int width);
    Section& setMinWidth (int width);
    Section& setMaxWidth (int width);
    Section& setRelativeWidth (float width);
    Section& setMinRelativeWidth (float width);
    Section& setMaxRelativeWidth (float width);
    Section& setHeight (int height);
    Section& setMinHeight (int height);
    Section& setMaxHeight (int height);
    Section& setRelativeHeight (float height);
    Section& setMinRelativeHeight (float height);
    Section& setMaxRelativeHeight (float height);
    /** One pixel limit; content flags on for the width axis, off for the height axis. */
    Section& setDimension (int axis, bool isMax, int value);
    /** One relative limit; content flags as setDimension. */
    Section& setRelativeDimension (int axis, bool isMax, float value);
    /** Whether measuring combines the axis's own limits with the children's. */
    void setFitsContent (bool fits, int axis);
    void setFitsContent (bool fits);
    bool getFitsContent (int axis) const noexcept { return axis == widthAxis ? fitsContentWidth : fitsContentHeight; }
    bool hasRelativeDimension (int axis) const noexcept;

    /** The section's own limits (not measured). */
    SizeConstraints& getConstraints() noexcept { return constraints; }
    const SizeConstraints& getConstraints() const noexcept { return constraints; }
    void resolveRelativeConstraints (const juce::Rectangle<int>& area) noexcept { constraints.resolveRelativeLimits (area); }
    void restoreAbsoluteConstraints() noexcept { constraints.restoreAbsoluteLimits(); }

    //==============================================================================
    // Borders, justification, visibility, arranger

    void setMargin (int top, int left, int bottom, int right);
    juce::BorderSize<int>& getMargin() noexcept { return margin; }
    void setPadding (int top, int left, int bottom, int right);
    void setPadding (int all);
    juce::BorderSize<int>& getPadding() noexcept { return padding; }
    void setComponentBorder (int top, int left, int bottom, int right);
    void setComponentBorder (int all);
    const juce::BorderSize<int>& getComponentBorder() const noexcept { return componentBorder; }

    juce::Justification getJustification() const noexcept { return justification; }
    void setJustification (juce::Justification j) noexcept { justification = j; }

    /** When v differs from the stored value, stores it and shows or hides the components
        of this section and of its whole subtree by their effective visibility. */
    void setVisibility (Visibility v);
    Visibility getVisibility() const noexcept { return visibility; }
    /** The first value other than visible met from this section up through its parents. */
    Visibility getEffectiveVisibility() const noexcept;
    bool isEffectivelyVisible() const noexcept { return getEffectiveVisibility() == Visibility::visible; }
    /** Makes each component of the subtree visible exactly when its section is effectively visible. */
    void updateComponentVisibility();

    /** Replaces (and deletes) the arranger; null leaves the children unplaced. */
    void setArranger (std::unique_ptr<ArrangerBase> newArranger);
    ArrangerBase* getArranger() const noexcept { return arranger.get(); }
    /** New basic arranger, spacers 0..unlimitedSize, placement bits of BasicArranger. */
    void arrangeVertically (int placement);
    void arrangeHorizontally (int placement);
    /** New basic arranger with spacers of exactly spacerSize pixels. */
    void arrangeVertically (int spacerSize, int placement);
    void arrangeHorizontally (int spacerSize, int placement);

    //==============================================================================
    // Paths

    /** Names from below the root down to this section joined by "/"; empty for a root. */
    juce::String getPath() const;
    /** Finds a section by a "/"-separated path: "" is this section, ".." the parent,
        "*" followed by a name the first section of that name depth-first below (or this
        one). @returns null when nothing matches. */
    Section* findSectionOrNull (const juce::String& path);
    /** findSectionOrNull that writes a line to the debug output on a miss. */
    Section* findSection (const juce::String& path);

    //==============================================================================
    // Layout listeners

    /** @returns the new listener's id (ids start at 1 and are never reused), or 0 when
                 the ids are used up and nothing was added. */
    int addLayoutListener (LayoutListener listener);
    void removeLayoutListener (int id);

    //==============================================================================
    // Measuring and bounds

    /** What the section needs from its parent, margin included. */
    SizeConstraints getSizeConstraints() const;
    /** The box that the section's content takes now, margin and padding included. */
    juce::Rectangle<int> getRequiredBounds() const;
    /** The position of the present bounds with the size of getRequiredBounds. */
    juce::Rectangle<int> getBoundsWithRequiredSize() const;
    /** Applies a rectangle (margin included) to the section, its component and, through
        the arranger, its children; then calls the layout listeners. A collapsed section
        only takes the position with size 0. */
    void setBounds (const juce::Rectangle<int>& r);
    /** Applies the present rectangle again: the component's bounds grown by the component
        border and the margin when there is a component, else getBoundsWithRequiredSize. */
    void relayout();
    /** The rectangle last given by setBounds (margin included). */
    const juce::Rectangle<int>& getBounds() const noexcept { return bounds; }

    /** Bounds of every descendant keyed by the names from the child down, joined by "/". */
    std::map<juce::String, juce::Rectangle<int>> getAllBounds() const;
    /** Overwrites the stored bounds of the sections found by the keys; nothing is moved. */
    void setAllBounds (const std::map<juce::String, juce::Rectangle<int>>& allBounds);

    /** Writes one debug line per section of the subtree, indented under its parent; with
        detailed, limits, present size, padding and visibility too. */
    void dump (bool detailed);

    /** Builds child sections from layout markup (see toolkit/README.md) with named
        constants, then lays out again. Problems are written to the debug output. */
    void applyMarkup (const juce::String& markup, const std::map<std::string, std::string>& constants);

    //==============================================================================
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentParentHierarchyChanged (juce::Component& c) override;
    void componentBeingDeleted (juce::Component& c) override;

private:
    void attachToParent (Section* newParent);
    juce::Array<juce::Component*> fixComponentOrder();
    bool isSelfOrAncestorOf (const Section* other) const noexcept;
    void callLayoutListeners();
    void collectBounds (const juce::String& prefix, std::map<juce::String, juce::Rectangle<int>>& out) const;
    void setAllContentFlags (bool fits) noexcept;

    juce::String name;
    SizeConstraints constraints;
    juce::BorderSize<int> padding;
    juce::BorderSize<int> margin;
    juce::Rectangle<int> bounds;
    std::unique_ptr<ArrangerBase> arranger;
    juce::Justification justification{juce::Justification::centred};
    bool fitsContentWidth = true;
    bool fitsContentHeight = true;
    Visibility visibility = Visibility::visible;
    Section* parent = nullptr;
    juce::OwnedArray<Section> children;
    juce::WeakReference<juce::Component> component;
    juce::BorderSize<int> componentBorder;
    bool ownsComponent = false;
    bool placingComponent = false;
    int nextListenerId = 0;
    std::map<int, LayoutListener> layoutListeners;

    JUCE_DECLARE_NON_COPYABLE (Section)
};
} // namespace quorix::Layout
