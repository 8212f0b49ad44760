#include "media/StreamScan.h"

#include <cstring>

#include "core/HexDigit.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Unsigned decimal digits at data[at, to), at most maxDigits of them; false
// when there is none.
bool readField(const char* data, uint32_t& at, uint32_t to, int maxDigits, int& value)
{
    int digits = 0;
    int v = 0;
    while (at < to && digits < maxDigits && data[at] >= '0' && data[at] <= '9') {
        v = v * 10 + (data[at] - '0');
        ++at;
        ++digits;
    }
    if (digits == 0)
        return false;
    value = v;
    return true;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

} // namespace

uint32_t findBytes(const char* data, uint32_t from, uint32_t to, std::string_view pattern)
{
    if (!data || from >= to || pattern.empty() || to - from < pattern.size())
        return NotFound;
    const void* hit = memmem(data + from, to - from, pattern.data(), pattern.size());
    if (!hit)
        return NotFound;
    return static_cast<uint32_t>(static_cast<const char*>(hit) - data);
}

bool readDecimal(const char* data, uint32_t from, uint32_t to, int64_t limit, int64_t& value)
{
    uint32_t at = from;
    while (at < to && isBlank(data[at]))
        ++at;
    bool negative = false;
    if (at < to && (data[at] == '+' || data[at] == '-')) {
        negative = data[at] == '-';
        ++at;
    }
    int64_t v = 0;
    bool digits = false;
    while (at < to && data[at] >= '0' && data[at] <= '9') {
        digits = true;
        if (v <= limit)
            v = v * 10 + (data[at] - '0');
        ++at;
    }
    if (!digits)
        return false;
    if (v > limit)
        v = limit;
    value = negative ? -v : v;
    return true;
}

bool readHex(const char* data, uint32_t from, uint32_t to, uint32_t& value)
{
    uint32_t at = from;
    while (at < to && isBlank(data[at]))
        ++at;
    if (at + 2 < to && data[at] == '0' && (data[at + 1] == 'x' || data[at + 1] == 'X') &&
        hexDigitValue(data[at + 2]) >= 0)
        at += 2;
    uint64_t v = 0;
    bool digits = false;
    int d;
    while (at < to && (d = hexDigitValue(data[at])) >= 0) {
        digits = true;
        if (v <= 0xFFFFFFFFull)
            v = v * 16 + static_cast<uint64_t>(d);
        ++at;
    }
    if (!digits)
        return false;
    value = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    return true;
}

std::string_view readToken(const char* data, uint32_t from, uint32_t to)
{
    uint32_t at = from;
    while (at < to && isBlank(data[at]))
        ++at;
    uint32_t start = at;
    while (at < to && !isBlank(data[at]) && data[at] != '\0')
        ++at;
    return std::string_view(data + start, at - start);
}

int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // Days from 1970-01-01 of a proleptic Gregorian date, counted in 400-year
    // eras starting in March so that the leap day ends each year.
    int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yearOfEra = y - era * 400;
    int64_t m = month;
    int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

bool readCalendarTime(const char* data, uint32_t from, uint32_t to, int64_t& seconds)
{
    uint32_t at = from;
    while (at < to && isBlank(data[at]))
        ++at;
    int field[6];
    for (int i = 0; i < 6; ++i) {
        if (!readField(data, at, to, i == 0 ? 4 : 2, field[i]))
            return false;
        if (i == 5)
            break;
        if (i == 2) {
            if (at >= to || !isBlank(data[at]))
                return false;
            while (at < to && isBlank(data[at]))
                ++at;
        } else {
            if (at >= to)
                return false;
            ++at;
        }
    }
    const int year = field[0], month = field[1], day = field[2];
    const int hour = field[3], minute = field[4], second = field[5];
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 60)
        return false;
    seconds = utcSeconds(year, month, day, hour, minute, second);
    return true;
}

bool readTimestamp(const char* data, uint32_t from, uint32_t to, int64_t& milliseconds)
{
    int64_t value = 0;
    if (!readDecimal(data, from, to, TimestampLimit, value))
        return false;
    if (value < 0 || value >= TimestampLimit)
        return false;
    milliseconds = value;
    return true;
}
