#include "engine/naming/PathBytes.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
/** The length of the well-formed UTF-8 sequence at bytes (1 to 4), or 0 when none starts
    there. Reads no byte past a zero: a zero is never a continuation byte. */
int wellFormedLengthAt (const unsigned char* bytes) noexcept
{
    const auto lead = bytes[0];

    if (lead < 0x80)
        return 1;

    // The continuation bytes a lead announces, and the least code point that needs them.
    const int extra = (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2
                                              : (lead & 0xf8) == 0xf0   ? 3
                                                                        : 0;
    constexpr std::uint32_t leastCodePoint[] = {0, 0x80, 0x800, 0x10000};

    if (extra == 0)
        return 0;

    auto codePoint = (std::uint32_t) (lead & (0x3fu >> extra));

    for (int k = 1; k <= extra; ++k)
    {
        if ((bytes[k] & 0xc0) != 0x80)
            return 0;

        codePoint = (codePoint << 6) | (bytes[k] & 0x3fu);
    }

    const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;

    if (codePoint < leastCodePoint[extra] || codePoint > 0x10ffff || surrogate)
        return 0;

    return extra + 1;
}
} // namespace

bool PathBytes::isUtf8 (const char* bytes) noexcept
{
    const auto* text = reinterpret_cast<const unsigned char*> (bytes);

    while (*text != 0)
    {
        const int length = wellFormedLengthAt (text);

        if (length == 0)
            return false;

        text += length;
    }

    return true;
}

juce::String PathBytes::escaped (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    std::string shown;

    while (*bytes != 0)
    {
        if (const int length = wellFormedLengthAt (bytes); length > 0)
        {
            shown.append (reinterpret_cast<const char*> (bytes), (size_t)length);
            bytes += length;
            continue;
        }

        char hex[5];
        std::snprintf (hex, sizeof (hex), "\\x%02X", (unsigned int)*bytes++);
        shown += hex;
    }

    return juce::String::fromUTF8 (shown.data(), (int)shown.size());
}

juce::String PathBytes::escapedName (const juce::String& path)
{
    const char* const lastSlash = std::strrchr (path.toRawUTF8(), '/');

    if (lastSlash != nullptr && !isUtf8 (lastSlash + 1))
        return escaped (juce::String::fromUTF8 (lastSlash + 1, (int)std::strlen (lastSlash + 1)));

    return escaped (path);
}
