#include "app/crash/SignalSafeText.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace crash
{
SignalSafeText::SignalSafeText (char* storageToUse, size_t capacityInBytes) noexcept
    : storage (storageToUse)
    , capacity (capacityInBytes)
{
    storage[0] = 0;
}

SignalSafeText& SignalSafeText::append (const char* text, size_t numBytes) noexcept
{
    for (size_t i = 0; i < numBytes; ++i)
        appendChar (text[i]);

    return *this;
}

SignalSafeText& SignalSafeText::append (const char* text) noexcept
{
    return append (text, textLength (text));
}

SignalSafeText& SignalSafeText::appendChar (char c) noexcept
{
    if (used + 1 < capacity)
    {
        storage[used++] = c;
        storage[used] = 0;
    }
    else
    {
        cutOff = true;
    }

    return *this;
}

SignalSafeText& SignalSafeText::appendUnsigned (uint64_t value, int minDigits) noexcept
{
    char digits[24];
    int count = 0;

    do
    {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 24);

    for (int i = count; i < minDigits; ++i)
        appendChar ('0');

    while (count > 0)
        appendChar (digits[--count]);

    return *this;
}

SignalSafeText& SignalSafeText::appendHex (uint64_t value, int minDigits) noexcept
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    char digits[16];
    int count = 0;

    do
    {
        digits[count++] = hexDigits[value & 15];
        value >>= 4;
    } while (value != 0 && count < 16);

    append ("0x");

    for (int i = count; i < minDigits; ++i)
        appendChar ('0');

    while (count > 0)
        appendChar (digits[--count]);

    return *this;
}

SignalSafeText& SignalSafeText::appendHundredths (uint64_t hundredths) noexcept
{
    return appendUnsigned (hundredths / 100).appendChar ('.').appendUnsigned (hundredths % 100, 2);
}

void SignalSafeText::clear() noexcept
{
    used = 0;
    cutOff = false;
    storage[0] = 0;
}

size_t textLength (const char* text) noexcept
{
    size_t length = 0;

    while (text[length] != 0)
        ++length;

    return length;
}

size_t readSmallFile (const char* path, char* buffer, size_t capacity) noexcept
{
    buffer[0] = 0;
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return 0;

    size_t used = 0;

    while (used + 1 < capacity)
    {
        const auto numRead = ::read (fd, buffer + used, capacity - 1 - used);

        if (numRead < 0 && errno == EINTR)
            continue;

        if (numRead <= 0)
            break;

        used += (size_t)numRead;
    }

    ::close (fd);
    buffer[used] = 0;
    return used;
}

namespace
{
    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    /** Reads the digits at text into value and returns the position after them. */
    const char* readNumber (const char* text, uint64_t& value) noexcept
    {
        value = 0;

        while (isDigit (*text))
            value = value * 10 + (uint64_t)(*text++ - '0');

        return text;
    }

    bool startsWith (const char* text, const char* prefix) noexcept
    {
        while (*prefix != 0)
            if (*text++ != *prefix++)
                return false;

        return true;
    }
} // namespace

bool findProcField (const char* text, const char* key, uint64_t& value) noexcept
{
    const auto keyLength = textLength (key);
    const char* line = text;

    while (*line != 0)
    {
        if (startsWith (line, key) && line[keyLength] == ':')
        {
            const char* p = line + keyLength + 1;

            while (*p == ' ' || *p == '\t')
                ++p;

            if (!isDigit (*p))
                return false;

            readNumber (p, value);
            return true;
        }

        while (*line != 0 && *line != '\n')
            ++line;

        if (*line == '\n')
            ++line;
    }

    return false;
}

bool parseProcessorTicks (const char* statText, ProcessorTicks& ticks) noexcept
{
    if (!startsWith (statText, "cpu "))
        return false;

    // user nice system idle iowait irq softirq steal guest guest_nice; the guest times
    // are already part of user and nice.
    const char* p = statText + 4;
    ticks = {};

    for (int field = 0; field < 8; ++field)
    {
        while (*p == ' ')
            ++p;

        if (!isDigit (*p))
            return field >= 4;

        uint64_t value = 0;
        p = readNumber (p, value);
        ticks.total += value;

        if (field == 3 || field == 4)
            ticks.idle += value;
    }

    return true;
}

uint64_t percentInHundredths (uint64_t part, uint64_t whole) noexcept
{
    constexpr uint64_t limit = uint64_t (1) << 50;

    while (part >= limit || whole >= limit)
    {
        part >>= 1;
        whole >>= 1;
    }

    if (whole == 0)
        return 0;

    return (part * 10000 + whole / 2) / whole;
}

namespace
{
    struct CivilDate
    {
        int64_t year;
        unsigned month, day;
    };

    /** Gregorian date of a day counted from 1970-01-01: the days are split into
        400-year eras of 146097 days, counted from 0000-03-01 so that the leap day
        falls at the end of each year. */
    CivilDate civilFromDays (int64_t days) noexcept
    {
        days += 719468; // days from 0000-03-01 to 1970-01-01
        const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
        const auto dayOfEra = (uint64_t)(days - era * 146097);
        const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const auto monthFromMarch = (5 * dayOfYear + 2) / 153;
        const auto day = (unsigned)(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
        const auto month = (unsigned)(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
        return {(int64_t)yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
    }

    int64_t floorDivide (int64_t value, int64_t divisor) noexcept
    {
        return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
    }
} // namespace

void appendIsoTime (SignalSafeText& text, int64_t utcMilliseconds, int offsetSeconds) noexcept
{
    const int64_t localMilliseconds = utcMilliseconds + (int64_t)offsetSeconds * 1000;
    const int64_t days = floorDivide (localMilliseconds, 86400000);
    const auto millisecondOfDay = (uint64_t)(localMilliseconds - days * 86400000);
    const auto date = civilFromDays (days);

    if (date.year < 0)
        text.appendChar ('-');

    text.appendUnsigned ((uint64_t)(date.year < 0 ? -date.year : date.year), 4)
        .appendChar ('-')
        .appendUnsigned (date.month, 2)
        .appendChar ('-')
        .appendUnsigned (date.day, 2)
        .appendChar ('T')
        .appendUnsigned (millisecondOfDay / 3600000, 2)
        .appendChar (':')
        .appendUnsigned (millisecondOfDay / 60000 % 60, 2)
        .appendChar (':')
        .appendUnsigned (millisecondOfDay / 1000 % 60, 2)
        .appendChar ('.')
        .appendUnsigned (millisecondOfDay % 1000, 3);

    if (offsetSeconds == 0)
    {
        text.appendChar ('Z');
        return;
    }

    const auto offsetMinutes = (uint64_t)(offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    text.appendChar (offsetSeconds < 0 ? '-' : '+')
        .appendUnsigned (offsetMinutes / 60, 2)
        .appendChar (':')
        .appendUnsigned (offsetMinutes % 60, 2);
}
} // namespace crash
