#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace quorix
{
/** Converts a value of type From into a To and back, each direction reporting success.

    Converters own nothing they are given by reference and may be used from any thread as
    long as they are not changed meanwhile; none of them locks. */
template <typename From, typename To>
class ValueConverter
{
public:
    virtual ~ValueConverter() = default;

    /** Writes from converted into to. @returns false when it cannot be converted; to may
        then hold a partial result. */
    virtual bool convert (const From& from, To& to) const = 0;

    /** Writes to converted back into from. @returns false when it cannot be converted. */
    virtual bool convertBack (const To& to, From& from) const = 0;

    /** @returns from converted, or fallback when the conversion left it alone. The
        conversion writes into a variable that starts as fallback, whatever it reports. */
    To convertOr (const From& from, To fallback) const
    {
        convert (from, fallback);
        return fallback;
    }

    /** @returns to converted back, starting from fallback as convertOr() does. */
    From convertBackOr (const To& to, From fallback) const
    {
        convertBack (to, fallback);
        return fallback;
    }
};

/** convert multiplies by the factor, convertBack divides by it (truncating toward zero for
    integers). A factor of 0 cannot be undone: convertBack then answers false and leaves
    its destination alone. */
template <typename T>
class MultiplyingConverter : public ValueConverter<T, T>
{
public:
    explicit MultiplyingConverter (T factorToUse)
        : factor (factorToUse)
    {
    }

    bool convert (const T& from, T& to) const override
    {
        to = from * factor;
        return true;
    }

    bool convertBack (const T& to, T& from) const override
    {
        if (factor == T (0))
            return false;

        from = to / factor;
        return true;
    }

private:
    T factor;
};

/** Maps through a juce::NormalisableRange: with toNormalised true, convert gives the 0..1
    proportion of a value and convertBack the value of a proportion; with false the two
    directions are exchanged. Proportions are clamped to 0..1 by the range. */
template <typename T>
class NormalisableRangeConverter : public ValueConverter<T, T>
{
public:
    /** The linear range from start to end (no interval, no skew). */
    NormalisableRangeConverter (T start, T end, bool convertToNormalised)
        : range (start, end)
        , toNormalised (convertToNormalised)
    {
    }

    NormalisableRangeConverter (juce::NormalisableRange<T> rangeToUse, bool convertToNormalised)
        : range (std::move (rangeToUse))
        , toNormalised (convertToNormalised)
    {
    }

    bool convert (const T& from, T& to) const override
    {
        to = toNormalised ? range.convertTo0to1 (from) : range.convertFrom0to1 (from);
        return true;
    }

    bool convertBack (const T& to, T& from) const override
    {
        from = toNormalised ? range.convertFrom0to1 (to) : range.convertTo0to1 (to);
        return true;
    }

private:
    juce::NormalisableRange<T> range;
    bool toNormalised;
};

/** Maps a linear range (a control's position) onto a logarithmic one (a frequency) and
    back, computed in double precision, truncated toward zero for integers and clamped to
    the target range. Needs 0 < logStart < logEnd and linearStart < linearEnd; with other
    bounds convert gives logStart and convertBack linearStart. Values at or below 0 have no
    logarithm: convertBack gives linearStart for them, as for any value below logStart.
    Never answers NaN. */
template <typename T>
class LogarithmicConverter : public ValueConverter<T, T>
{
public:
    LogarithmicConverter (T logStartValue, T logEndValue, T linearStartValue, T linearEndValue)
        : logStart (logStartValue)
        , logEnd (logEndValue)
        , linearStart (linearStartValue)
        , linearEnd (linearEndValue)
    {
    }

    bool convert (const T& from, T& to) const override
    {
        double result = (double)logStart;

        if (isUsable())
        {
            const auto proportion = ((double)from - (double)linearStart) / ((double)linearEnd - (double)linearStart);
            result = (double)logStart * std::pow (10.0, std::log10 ((double)logEnd / (double)logStart) * proportion);
        }

        to = clampAndCast (result, logStart, logEnd);
        return true;
    }

    bool convertBack (const T& to, T& from) const override
    {
        double result = (double)linearStart;

        if (isUsable() && (double)to > 0.0)
        {
            result = std::log10 ((double)to / (double)logStart) / std::log10 ((double)logEnd / (double)logStart) * ((double)linearEnd - (double)linearStart) + (double)linearStart;
        }

        from = clampAndCast (result, linearStart, linearEnd);
        return true;
    }

private:
    bool isUsable() const
    {
        return (double)logStart > 0.0 && logStart < logEnd && linearStart < linearEnd;
    }

    /** Clamps to lo..hi (a NaN gives lo), then truncates toward zero for integers. For
        integer bounds clamping first gives the same result and keeps the cast defined. */
    static T clampAndCast (double value, T lo, T hi)
    {
        if (value > (double)hi)
            value = (double)hi;

        if (!(value >= (double)lo))
            value = (double)lo;

        if constexpr (std::is_integral<T>::value)
            return (T)std::trunc (value);
        else
            return (T)value;
    }

    T logStart, logEnd, linearStart, linearEnd;
};

/** Reads a number from text and writes a number as text with the standard streams.

    convert reads one T as an std::istringstream does (leading white space skipped, classic
    notation) and fails when nothing could be read; with requireCompleteParse it also fails
    unless the whole text was used ("2.5 " and "2.5x" are refused). convertBack writes the
    number with operator<< after configureStream(); by default the stream's own form
    (6 significant digits, general notation). */
template <typename T>
class StringConverter : public ValueConverter<std::string, T>
{
public:
    explicit StringConverter (bool requireCompleteParseOfText)
        : requireCompleteParse (requireCompleteParseOfText)
    {
    }

    bool convert (const std::string& from, T& to) const override
    {
        std::istringstream stream (from);
        stream >> to;

        if (stream.fail())
            return false;

        return !requireCompleteParse || stream.eof();
    }

    bool convertBack (const T& to, std::string& from) const override
    {
        std::ostringstream stream;
        configureStream (stream, to);
        stream << to;
        from = stream.str();
        return true;
    }

    /** Sets up the stream before value is written; does nothing here. */
    virtual void configureStream (std::ostream& stream, const T& value) const { juce::ignoreUnused (stream, value); }

private:
    bool requireCompleteParse;
};

/** Writes numbers in fixed notation fitted into a width of characters: as many decimals as
    the width leaves after the sign, the integer digits and the decimal point, at most
    maxDecimals, never fewer than 0 (a number wider than the width is written in full).
    With showPlusSign a sign place is always reserved and a "+" is written for values
    other than 0. Integers are always written in full. */
template <typename T>
class NumericStringConverter : public StringConverter<T>
{
public:
    NumericStringConverter (int maxNumDecimals, bool showPlus, bool requireCompleteParseOfText, int widthInChars)
        : StringConverter<T> (requireCompleteParseOfText)
        , maxDecimals (maxNumDecimals)
        , showPlusSign (showPlus)
        , width (widthInChars)
    {
    }

    void configureStream (std::ostream& stream, const T& value) const override
    {
        const int signChars = (value < T (0) || showPlusSign) ? 2 : 1;
        const int decimals = juce::jlimit (0, juce::jmax (0, maxDecimals), width - (extraIntegerDigits (value) + signChars) - 1);

        stream.precision (decimals);

        if (showPlusSign && value != T (0))
            stream << std::showpos;

        stream << std::fixed;
    }

private:
    /** The integer digits beyond the first (0 below 10, and for values that are not finite). */
    static int extraIntegerDigits (const T& value)
    {
        const auto magnitude = std::abs ((double)value);

        if (!(magnitude > 1.0) || !std::isfinite (magnitude))
            return 0;

        return (int)std::floor (std::log10 (magnitude));
    }

    int maxDecimals;
    bool showPlusSign;
    int width;
};

/** Maps a position (0-based) to the text of the entry there and a text to the position of
    the first entry equal to it (exact, case-sensitive). */
class StringListConverter : public ValueConverter<int, std::string>
{
public:
    StringListConverter() = default;

    /** Appends a copy of entry to the end of the list. */
    void addEntry (const std::string& entry);

    /** @returns false when index is negative or not below the number of entries. */
    bool convert (const int& index, std::string& text) const override;

    /** @returns false when no entry equals text. */
    bool convertBack (const std::string& text, int& index) const override;

private:
    std::vector<std::string> entries;
};

/** Passes both directions on to a converter that may be installed later, or, while none
    is, to the default converter given at construction. Both are owned. */
template <typename From, typename To>
class ValueConverterWithDefault : public ValueConverter<From, To>
{
public:
    explicit ValueConverterWithDefault (std::unique_ptr<ValueConverter<From, To>> defaultConverterToUse)
        : defaultConverter (std::move (defaultConverterToUse))
    {
    }

    ~ValueConverterWithDefault() override
    {
        defaultConverter.reset();
        converter.reset();
    }

    /** Installs the converter used in place of the default; null returns to the default.
        Not to be called while another thread converts. */
    void setConverter (std::unique_ptr<ValueConverter<From, To>> converterToUse) { converter = std::move (converterToUse); }

    /** Converts with the installed converter or the default. @returns false when there is
        neither, or when the conversion failed. */
    bool convert (const From& from, To& to) const override
    {
        auto* active = getActive();
        return active != nullptr && active->convert (from, to);
    }

    bool convertBack (const To& to, From& from) const override
    {
        auto* active = getActive();
        return active != nullptr && active->convertBack (to, from);
    }

private:
    const ValueConverter<From, To>* getActive() const
    {
        return converter != nullptr ? converter.get() : defaultConverter.get();
    }

    std::unique_ptr<ValueConverter<From, To>> converter;
    std::unique_ptr<ValueConverter<From, To>> defaultConverter;
};
} // namespace quorix
