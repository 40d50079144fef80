#pragma once

#include "toolkit/values/AbstractValue.h"

#include <functional>
#include <type_traits>

namespace quorix
{
/** A value that lives in a model object and is reached through two of its member functions.

    Every get() asks the owner again; nothing is cached, compared or notified. The getter
    may be any member function of Owner that takes no argument and returns something
    convertible to T (const, noexcept, returning by value or const reference); the setter
    any member function that takes T or const T& (its result is ignored). A value built
    without a setter is read-only: set() does nothing.

    The owner is not owned and must outlive the value.
    Thread: the thread on which the owner's member functions may be called. */
template <typename T, typename Owner>
class RemoteValue : public AbstractValue<T>
{
public:
    /** A read-only value: get() calls getter on owner, set() does nothing. */
    template <typename Getter>
    RemoteValue (Owner* ownerToUse, Getter getterToUse)
        : owner (ownerToUse)
        , getter (makeGetter (getterToUse))
    {
    }

    /** get() calls getter on owner, set() calls setter on owner with the new value. */
    template <typename Getter, typename Setter>
    RemoteValue (Owner* ownerToUse, Getter getterToUse, Setter setterToUse)
        : owner (ownerToUse)
        , getter (makeGetter (getterToUse))
        , setter (makeSetter (setterToUse))
    {
    }

    /** @returns the owner's current value, or T's default when there is no owner or getter. */
    T get() const override
    {
        if (owner == nullptr || !getter)
            return T();

        return getter (*owner);
    }

    /** Writes newValue through the owner's setter; nothing when there is none. */
    void set (T newValue) override
    {
        if (owner != nullptr && setter)
            setter (*owner, std::move (newValue));
    }

private:
    template <typename Getter>
    static std::function<T (Owner&)> makeGetter (Getter memberFunction)
    {
        static_assert (std::is_member_function_pointer<Getter>::value, "the getter must be a member function of Owner");
        if (memberFunction == nullptr)
            return {};

        return [memberFunction] (Owner& o) -> T
        { return (o.*memberFunction)(); };
    }

    template <typename Setter>
    static std::function<void (Owner&, T)> makeSetter (Setter memberFunction)
    {
        if constexpr (std::is_null_pointer<Setter>::value)
        {
            return {};
        }
        else
        {
            static_assert (std::is_member_function_pointer<Setter>::value, "the setter must be a member function of Owner");
            if (memberFunction == nullptr)
                return {};

            return [memberFunction] (Owner& o, T v)
            { (o.*memberFunction) (std::move (v)); };
        }
    }

    Owner* owner;
    std::function<T (Owner&)> getter;
    std::function<void (Owner&, T)> setter;
};
} // namespace quorix
