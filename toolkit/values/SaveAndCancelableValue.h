#pragma once

#include "toolkit/values/AbstractValue.h"
#include "toolkit/values/ListenerCalls.h"

#include <memory>

namespace quorix
{
/** What a container (a preferences page, a panel) does with all its edit copies at once.
    Thread: message thread. */
class SaveAndCancelable
{
public:
    /** Writes the edit into the model when it differs from the model. */
    virtual void save() = 0;

    /** Undoes the most recent save; by default nothing. */
    virtual void revertSave() {}

    /** Gives up the edit; by default nothing (the owner deletes its copies). */
    virtual void cancel() {}

    /** @returns true when the edit differs from what the model holds now. */
    virtual bool hasChanged() const = 0;

protected:
    ~SaveAndCancelable() = default;
};

/** An edit copy of one model setting.

    The copy is read from the source once at construction; the model is written only by
    save() (and revertSave()). Each effective save remembers the value it replaced, so saves
    can be undone one at a time, newest first. Equality is T's own operator!=: exact for
    numbers (a NaN copy always counts as changed), case-sensitive for text and for
    juce::File paths.

    Listeners are told on the calling thread, the most recently added first; a listener may
    remove or delete itself during a call. The source is owned and deleted with the value.
    Thread: message thread only; nothing is locked. */
template <typename T>
class SaveAndCancelableValue : public SaveAndCancelable
{
public:
    /** Hears about changes of the edit copy and about its end. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The edit copy changed (or notifyListeners() was called). */
        virtual void valueChanged (SaveAndCancelableValue& value) = 0;

        /** Sent from the value's destructor; the listener may delete itself here after
            removing itself from the value. */
        virtual void valueBeingDeleted (SaveAndCancelableValue& value) { juce::ignoreUnused (value); }
    };

    /** Takes ownership of sourceToUse and copies its value; with no source the copy is T's
        default and save() and friends do nothing. name is carried for the owner's use. */
    SaveAndCancelableValue (const juce::String& valueName, std::unique_ptr<AbstractValue<T>> sourceToUse)
        : name (valueName)
        , source (std::move (sourceToUse))
        , currentValue (source != nullptr ? source->get() : T())
    {
    }

    /** Tells every listener valueBeingDeleted, newest first. */
    virtual ~SaveAndCancelableValue()
    {
        callListenersNewestFirst (listeners, [this] (Listener& l)
                                  { l.valueBeingDeleted (*this); });
    }

    /** @returns the name given at construction. */
    const juce::String& getName() const noexcept { return name; }

    /** @returns the edit copy. */
    T getValue() const { return currentValue; }

    /** Stores newValue as the edit copy when it differs from the copy, and then tells the
        listeners if notify is true. An equal value changes nothing and tells nobody. */
    void setValue (T newValue, bool notify)
    {
        if (!(newValue != currentValue))
            return;

        currentValue = std::move (newValue);

        if (notify)
            notifyListeners();
    }

    /** Tells every listener valueChanged, whether anything changed or not. */
    void notifyListeners()
    {
        callListenersNewestFirst (listeners, [this] (Listener& l)
                                  { l.valueChanged (*this); });
    }

    /** The copy takes the model's current value (listeners told if it differed) and the
        save history is emptied. */
    void discardChanges()
    {
        if (source == nullptr)
            return;

        setValue (source->get(), true);
        history.clear();
    }

    /** Adds listener unless it is present already. */
    void addListener (Listener* listener) { listeners.add (listener); }

    /** Removes listener; nothing when it is not present. */
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** When the copy differs from the model: remembers the model's value and writes the
        copy into the model. Tells no listener. */
    void save() override
    {
        if (source == nullptr || !hasChanged())
            return;

        history.add (source->get());
        source->set (currentValue);
    }

    /** Undoes the newest save: the copy takes what the model holds now (listeners told if
        that differs), then the model gets back the value that save replaced. Nothing
        without a save to undo. */
    void revertSave() override
    {
        if (source == nullptr || history.isEmpty())
            return;

        setValue (source->get(), true);
        source->set (history.getLast());
        history.removeLast();
    }

    /** @returns true when the model's current value differs from the copy. */
    bool hasChanged() const override
    {
        return source != nullptr && source->get() != currentValue;
    }

    /** @returns how many saves can still be undone. */
    int getNumSavesToRevert() const noexcept { return history.size(); }

private:
    juce::String name;
    std::unique_ptr<AbstractValue<T>> source;
    T currentValue;
    juce::Array<T> history;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (SaveAndCancelableValue)
};
} // namespace quorix
