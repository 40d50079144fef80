#pragma once

#include <cstddef>
#include <cstdint>

/** Text building and /proc reading for the crash handler. Everything here is
    async-signal-safe: no allocation, no lock, no locale, no stdio; files are read with
    open and read only. */
namespace crash
{
/** A text kept in a caller's fixed buffer. Text that does not fit is cut off (and
    overflowed() says so); the buffer always holds a terminated text. Thread: the
    owner's; signal-safe. */
class SignalSafeText
{
public:
    /** @param storage   the buffer, which must outlive the object
        @param capacity  its size in bytes, at least 1 */
    SignalSafeText (char* storage, size_t capacity) noexcept;

    SignalSafeText& append (const char* text) noexcept;
    SignalSafeText& append (const char* text, size_t numBytes) noexcept;
    SignalSafeText& appendChar (char c) noexcept;

    /** Decimal digits, left-padded with zeros to minDigits. */
    SignalSafeText& appendUnsigned (uint64_t value, int minDigits = 1) noexcept;

    /** "0x" and lower-case hexadecimal digits, left-padded with zeros to minDigits. */
    SignalSafeText& appendHex (uint64_t value, int minDigits = 1) noexcept;

    /** A count of hundredths as a number with two decimals: 1234 gives "12.34". */
    SignalSafeText& appendHundredths (uint64_t hundredths) noexcept;

    /** Empties the text (the buffer stays). */
    void clear() noexcept;

    const char* get() const noexcept { return storage; }
    size_t length() const noexcept { return used; }
    bool overflowed() const noexcept { return cutOff; }

private:
    char* storage;
    size_t capacity;
    size_t used = 0;
    bool cutOff = false;
};

/** Length of a terminated text (strlen is not on the list of signal-safe calls). */
size_t textLength (const char* text) noexcept;

/** Reads a whole (small) file into the buffer and terminates it.
    @returns the number of bytes read; 0 when the file cannot be opened or is empty.
    Text beyond capacity - 1 bytes is left unread. */
size_t readSmallFile (const char* path, char* buffer, size_t capacity) noexcept;

/** Finds the line "<key>:<spaces><number>..." in a /proc text such as /proc/meminfo.
    @returns true and the number when the line is there and starts with a digit. */
bool findProcField (const char* text, const char* key, uint64_t& value) noexcept;

/** Processor time of all processors from the first line of /proc/stat, in clock ticks. */
struct ProcessorTicks
{
    uint64_t total = 0; ///< every field of the "cpu" line except the guest times
    uint64_t idle = 0;  ///< idle and iowait
};

/** Reads the "cpu" line of a /proc/stat text. @returns false when it is missing. */
bool parseProcessorTicks (const char* statText, ProcessorTicks& ticks) noexcept;

/** part / whole * 100 in hundredths, rounded to nearest; 0 when whole is 0. The result
    is exact for part and whole below 2^50. */
uint64_t percentInHundredths (uint64_t part, uint64_t whole) noexcept;

/** Writes an ISO 8601 local time with milliseconds and offset:
    "2025-01-31T14:05:09.123+01:00", or "...Z" for offset 0.
    @param utcMilliseconds  milliseconds since 1970-01-01 UTC (may be negative)
    @param offsetSeconds    local time minus UTC, in seconds */
void appendIsoTime (SignalSafeText& text, int64_t utcMilliseconds, int offsetSeconds) noexcept;
} // namespace crash
