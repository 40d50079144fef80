#include "engine/state/InternalStateModul.h"

InternalStateModul::InternalStateModul (const juce::String& moduleName)
    : stateName (moduleName)
{
    jassert (stateName.isNotEmpty());
}

InternalStateModul::~InternalStateModul()
{
    if (stateParent != nullptr)
        stateParent->removeChild (this);

    for (auto* child : stateChildren)
        child->stateParent = nullptr;
}

void InternalStateModul::addChild (InternalStateModul* child)
{
    if (child == nullptr || child == this || stateChildren.contains (child))
        return;

    if (child->stateParent != nullptr)
        child->stateParent->removeChild (child);

    stateChildren.add (child);
    child->stateParent = this;
}

void InternalStateModul::removeChild (InternalStateModul* child)
{
    if (child == nullptr)
        return;

    stateChildren.removeFirstMatchingValue (child);

    if (child->stateParent == this)
        child->stateParent = nullptr;
}

void InternalStateModul::stateChanged (const juce::String& what)
{
    if (stateParent != nullptr)
        stateParent->stateChanged (what.isEmpty() ? stateName : what);
}

void InternalStateModul::storeTree (juce::XmlElement& element)
{
    if (stateEnabled)
        storeState (element);

    for (auto* child : stateChildren)
        child->storeTree (*element.createNewChildElement (child->getName()));
}

InternalStateModul::TextChildren InternalStateModul::storeStateForText (juce::XmlElement& element)
{
    storeState (element);
    return {};
}

void InternalStateModul::storeTreeForText (juce::XmlElement& element, TextChildrenOfElements& textChildren)
{
    if (stateEnabled)
    {
        if (auto children = storeStateForText (element); children.count > 0)
        {
            children.position = element.getNumChildElements();
            textChildren[&element] = std::move (children);
        }
    }

    for (auto* child : stateChildren)
        child->storeTreeForText (*element.createNewChildElement (child->getName()), textChildren);
}

void InternalStateModul::restoreTree (const juce::XmlElement& element)
{
    if (stateEnabled)
        restoreState (element);

    // A copy: a module's restoreState may add or remove children.
    const auto childrenNow = stateChildren;

    for (auto* child : childrenNow)
    {
        if (!stateChildren.contains (child))
            continue;

        for (auto* childElement : element.getChildIterator())
            if (childElement->getTagName().equalsIgnoreCase (child->getName()))
            {
                child->restoreTree (*childElement);
                break;
            }
    }
}
