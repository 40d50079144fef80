#pragma once

#include <juce_core/juce_core.h>

namespace quorix
{
/** A minimal read/write interface over one setting of type T.

    Implementations decide where the setting lives (in the object itself, in a model
    reached through member functions, ...). Thread: whatever the implementation allows;
    the toolkit calls it on the message thread. */
template <typename T>
class AbstractValue
{
public:
    virtual ~AbstractValue() = default;

    /** @returns the setting's current value. */
    virtual T get() const = 0;

    /** Writes newValue into the setting; the implementation may adjust or refuse it. */
    virtual void set (T newValue) = 0;
};

/** A value that simply stores what it is given and tells nobody.
    Thread: not synchronised; use it from one thread at a time. */
template <typename T>
class SimpleValue : public AbstractValue<T>
{
public:
    /** Starts with T's default (0 for numbers, empty text). */
    SimpleValue()
        : value()
    {
    }

    /** Starts with initialValue. */
    explicit SimpleValue (T initialValue)
        : value (std::move (initialValue))
    {
    }

    T get() const override { return value; }
    void set (T newValue) override { value = std::move (newValue); }

private:
    T value;
};
} // namespace quorix
