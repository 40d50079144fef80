#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quorix
{
/** A message that owns one object and deletes it when the message queue lets go of the
    message, that is after delivery (the message itself does nothing when delivered).
    When the message cannot be posted, JUCE releases it at once and the object goes with it.
    Thread: created and posted on the message thread. */
template <typename T>
class AsyncDeleter : public juce::Message
{
public:
    explicit AsyncDeleter (T* objectToDelete)
        : object (objectToDelete)
    {
    }

    ~AsyncDeleter() override { delete object; }

private:
    T* object;
};

/** Deletes object after the current message has been handled, through the message queue.
    At once when no message can be posted. Thread: message thread. */
template <typename T>
void deleteAsync (T* object)
{
    (new AsyncDeleter<T> (object))->post();
}

/** Ties an object's lifetime to a component: when the component is deleted, the object is
    deleted too, either inside the component's destructor or, with deleteAsynchronously,
    after the component's deletion has finished (on the next message-loop turn), so that
    code still running inside the destruction may keep touching it.

    The helper deletes itself with the component; it cannot be detached. T needs a virtual
    destructor. Thread: message thread. */
template <typename T>
class ComponentOwnedObjectDeleteHelper : public juce::ComponentListener
{
public:
    /** Told when the component goes, before the object is deleted. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called from the component's destruction with the object still alive. */
        virtual void objectBeingDeleted (juce::Component& component, T* object) { juce::ignoreUnused (component, object); }
    };

    /** Takes ownership of object and listener (which may be null) and listens to component. */
    ComponentOwnedObjectDeleteHelper (juce::Component& component, T* object, bool deleteAsynchronouslyToUse,
                                      Listener* listenerToUse)
        : deleteAsynchronously (deleteAsynchronouslyToUse)
        , ownedObject (object)
        , listener (listenerToUse)
    {
        component.addComponentListener (this);
    }

    ~ComponentOwnedObjectDeleteHelper() override
    {
        delete listener;
        delete ownedObject;
    }

    void componentBeingDeleted (juce::Component& component) override
    {
        component.removeComponentListener (this);

        if (listener != nullptr)
            listener->objectBeingDeleted (component, ownedObject);

        if (deleteAsynchronously)
            deleteAsync (std::exchange (ownedObject, nullptr));

        delete this;
    }

private:
    bool deleteAsynchronously;
    T* ownedObject;
    Listener* listener;

    JUCE_DECLARE_NON_COPYABLE (ComponentOwnedObjectDeleteHelper)
};

/** Ties object (and an optional listener) to component; see ComponentOwnedObjectDeleteHelper.
    A null object attaches nothing. Thread: message thread. */
template <typename T>
void attachOwnedObject (bool deleteAsynchronously, juce::Component& component, std::unique_ptr<T> object,
                        std::unique_ptr<typename ComponentOwnedObjectDeleteHelper<T>::Listener> listener = {})
{
    if (object == nullptr)
        return;

    new ComponentOwnedObjectDeleteHelper<T> (component, object.release(), deleteAsynchronously,
                                             listener.release()); // deletes itself with the component
}

/** Ties object to component, deleted after the component on the next message-loop turn. */
template <typename T>
void attachOwnedObject (juce::Component& component, std::unique_ptr<T> object)
{
    attachOwnedObject<T> (true, component, std::move (object));
}

/** Clears the component's own look-and-feel before the owned look-and-feel goes, so the
    component never points at a deleted one. */
class ComponentOwnedLookAndFeelDeleteHelper : public ComponentOwnedObjectDeleteHelper<juce::LookAndFeel>::Listener
{
public:
    void objectBeingDeleted (juce::Component& component, juce::LookAndFeel* object) override;
};

/** Gives component a look-and-feel that lives as long as the component.

    The component uses lookAndFeel from now on. When the component is deleted, its own
    look-and-feel reference is cleared first, and the look-and-feel is deleted after the
    component's deletion has finished, on the next message-loop turn (at once when no
    message can be posted). Setting another look-and-feel later does not delete this one
    early. A null lookAndFeel does nothing. Thread: message thread. */
void setComponentOwnedLookAndFeel (std::unique_ptr<juce::LookAndFeel> lookAndFeel, juce::Component& component);
} // namespace quorix
