#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** A base component for an application's main content, found from anywhere with findBasePeer.

    Its component ID is "BasePeer". It carries one untyped, unowned pointer for whoever
    created it. Message thread only. */
class BasePeer : public juce::Component
{
public:
    /** An unnamed component with the ID "BasePeer" that remembers ownerObject (not owned). */
    explicit BasePeer (void* ownerObject);

    ~BasePeer() override;

    /** The pointer given to the constructor. */
    void* getOwnerObject() const noexcept { return ownerObject; }

    /** An extension a derived class may offer; null here. */
    virtual void* getExtension();

    /** The main content component of the desktop's windows, or null.

        Goes through the desktop's top-level components in order: a resizable window whose
        content component is a BasePeer gives that peer at once; otherwise the first BasePeer
        found depth first among the window's children counts only while the mouse pointer
        is over it (left and top inclusive). Reads the pointer with Desktop::getMousePosition.
        Thread: message thread. */
    static BasePeer* findBasePeer();

private:
    void* ownerObject;
};
} // namespace quorix
