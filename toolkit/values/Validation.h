#pragma once

#include <cctype>
#include <cmath>
#include <initializer_list>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace quorix
{
/** The answer of a validation. A valid value gives (true, false, T's zero or empty value). */
template <typename T>
struct ValidationResult
{
    bool isValid = true;
    bool hasCorrection = false;
    T correctedValue{};
};

/** Decides whether a value is acceptable and may propose a corrected one.
    Thread: validations hold no changing state; any thread. */
template <typename T>
class Validation
{
public:
    virtual ~Validation() = default;

    /** @returns whether value is acceptable and, when not, maybe a correction. */
    virtual ValidationResult<T> validate (const T& value) const = 0;

    /** @returns a short text describing what is acceptable (may be empty). */
    virtual std::string getDescription() const = 0;
};

/** Accepts values from minimum to maximum, both included (a NaN is neither below nor above
    and so counts as valid). correction 0 proposes nothing, 1 clamps to the violated
    bound, any other value wraps to the opposite bound. */
template <typename T>
class MinMaxValidation : public Validation<T>
{
public:
    MinMaxValidation (T minimumToUse, T maximumToUse, int correctionToUse)
        : minimum (minimumToUse)
        , maximum (maximumToUse)
        , correction (correctionToUse)
    {
    }

    ValidationResult<T> validate (const T& value) const override
    {
        if (value < minimum)
            return {false, correction != 0, correction == 1 ? minimum : maximum};

        if (value > maximum)
            return {false, correction != 0, correction == 1 ? maximum : minimum};

        return {};
    }

    /** "min <minimum>, max <maximum>", numbers with 3 decimals (integers in full). */
    std::string getDescription() const override
    {
        std::ostringstream stream;
        stream.precision (3);
        stream << std::fixed << "min " << minimum << ", max " << maximum;
        return stream.str();
    }

private:
    T minimum;
    T maximum;
    int correction;
};

/** One acceptable value with an optional label; compared with a T by its value alone. */
template <typename T>
struct AllowedValue
{
    AllowedValue (T valueToUse, std::string labelToUse = {})
        : value (std::move (valueToUse))
        , label (std::move (labelToUse))
    {
    }

    bool operator== (const T& other) const { return value == other; }

    T value;
    std::string label;
};

/** Accepts exactly the listed values (text compared case-sensitively). With suggestNearest
    a refused value gets the nearest allowed one as its correction (the first in list order
    on ties): numbers by absolute difference; texts by their length difference plus, per
    position both have, 0.5 for characters that differ in letter case only and 1 for
    other differences. An empty list with suggestNearest still reports a correction, with
    T's zero or empty value. */
template <typename T>
class AllowedValuesValidation : public Validation<T>
{
public:
    AllowedValuesValidation (const std::vector<AllowedValue<T>>& values, bool suggestNearestValue)
        : allowedValues (values)
        , suggestNearest (suggestNearestValue)
    {
    }

    AllowedValuesValidation (std::initializer_list<AllowedValue<T>> values, bool suggestNearestValue)
        : allowedValues (values)
        , suggestNearest (suggestNearestValue)
    {
    }

    ValidationResult<T> validate (const T& value) const override
    {
        for (const auto& allowed : allowedValues)
            if (allowed == value)
                return {};

        ValidationResult<T> result{false, suggestNearest, T{}};

        if (suggestNearest && !allowedValues.empty())
            result.correctedValue = findNearest (value);

        return result;
    }

    std::string getDescription() const override { return {}; }

private:
    T findNearest (const T& value) const
    {
        const T* nearest = &allowedValues.front().value;
        double nearestDistance = distance (value, *nearest);

        for (const auto& allowed : allowedValues)
        {
            const double d = distance (value, allowed.value);

            if (d < nearestDistance)
            {
                nearest = &allowed.value;
                nearestDistance = d;
            }
        }

        return *nearest;
    }

    static double distance (const T& a, const T& b)
    {
        if constexpr (std::is_same<T, std::string>::value)
        {
            const auto common = std::min (a.size(), b.size());
            double d = (double)(std::max (a.size(), b.size()) - common);

            for (size_t i = 0; i < common; ++i)
            {
                // std::toupper needs the byte as unsigned char (bytes of UTF-8 text are negative chars).
                const auto ca = (unsigned char)a[i];
                const auto cb = (unsigned char)b[i];

                if (ca != cb)
                    d += std::toupper (ca) == std::toupper (cb) ? 0.5 : 1.0;
            }

            return d;
        }
        else
        {
            return std::abs ((double)a - (double)b);
        }
    }

    std::vector<AllowedValue<T>> allowedValues;
    bool suggestNearest;
};
} // namespace quorix
