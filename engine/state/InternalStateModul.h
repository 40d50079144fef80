#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

/** A named object whose settings persist as one XML element in the settings file.

    A module writes its own attributes and child elements in storeState() and reads
    them back in restoreState(). It may hold child modules (not owned); their elements
    nest inside its own, one per child, named after the child, after the elements the
    module writes itself.

    The class lives in engine/ so that engine objects with settings (the output folders)
    can be modules too; the root of the tree (InternalStateMasterModul) lives in core/.

    Thread: message thread only, for every call, including stateChanged(). Objects
    whose values change on other threads post their report to the message thread.
*/
class InternalStateModul
{
public:
    /** Creates an enabled module without parent or children.
        @param moduleName  the tag of the module's element; not empty. */
    explicit InternalStateModul (const juce::String& moduleName);

    /** Detaches the module from its parent and its children from it (none is deleted),
        so that no module is left holding a pointer to a destroyed one. */
    virtual ~InternalStateModul();

    InternalStateModul (const InternalStateModul&) = delete;
    InternalStateModul& operator= (const InternalStateModul&) = delete;

    /** The module's name, also the tag of its element. */
    const juce::String& getName() const noexcept { return stateName; }

    /** A disabled module neither stores nor restores its own values; its children
        still do. */
    bool isEnabled() const noexcept { return stateEnabled; }
    void setEnabled (bool shouldBeEnabled) noexcept { stateEnabled = shouldBeEnabled; }

    /** The module this one is a child of, or nullptr. */
    InternalStateModul* getParent() const noexcept { return stateParent; }

    /** The child modules in the order they were added. */
    const juce::Array<InternalStateModul*>& getChildren() const noexcept { return stateChildren; }

    /** Appends child unless it is already a child (or is null or this module itself);
        the child's parent becomes this module. A child still attached to another
        parent is removed from it first. */
    void addChild (InternalStateModul* child);

    /** Removes child when it is one of this module's children; the child's parent is
        null afterwards in either case (when it pointed to this module). */
    void removeChild (InternalStateModul* child);

    /** Reports that the module's state changed. A plain module passes the report to
        its parent, with its own name when what is empty; without a parent nothing
        happens. The root overrides this to save the tree. */
    virtual void stateChanged (const juce::String& what);

    /** Reads the module's own attributes and child elements from its element.
        Values without an attribute keep their current value. */
    virtual void restoreState (const juce::XmlElement& element) = 0;

    /** Writes the module's own attributes and child elements into its element. */
    virtual void storeState (juce::XmlElement& element) = 0;

    /** Stores this module (when enabled) into element, then each child into a new
        child element named after it, in order (children of a disabled module too). */
    void storeTree (juce::XmlElement& element);

    /** Children of a module's element that the module writes straight as text (see
        storeStateForText). */
    struct TextChildren
    {
        int count = 0;                                   ///< how many it writes
        int position = 0;                                ///< how many of the element's own children come before them
        size_t estimatedBytes = 0;                       ///< about how long their text is
        std::function<void (juce::OutputStream&)> write; ///< writes them on one line, as XmlElement::toString would
    };

    using TextChildrenOfElements = std::map<const juce::XmlElement*, TextChildren>;

    /** As storeState, for a tree that is saved as text: a module whose element holds
        thousands of children (the stored jobs), which would take seconds to build as
        elements and then write, leaves them out of element and returns how to write them
        as text, after the children it did write. The default calls storeState and returns
        none. */
    virtual TextChildren storeStateForText (juce::XmlElement& element);

    /** As storeTree, with storeStateForText: the text children of each element are noted
        in textChildren. */
    void storeTreeForText (juce::XmlElement& element, TextChildrenOfElements& textChildren);

    /** Restores this module (when enabled) from element, then each child from the
        first child element whose tag equals the child's name ignoring case. A child
        without an element is skipped and keeps its values. */
    void restoreTree (const juce::XmlElement& element);

private:
    // Prefixed names: derived modules' parameters must not shadow them.
    const juce::String stateName;
    bool stateEnabled = true;
    InternalStateModul* stateParent = nullptr;
    juce::Array<InternalStateModul*> stateChildren;

    JUCE_LEAK_DETECTOR (InternalStateModul)
};
