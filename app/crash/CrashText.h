#pragma once

#include <cstddef>
#include <cstdint>

namespace tenvar::CrashText
{
/** The texts and clocks of the crash path: arithmetic and system calls only, no allocation, no
    lock, no locale, so that they are safe on a thread that runs while another one has crashed
    (and in a signal handler). Every writer stores a terminating zero and returns the number of
    characters before it, or 0 (with an empty text, if capacity allows) when the text does not fit. */

/** Async-signal-safe. The monotonic clock in milliseconds, wrapping at 32 bits: the clock that
    juce::Time::getMillisecondCounter() reads on Linux, so the two can be mixed. */
uint32_t getMillisecondCounter() noexcept;

/** Async-signal-safe. Milliseconds since 1970-01-01 00:00:00 UTC. */
int64_t getUnixMillis() noexcept;

/** Not for the crash path (it reads the time-zone database): the local zone's current offset from
    UTC in seconds, east positive. */
int32_t getCurrentUtcOffsetSeconds();

/** The process's uptime between two readings of the wrapping 32-bit millisecond counter (the
    difference is taken as unsigned 32-bit numbers), in whole seconds rounded down, followed by
    " sec": 59999 ms give "59 sec". */
size_t writeUptime (uint32_t startMillis, uint32_t nowMillis, char* destination, size_t capacity) noexcept;

/** A moment as local time in ISO 8601 form with dividers and milliseconds,
    "YYYY-MM-DDTHH:MM:SS.mmm", followed by "Z" when the offset is zero, otherwise by the offset's
    sign, two digits of hours, ":" and two digits of minutes ("+01:00", "-05:30"). */
size_t writeLocalTime (int64_t unixMillis, int32_t utcOffsetSeconds, char* destination, size_t capacity) noexcept;

/** Appends text (without its zero) to destination[length..], keeping a terminating zero. Returns the
    new length, or 0 when it does not fit. */
size_t append (char* destination, size_t capacity, size_t length, const char* text) noexcept;

/** Appends the decimal form of value; as append(). */
size_t appendDecimal (char* destination, size_t capacity, size_t length, uint64_t value) noexcept;
} // namespace tenvar::CrashText
