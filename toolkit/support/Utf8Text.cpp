#include "toolkit/support/Utf8Text.h"

#include <cstdint>

namespace quorix
{
bool Utf8Text::isWellFormed (const char* text, std::size_t numBytes) noexcept
{
    // The least code point each length may hold, by the count of continuation bytes.
    constexpr std::uint32_t leastCodePoint[] = {0, 0x80, 0x800, 0x10000};
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (std::size_t i = 0; i < numBytes && bytes[i] != 0;)
    {
        const auto lead = bytes[i];
        const int extra = lead < 0x80 ? 0 : (lead & 0xe0) == 0xc0 ? 1
                                        : (lead & 0xf0) == 0xe0   ? 2
                                        : (lead & 0xf8) == 0xf0   ? 3
                                                                  : -1;

        if (extra < 0 || numBytes - i <= (std::size_t)extra)
            return false;

        std::uint32_t codePoint = lead & (0x7fu >> (extra == 0 ? 0 : extra + 1));

        for (int k = 1; k <= extra; ++k)
        {
            if ((bytes[i + (std::size_t)k] & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (bytes[i + (std::size_t)k] & 0x3fu);
        }

        if (codePoint < leastCodePoint[extra] || codePoint > 0x10ffff)
            return false;

        i += (std::size_t)extra + 1;
    }

    return true;
}
} // namespace quorix
