#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace quorix
{
/** A named node of a small persistence tree for user-interface state.

    A module keeps its own values as the properties of getState() and has child modules
    (not owned). A child removed from its parent, or destroyed while in it, leaves its
    latest state as a child tree of the parent's state, and a module added later under the
    same name picks that state up again. A parent that goes first lets go of its children,
    so they never reach back into it. Not copyable.
    Thread: message thread; nothing is locked. */
class InternalStateModul
{
public:
    /** A root module with an empty state tree of type name, enabled. */
    explicit InternalStateModul (const juce::String& name);

    /** Hands the state over to the parent (see removeChildModul) and lets go of the
        children, which become roots. */
    virtual ~InternalStateModul();

    /** @returns the module's name (its state tree's type). */
    juce::String getModulName() const;

    /** The module's values: set and read its properties. Child trees are the stored states
        of child modules not (yet) added. */
    juce::ValueTree& getState() noexcept { return state; }

    /** A disabled module keeps its own properties out of writing and reading; its child
        modules still take part. */
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept { return enabled; }

    void setParentModul (InternalStateModul* newParent) noexcept { parentModul = newParent; }

    /** Sets the parent to null whatever the argument. */
    void clearParentModul (InternalStateModul* ignored = nullptr) noexcept;

    InternalStateModul* getParentModul() const noexcept { return parentModul; }

    /** Adds child (once), makes this its parent and, when the state holds a child tree of
        the child's name, lets the child read the first such tree and removes it. */
    void addChildModul (InternalStateModul* child);

    /** Removes child and, when the child is enabled, stores its state as this module's
        child tree of its name. */
    virtual void removeChildModul (InternalStateModul* child);

    /** Removes child without storing anything. */
    void detachChildModul (InternalStateModul* child);

    /** @returns the first child module with exactly that name, or nullptr. */
    InternalStateModul* getChildModul (const juce::String& name) const;

    /** Announces a change of this module's values: passes it to the parent, with this
        module's name when what is empty. A root does nothing. */
    virtual void stateChanged (juce::String what);

    /** Writes this module (properties when enabled, unknown child trees, child modules
        recursively) into target. */
    void writeStateTo (juce::ValueTree& target) const;

    /** Reads this module from source: properties when enabled; each child tree goes to the
        child module of its name, or is kept as a copy when there is none. */
    void readStateFrom (const juce::ValueTree& source);

private:
    juce::ValueTree state;
    bool enabled = true;
    InternalStateModul* parentModul = nullptr;
    juce::Array<InternalStateModul*> childModuls;

    JUCE_DECLARE_NON_COPYABLE (InternalStateModul)
};
} // namespace quorix
