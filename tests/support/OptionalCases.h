#pragma once

// A table of cases whose expected result may be nothing (the input is damaged and parses to
// nothing): each case parses to something exactly where something is expected, and what it
// parses to is handed on to be checked. Header only.

#include <gtest/gtest.h>

namespace optional_cases
{
/** Each case needs a name and an optional expected; parse (c) gives an optional result, and
    check (c, result) runs for the cases that parse. */
template <typename Cases, typename Parse, typename Check>
void checkEachCase (const Cases& cases, Parse parse, Check check)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto parsed = parse (c);
        ASSERT_EQ (parsed.has_value(), c.expected.has_value());

        if (parsed)
            check (c, *parsed);
    }
}
} // namespace optional_cases
