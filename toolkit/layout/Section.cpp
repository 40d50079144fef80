#include "toolkit/layout/Section.h"

#include "toolkit/layout/BasicArranger.h"
#include "toolkit/layout/SectionMarkup.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace quorix::Layout
{
namespace
{
    bool hasPositiveSize (const juce::Rectangle<int>& r) noexcept { return r.getWidth() > 0 && r.getHeight() > 0; }

    juce::Rectangle<int> grownBy (const juce::Rectangle<int>& r, const juce::BorderSize<int>& b)
    {
        return b.addedTo (r);
    }

    juce::String rangeText (int min, int max)
    {
        if (min == max)
            return "[" + juce::String (min) + "]";
        return "[" + juce::String (min) + " " + (max == unlimitedSize ? juce::String ("inf") : juce::String (max)) + "]";
    }

    const char* visibilityText (Visibility v)
    {
        switch (v)
        {
            case Visibility::visible:
                return "visible";
            case Visibility::hidden:
                return "hidden";
            case Visibility::collapsed:
                break;
        }
        return "colapsed";
    }

    int indexInParent (juce::Component* c)
    {
        auto* p = c->getParentComponent();
        return p != nullptr ? p->getIndexOfChildComponent (c) : -1;
    }
} // namespace

Section::Section (const juce::String& sectionName)
    : name (sectionName)
    , arranger (std::make_unique<BasicArranger>())
{
}

Section::Section (const juce::String& sectionName, juce::Component* c)
    : Section (sectionName)
{
    setComponent (c, false);
}

Section::Section (const juce::String& sectionName, juce::Component* c, bool owned)
    : Section (sectionName)
{
    setComponent (c, owned);
}

Section::Section (const juce::String& sectionName, std::unique_ptr<juce::Component> c)
    : Section (sectionName)
{
    setComponent (c.release(), true);
}

Section::~Section()
{
    if (auto* c = component.get())
    {
        c->removeComponentListener (this);
        if (auto* p = c->getParentComponent())
            p->removeChildComponent (c);
        if (ownsComponent)
            delete c;
    }

    layoutListeners.clear();
    component = nullptr;

    while (!children.isEmpty())
        children.remove (children.size() - 1);

    arranger.reset();
}

//==============================================================================
bool Section::isSelfOrAncestorOf (const Section* other) const noexcept
{
    for (auto* s = other; s != nullptr; s = s->parent)
        if (s == this)
            return true;
    return false;
}

Section* Section::addChild (Section* child)
{
    if (child == nullptr || child->isSelfOrAncestorOf (this))
        return nullptr;

    // A section has one owner: take it from its former parent first.
    if (child->parent != nullptr)
        child->parent->removeChild (child, false, false);

    child->attachToParent (this);
    children.add (child);

    if (hasPositiveSize (bounds))
        setBounds (bounds);

    return child;
}

Section* Section::addChild (std::unique_ptr<Section> child)
{
    if (child == nullptr || child->isSelfOrAncestorOf (this))
    {
        // A refused section belongs to this tree already; it must stay alive.
        child.release();
        return nullptr;
    }
    return addChild (child.release());
}

Section* Section::addChild (const juce::String& childName)
{
    return addChild (std::make_unique<Section> (childName));
}

Section* Section::addChild (juce::Component* c)
{
    auto child = std::make_unique<Section> (c != nullptr ? c->getComponentID() : juce::String());
    child->setComponent (c, false);
    return addChild (std::move (child));
}

Section* Section::addChild (juce::Component* c, bool owned)
{
    juce::String childName;
    if (c != nullptr)
        childName = c->getComponentID().isNotEmpty() ? c->getComponentID() : c->getName();

    auto child = std::make_unique<Section> (childName);
    child->setComponent (c, owned);
    return addChild (std::move (child));
}

Section* Section::removeChild (Section* child, bool detachComponent, bool deleteSection)
{
    const auto index = children.indexOf (child);
    if (index < 0)
        return nullptr;

    if (detachComponent)
        if (auto* c = child->getComponent())
            if (auto* p = c->getParentComponent())
                p->removeChildComponent (c);

    children.removeObject (child, false);
    child->parent = nullptr;

    Section* handedBack = child;
    if (deleteSection)
    {
        delete child;
        handedBack = nullptr;
    }

    if (hasPositiveSize (bounds))
        setBounds (bounds);

    return handedBack;
}

Section* Section::removeChild (Section* child, bool detachComponent)
{
    return removeChild (child, detachComponent, false);
}

void Section::removeAllChildren()
{
    while (!children.isEmpty())
        children.remove (children.size() - 1);
}

juce::Array<Section*> Section::getChildren() const
{
    juce::Array<Section*> result;
    result.addArray (children.begin(), children.size());
    return result;
}

Section* Section::getRoot() noexcept
{
    auto* s = this;
    while (s->parent != nullptr)
        s = s->parent;
    return s;
}

//==============================================================================
juce::Component* Section::setComponent (juce::Component* c, bool owned)
{
    const auto oldWasOwned = ownsComponent;
    auto* old = releaseComponent();

    component = c;
    if (c != nullptr)
    {
        const auto target = componentBorder.subtractedFrom (margin.subtractedFrom (bounds));
        if (c->getBounds() != target)
            c->setBounds (target);

        c->addComponentListener (this);
        attachToParent (parent);
        ownsComponent = owned;
        fixComponentOrder();
    }

    if (oldWasOwned && old != nullptr && old != c)
        delete old;

    return c;
}

juce::Component* Section::releaseComponent()
{
    auto* c = component.get();
    if (c == nullptr)
    {
        component = nullptr;
        ownsComponent = false;
        return nullptr;
    }

    c->removeComponentListener (this);
    if (auto* p = c->getParentComponent())
        p->removeChildComponent (c);

    component = nullptr;
    ownsComponent = false;
    return c;
}

Section* Section::findSectionForComponent (juce::Component* c)
{
    if (c == nullptr)
        return nullptr;
    if (component.get() == c)
        return this;

    for (auto* child : children)
        if (auto* found = child->findSectionForComponent (c))
            return found;

    return nullptr;
}

juce::Array<juce::Component*> Section::getAncestorComponents() const
{
    juce::Array<juce::Component*> result;
    for (auto* s = this; s != nullptr; s = s->parent)
        if (auto* c = s->component.get())
            result.add (c);
    return result;
}

void Section::attachToParent (Section* newParent)
{
    parent = newParent;

    if (auto* c = component.get(); c != nullptr && newParent != nullptr)
    {
        if (auto* top = newParent->getRoot()->component.get(); top != nullptr && top != c && c->getParentComponent() != top)
        {
            c->setVisible (true);
            top->addChildComponent (c, -1);
        }
    }

    for (auto* child : children)
        child->attachToParent (this);
}

juce::Array<juce::Component*> Section::fixComponentOrder()
{
    juce::Array<juce::Component*> collected;
    for (auto* child : children)
        collected.addArray (child->fixComponentOrder());

    auto* own = component.get();
    if (own == nullptr)
        return collected;

    if (!collected.isEmpty())
    {
        std::vector<juce::Component*> sorted (collected.begin(), collected.end());
        std::stable_sort (sorted.begin(), sorted.end(), [] (juce::Component* a, juce::Component* b)
                          { return indexInParent (a) < indexInParent (b); });
        own->toBehind (sorted.front());
    }

    return {own};
}

//==============================================================================
void Section::setAllContentFlags (bool fits) noexcept
{
    fitsContentWidth = fitsContentHeight = fits;
}

Section& Section::setSize (int width, int height)
{
    constraints.setLimit (widthAxis, false, width);
    constraints.setLimit (widthAxis, true, width);
    constraints.setLimit (heightAxis, false, height);
    constraints.setLimit (heightAxis, true, height);
    setAllContentFlags (false);
    return *this;
}

Section& Section::setMinSize (int width, int height) { return setSizeLimit (false, width, height); }

Section& Section::setMaxSize (int width, int height) { return setSizeLimit (true, width, height); }

Section& Section::setRelativeSize (float width, float height)
{
    for (auto isMax : {false, true})
    {
        constraints.setRelativeLimit (widthAxis, isMax, width);
        constraints.setRelativeLimit (heightAxis, isMax, height);
    }
    setAllContentFlags (false);
    return *this;
}

Section& Section::setMinRelativeSize (float width, float height) { return setRelativeSizeLimit (false, width, height); }

Section& Section::setMaxRelativeSize (float width, float height) { return setRelativeSizeLimit (true, width, height); }

Section& Section::setSizeLimit (bool isMax, int width, int height)
{
    constraints.setLimit (widthAxis, isMax, width);
    constraints.setLimit (heightAxis, isMax, height);
    setAllContentFlags (false);
    return *this;
}

Section& Section::setRelativeSizeLimit (bool isMax, float width, float height)
{
    constraints.setRelativeLimit (widthAxis, isMax, width);
    constraints.setRelativeLimit (heightAxis, isMax, height);
    setAllContentFlags (false);
    return *this;
}

Section& Section::setWidth (int width)
{
    constraints.setLimit (widthAxis, false, width);
    constraints.setLimit (widthAxis, true, width);
    setAllContentFlags (true);
    return *this;
}

Section& Section::setMinWidth (int width) { return setDimension (widthAxis, false, width); }

Section& Section::setMaxWidth (int width) { return setDimension (widthAxis, true, width); }

Section& Section::setRelativeWidth (float width)
{
    constraints.setRelativeLimit (widthAxis, false, width);
    constraints.setRelativeLimit (widthAxis, true, width);
    setAllContentFlags (true);
    return *this;
}

Section& Section::setMinRelativeWidth (float width) { return setRelativeDimension (widthAxis, false, width); }

Section& Section::setMaxRelativeWidth (float width) { return setRelativeDimension (widthAxis, true, width); }

Section& Section::setHeight (int height)
{
    constraints.setLimit (heightAxis, false, height);
    constraints.setLimit (heightAxis, true, height);
    setAllContentFlags (false);
    return *this;
}

Section& Section::setMinHeight (int height) { return setDimension (heightAxis, false, height); }

Section& Section::setMaxHeight (int height) { return setDimension (heightAxis, true, height); }

Section& Section::setRelativeHeight (float height)
{
    constraints.setRelativeLimit (heightAxis, false, height);
    constraints.setRelativeLimit (heightAxis, true, height);
    setAllContentFlags (false);
    return *this;
}

Section& Section::setMinRelativeHeight (float height) { return setRelativeDimension (heightAxis, false, height); }

Section& Section::setMaxRelativeHeight (float height) { return setRelativeDimension (heightAxis, true, height); }

Section& Section::setDimension (int axis, bool isMax, int value)
{
    constraints.setLimit (axis, isMax, value);
    setAllContentFlags (axis == widthAxis);
    return *this;
}

Section& Section::setRelativeDimension (int axis, bool isMax, float value)
{
    constraints.setRelativeLimit (axis, isMax, value);
    setAllContentFlags (axis == widthAxis);
    return *this;
}

void Section::setFitsContent (bool fits, int axis)
{
    (axis == widthAxis ? fitsContentWidth : fitsContentHeight) = fits;
}

void Section::setFitsContent (bool fits) { setAllContentFlags (fits); }

bool Section::hasRelativeDimension (int axis) const noexcept { return constraints.hasRelativeLimits (axis); }

//==============================================================================
void Section::setMargin (int top, int left, int bottom, int right) { margin = {top, left, bottom, right}; }

void Section::setPadding (int top, int left, int bottom, int right) { padding = {top, left, bottom, right}; }

void Section::setPadding (int all) { padding = juce::BorderSize<int> (all); }

void Section::setComponentBorder (int top, int left, int bottom, int right) { componentBorder = {top, left, bottom, right}; }

void Section::setComponentBorder (int all) { componentBorder = juce::BorderSize<int> (all); }

void Section::setVisibility (Visibility v)
{
    if (v == visibility)
        return;
    visibility = v;
    updateComponentVisibility();
}

Visibility Section::getEffectiveVisibility() const noexcept
{
    for (auto* s = this; s != nullptr; s = s->parent)
        if (s->visibility != Visibility::visible)
            return s->visibility;
    return Visibility::visible;
}

void Section::updateComponentVisibility()
{
    if (auto* c = component.get())
        c->setVisible (isEffectivelyVisible());

    for (auto* child : children)
        child->updateComponentVisibility();
}

void Section::setArranger (std::unique_ptr<ArrangerBase> newArranger) { arranger = std::move (newArranger); }

void Section::arrangeVertically (int placement)
{
    arranger = std::make_unique<BasicArranger> (BasicArranger::vertical, 0, unlimitedSize, placement);
}

void Section::arrangeHorizontally (int placement)
{
    arranger = std::make_unique<BasicArranger> (BasicArranger::horizontal, 0, unlimitedSize, placement);
}

void Section::arrangeVertically (int spacerSize, int placement)
{
    arranger = std::make_unique<BasicArranger> (BasicArranger::vertical, spacerSize, spacerSize, placement);
}

void Section::arrangeHorizontally (int spacerSize, int placement)
{
    arranger = std::make_unique<BasicArranger> (BasicArranger::horizontal, spacerSize, spacerSize, placement);
}

//==============================================================================
juce::String Section::getPath() const
{
    if (parent == nullptr)
        return {};

    auto path = name;
    for (auto* s = parent; s->parent != nullptr; s = s->parent)
        path = s->name + "/" + path;
    return path;
}

Section* Section::findSectionOrNull (const juce::String& path)
{
    const auto trimmed = path.trimCharactersAtStart ("/").trimCharactersAtEnd ("/");
    const auto tokens = juce::StringArray::fromTokens (trimmed, "/", "");

    if (tokens.isEmpty())
        return this;

    auto rest = [&tokens] (int from)
    {
        juce::StringArray remaining;
        for (int i = from; i < tokens.size(); ++i)
            remaining.add (tokens[i]);
        return remaining.joinIntoString ("/");
    };

    if (tokens.size() == 2 && tokens[0] == "*" && tokens[1] == name)
        return this;

    if (tokens[0] == "..")
        return parent != nullptr ? parent->findSectionOrNull (rest (1)) : nullptr;

    if (tokens[0] == "*")
    {
        const auto wanted = tokens.size() > 1 ? tokens[1] : juce::String();
        for (auto* child : children)
        {
            if (child->name == wanted)
                return child->findSectionOrNull (rest (2));
            if (auto* found = child->findSectionOrNull (trimmed))
                return found;
        }
        return nullptr;
    }

    for (auto* child : children)
        if (child->name == tokens[0])
            return child->findSectionOrNull (rest (1));

    return nullptr;
}

Section* Section::findSection (const juce::String& path)
{
    if (auto* found = findSectionOrNull (path))
        return found;

    const auto suffix = parent == nullptr ? juce::String() : ", starting from '" + getPath() + "'";
    juce::Logger::outputDebugString ("quorix::Layout::Section: path '" + path + "' could not be found" + suffix + "!");
    return nullptr;
}

//==============================================================================
int Section::addLayoutListener (LayoutListener listener)
{
    if (nextListenerId == std::numeric_limits<int>::max())
        return 0; // ids are never reused, and these are all used

    ++nextListenerId;
    layoutListeners[nextListenerId] = std::move (listener);
    return nextListenerId;
}

void Section::removeLayoutListener (int id) { layoutListeners.erase (id); }

void Section::callLayoutListeners()
{
    if (layoutListeners.empty())
        return;

    // Listeners may add or remove listeners: walk the ids present now, skipping removed ones.
    std::vector<int> ids;
    ids.reserve (layoutListeners.size());
    for (auto& entry : layoutListeners)
        ids.push_back (entry.first);

    for (auto id : ids)
    {
        auto it = layoutListeners.find (id);
        if (it == layoutListeners.end())
            continue;
        auto listener = it->second;
        if (listener)
            listener (*this);
    }
}

//==============================================================================
SizeConstraints Section::getSizeConstraints() const
{
    SizeConstraints result;
    if (getEffectiveVisibility() == Visibility::collapsed)
    {
        result.clearToZero();
        return result;
    }

    result = constraints;

    if ((fitsContentWidth || fitsContentHeight) && arranger != nullptr && !children.isEmpty())
    {
        result = arranger->getConstraints (getChildren());
        result.grow (padding);

        auto applyAxis = [&] (int axis, bool fits)
        {
            const auto own = constraints.getRange (axis);
            if (fits)
            {
                result.intersectAxis (axis, own.min, own.max);
                return;
            }
            const auto max = juce::jmin (own.max, unlimitedSize);
            const auto min = juce::jmin (juce::jmax (own.min, 0), max);
            result.setLimitAndMaybeClearRelative (axis, true, max, false);
            result.setLimitAndMaybeClearRelative (axis, false, min, false);
            result.setRelativeLimit (axis, false, -1.0f);
            result.setRelativeLimit (axis, true, -1.0f);
        };
        applyAxis (widthAxis, fitsContentWidth);
        applyAxis (heightAxis, fitsContentHeight);
    }

    result.grow (margin);
    return result;
}

juce::Rectangle<int> Section::getRequiredBounds() const
{
    juce::Rectangle<int> r (0, 0, bounds.getWidth(), bounds.getHeight());

    if (arranger != nullptr)
    {
        if (children.isEmpty())
            return r;
        r = grownBy (arranger->getContentBounds (getChildren()), margin);
    }

    if (!children.isEmpty())
        r = grownBy (r, padding);

    return r;
}

juce::Rectangle<int> Section::getBoundsWithRequiredSize() const
{
    const auto required = getRequiredBounds();
    return {bounds.getX(), bounds.getY(), required.getWidth(), required.getHeight()};
}

void Section::setBounds (const juce::Rectangle<int>& r)
{
    const auto effective = getEffectiveVisibility();
    if (effective == Visibility::collapsed)
    {
        bounds = {r.getX(), r.getY(), 0, 0};
        callLayoutListeners();
        return;
    }

    bounds = r;
    const auto inner = margin.subtractedFrom (r);

    if (auto* c = component.get())
    {
        c->setVisible (effective == Visibility::visible);
        const auto target = componentBorder.subtractedFrom (inner);
        if (c->getBounds() != target)
        {
            // The resize event of this very call would only apply the same rectangle again.
            const juce::ScopedValueSetter<bool> placing (placingComponent, true);
            c->setBounds (target);
        }
    }

    if (arranger != nullptr)
        arranger->arrange (getChildren(), children.isEmpty() ? inner : padding.subtractedFrom (inner));

    callLayoutListeners();
}

void Section::relayout()
{
    if (auto* c = component.get())
        setBounds (grownBy (grownBy (c->getBounds(), componentBorder), margin));
    else
        setBounds (getBoundsWithRequiredSize());
}

//==============================================================================
std::map<juce::String, juce::Rectangle<int>> Section::getAllBounds() const
{
    std::map<juce::String, juce::Rectangle<int>> result;
    for (auto* child : children)
        child->collectBounds ({}, result);
    return result;
}

void Section::collectBounds (const juce::String& prefix, std::map<juce::String, juce::Rectangle<int>>& out) const
{
    const auto key = prefix.isEmpty() ? name : prefix + "/" + name;
    out[key] = bounds;
    for (auto* child : children)
        child->collectBounds (key, out);
}

void Section::setAllBounds (const std::map<juce::String, juce::Rectangle<int>>& allBounds)
{
    for (auto& [key, r] : allBounds)
        if (auto* s = findSectionOrNull (key))
            s->bounds = r;
}

void Section::dump (bool detailed)
{
    auto line = getPath();
    if (parent != nullptr)
    {
        const auto parentPath = parent->getPath();
        if (parentPath.isNotEmpty())
            line = line.replace (parentPath, juce::String::repeatedString (" ", parentPath.length()));
    }

    if (detailed)
    {
        const auto required = getRequiredBounds();
        if (constraints.minWidth != 0 || constraints.maxWidth != unlimitedSize)
            line << "  width=" << rangeText (constraints.minWidth, constraints.maxWidth);
        line << "  currentWidth=" << required.getWidth();
        line << "  paddingLeft=" << padding.getLeft();
        line << "  paddingRight=" << padding.getRight();
        if (constraints.minHeight != 0 || constraints.maxHeight != unlimitedSize)
            line << "  height=" << rangeText (constraints.minHeight, constraints.maxHeight);
        line << "  currentHeight=" << required.getHeight();
        line << "  paddingTop=" << padding.getTop();
        line << "  paddingBottom=" << padding.getBottom();
        line << "  visibility=" << visibilityText (getEffectiveVisibility());
    }

    juce::Logger::outputDebugString (line);

    for (auto* child : children)
        child->dump (detailed);
}

void Section::applyMarkup (const juce::String& markup, const std::map<std::string, std::string>& constants)
{
    applySectionMarkup (markup.toStdString(), *this, constants);
}

//==============================================================================
void Section::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    if (!wasResized || placingComponent || &c != component.get())
        return;

    setBounds (grownBy (grownBy (c.getBounds(), componentBorder), margin));
}

void Section::componentParentHierarchyChanged (juce::Component& c)
{
    if (&c == component.get() && c.getParentComponent() != nullptr)
        c.setVisible (isEffectivelyVisible());
}

void Section::componentBeingDeleted (juce::Component& c)
{
    if (&c != component.get())
        return;

    c.removeComponentListener (this);
    ownsComponent = false;
    component = nullptr;
}
} // namespace quorix::Layout
