#include "toolkit/values/ValueConverter.h"

#include <algorithm>

namespace quorix
{
void StringListConverter::addEntry (const std::string& entry)
{
    entries.push_back (entry);
}

bool StringListConverter::convert (const int& index, std::string& text) const
{
    if (index < 0 || (size_t)index >= entries.size())
        return false;

    text = entries[(size_t)index];
    return true;
}

bool StringListConverter::convertBack (const std::string& text, int& index) const
{
    const auto found = std::find (entries.begin(), entries.end(), text);

    if (found == entries.end())
        return false;

    index = (int)std::distance (entries.begin(), found);
    return true;
}

// The instances the toolkit offers, compiled once here.
template class ValueConverter<int, int>;
template class ValueConverter<float, float>;
template class ValueConverter<double, double>;
template class ValueConverter<std::string, int>;
template class ValueConverter<std::string, float>;
template class ValueConverter<std::string, double>;
template class ValueConverter<int, std::string>;
template class MultiplyingConverter<int>;
template class MultiplyingConverter<float>;
template class MultiplyingConverter<double>;
template class NormalisableRangeConverter<float>;
template class NormalisableRangeConverter<double>;
template class LogarithmicConverter<int>;
template class LogarithmicConverter<float>;
template class LogarithmicConverter<double>;
template class StringConverter<int>;
template class StringConverter<float>;
template class StringConverter<double>;
template class NumericStringConverter<int>;
template class NumericStringConverter<float>;
template class NumericStringConverter<double>;
template class ValueConverterWithDefault<float, float>;
} // namespace quorix
