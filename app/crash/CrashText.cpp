#include "app/crash/CrashText.h"

#include <ctime>

namespace tenvar::CrashText
{
namespace
{
/** Appends value with at least minDigits digits (zeros in front). */
size_t appendPadded (char* destination, size_t capacity, size_t length, uint64_t value, int minDigits) noexcept
{
    char digits[24];
    int count = 0;
    do
    {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < minDigits)
        digits[count++] = '0';

    if (length == 0 && capacity > 0)
        destination[0] = 0;
    if (length + (size_t)count + 1 > capacity)
        return 0;
    for (int i = count; --i >= 0;)
        destination[length++] = digits[i];
    destination[length] = 0;
    return length;
}

/** The proleptic Gregorian date of a day counted from 1970-01-01 (H. Hinnant's civil_from_days,
    valid for every day a 64-bit millisecond clock can name). */
void civilFromDays (int64_t days, int64_t& year, int& month, int& day) noexcept
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = (uint32_t)(days - era * 146097);
    const uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const uint32_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = (int)(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = (int)(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = (int64_t)yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

/** A text that did not fit is left empty rather than cut off. */
size_t finish (char* destination, size_t capacity, size_t length) noexcept
{
    if (length == 0 && capacity > 0)
        destination[0] = 0;
    return length;
}

int64_t floorDivide (int64_t value, int64_t divisor) noexcept
{
    const auto quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}
} // namespace

uint32_t getMillisecondCounter() noexcept
{
    timespec now{};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (uint32_t)((uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000);
}

int64_t getUnixMillis() noexcept
{
    timespec now{};
    clock_gettime (CLOCK_REALTIME, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int32_t getCurrentUtcOffsetSeconds()
{
    const auto now = time (nullptr);
    tm local{};
    if (localtime_r (&now, &local) == nullptr)
        return 0;
    return (int32_t)local.tm_gmtoff;
}

size_t append (char* destination, size_t capacity, size_t length, const char* text) noexcept
{
    if (length == 0 && capacity > 0)
        destination[0] = 0;
    for (; *text != 0; ++text)
    {
        if (length + 2 > capacity)
            return 0;
        destination[length++] = *text;
    }
    if (length + 1 > capacity)
        return 0;
    destination[length] = 0;
    return length;
}

size_t appendDecimal (char* destination, size_t capacity, size_t length, uint64_t value) noexcept
{
    return appendPadded (destination, capacity, length, value, 1);
}

size_t writeUptime (uint32_t startMillis, uint32_t nowMillis, char* destination, size_t capacity) noexcept
{
    const uint32_t elapsedMillis = nowMillis - startMillis;
    auto length = appendDecimal (destination, capacity, 0, elapsedMillis / 1000);
    if (length != 0)
        length = append (destination, capacity, length, " sec");
    return finish (destination, capacity, length);
}

size_t writeLocalTime (int64_t unixMillis, int32_t utcOffsetSeconds, char* destination, size_t capacity) noexcept
{
    constexpr int64_t millisPerDay = 86400000;
    const int64_t localMillis = unixMillis + (int64_t)utcOffsetSeconds * 1000;
    const int64_t days = floorDivide (localMillis, millisPerDay);
    const int64_t millisOfDay = localMillis - days * millisPerDay;

    int64_t year = 0;
    int month = 0, day = 0;
    civilFromDays (days, year, month, day);
    if (year < 0 || year > 9999)
        return finish (destination, capacity, 0);

    const auto hours = (uint64_t)(millisOfDay / 3600000);
    const auto minutes = (uint64_t)(millisOfDay / 60000 % 60);
    const auto seconds = (uint64_t)(millisOfDay / 1000 % 60);
    const auto millis = (uint64_t)(millisOfDay % 1000);

    size_t length = appendPadded (destination, capacity, 0, (uint64_t)year, 4);
    const struct
    {
        const char* divider;
        uint64_t value;
        int digits;
    } fields[] = {{"-", (uint64_t)month, 2}, {"-", (uint64_t)day, 2}, {"T", hours, 2},
                  {":", minutes, 2},         {":", seconds, 2},       {".", millis, 3}};
    for (const auto& field : fields)
    {
        if (length != 0)
            length = append (destination, capacity, length, field.divider);
        if (length != 0)
            length = appendPadded (destination, capacity, length, field.value, field.digits);
    }
    if (length == 0)
        return finish (destination, capacity, 0);

    if (utcOffsetSeconds == 0)
        return finish (destination, capacity, append (destination, capacity, length, "Z"));

    const auto offsetMinutes = (uint64_t)((utcOffsetSeconds < 0 ? -(int64_t)utcOffsetSeconds : utcOffsetSeconds) / 60);
    length = append (destination, capacity, length, utcOffsetSeconds < 0 ? "-" : "+");
    if (length != 0)
        length = appendPadded (destination, capacity, length, offsetMinutes / 60, 2);
    if (length != 0)
        length = append (destination, capacity, length, ":");
    if (length != 0)
        length = appendPadded (destination, capacity, length, offsetMinutes % 60, 2);
    return finish (destination, capacity, length);
}
} // namespace tenvar::CrashText
