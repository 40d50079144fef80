#include "toolkit/state/InternalStateModul.h"

namespace quorix
{
InternalStateModul::InternalStateModul (const juce::String& name)
    : state (juce::Identifier (name))
{
}

InternalStateModul::~InternalStateModul()
{
    if (parentModul != nullptr)
        parentModul->removeChildModul (this);

    // Children outliving their parent must not reach back into it.
    for (auto* child : childModuls)
        child->clearParentModul();

    childModuls.clear();
}

juce::String InternalStateModul::getModulName() const
{
    return state.getType().toString();
}

void InternalStateModul::clearParentModul (InternalStateModul*) noexcept
{
    parentModul = nullptr;
}

void InternalStateModul::addChildModul (InternalStateModul* child)
{
    if (child == nullptr)
        return;

    childModuls.addIfNotAlreadyThere (child);
    child->parentModul = this;

    const auto stored = state.getChildWithName (child->state.getType());

    if (stored.isValid())
    {
        child->readStateFrom (stored);
        state.removeChild (stored, nullptr);
    }
}

void InternalStateModul::removeChildModul (InternalStateModul* child)
{
    if (child == nullptr)
        return;

    child->parentModul = nullptr;
    childModuls.removeFirstMatchingValue (child);

    if (child->enabled)
    {
        auto stored = state.getOrCreateChildWithName (child->state.getType(), nullptr);
        child->writeStateTo (stored);
    }
}

void InternalStateModul::detachChildModul (InternalStateModul* child)
{
    if (child == nullptr)
        return;

    childModuls.removeFirstMatchingValue (child);
    child->parentModul = nullptr;
}

InternalStateModul* InternalStateModul::getChildModul (const juce::String& name) const
{
    for (auto* child : childModuls)
        if (child->getModulName() == name)
            return child;

    return nullptr;
}

void InternalStateModul::stateChanged (juce::String what)
{
    if (parentModul != nullptr)
        parentModul->stateChanged (what.isEmpty() ? getModulName() : what);
}

void InternalStateModul::writeStateTo (juce::ValueTree& target) const
{
    if (enabled)
        target.copyPropertiesFrom (state, nullptr);

    for (const auto& child : state)
        target.appendChild (child.createCopy(), nullptr);

    for (auto* child : childModuls)
    {
        auto childTarget = target.getOrCreateChildWithName (child->state.getType(), nullptr);
        child->writeStateTo (childTarget);
    }
}

void InternalStateModul::readStateFrom (const juce::ValueTree& source)
{
    if (enabled)
        state.copyPropertiesFrom (source, nullptr);

    for (const auto& child : source)
    {
        if (auto* module = getChildModul (child.getType().toString()))
            module->readStateFrom (child);
        else
            state.appendChild (child.createCopy(), nullptr);
    }
}
} // namespace quorix
