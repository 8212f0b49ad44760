/*
 * Builds whole-number, size and calendar readers on the inline readers of the header. A failed
 * read shows in the result, and only readSize may have written an output by then. readCalendarTime
 * moves one pointer through six fields, checks their ranges and hands them to utcSeconds, which
 * does no checking of its own.
 */
#include "core/TextReaders.h"

namespace {

// Decimal digits at [at, to), at most maxDigits of them, moving at past
// them; false when there is none.
bool readCalendarField(const char*& at, const char* to, int maxDigits, int& value)
{
    int digits = 0;
    int v = 0;
    for (; at < to && digits < maxDigits && *at >= '0' && *at <= '9'; ++at, ++digits)
        v = v * 10 + (*at - '0');
    if (digits == 0)
        return false;
    value = v;
    return true;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, as it indexes the table without a check.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

} // namespace

bool readWholeDecimal(const char* from, const char* to, DecimalRule rule, int& value)
{
    int number = 0;
    const char* end = readDecimal(from, to, rule, number);
    if (!end || skipBlanks(end, to, rule.blanks) != to)
        return false;
    value = number;
    return true;
}

int readSize(const char* from, const char* to, DecimalRule rule, int& width, int& height)
{
    const char* p = readDecimal(from, to, rule, width);
    if (!p)
        return 0;
    // The width ends the text here, so there is no separator to step over and p + 1 would lie past
    // to.
    if (p == to)
        return 1;
    return readDecimal(p + 1, to, rule, height) ? 2 : 1;
}

int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // Days from 1970-01-01 counted in 400-year eras starting in March, so
    // that the leap day ends each year.
    int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    // Division truncates towards zero, so the 399 makes years below 0 round down: y = -1 gives era
    // -1 and year 399 of it.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yearOfEra = y - era * 400;
    int64_t m = month;
    // March counts as month 0, so 1 March is day 0 and 1 January is (153 * 10 + 2) / 5 = 306.
    int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

const char* readCalendarTime(const char* from, const char* to, int64_t& seconds)
{
    const char* at = skipBlanks(from, to, Blanks::cSpace);
    // Year, month, day, hour, minute, second.
    int field[6];
    for (int i = 0; i < 6; ++i) {
        if (!readCalendarField(at, to, i == 0 ? 4 : 2, field[i]))
            return nullptr;
        // No separator follows the second, so at stays on the end of its digits.
        if (i == 5)
            break;
        if (i == 2) {
            if (at >= to || !isBlank(*at, Blanks::cSpace))
                return nullptr;
            at = skipBlanks(at, to, Blanks::cSpace);
        } else {
            if (at >= to)
                return nullptr;
            ++at;
        }
    }
    const int year = field[0], month = field[1], day = field[2];
    const int hour = field[3], minute = field[4], second = field[5];
    // The month is tested before daysInMonth uses it as an index.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 60)
        return nullptr;
    seconds = utcSeconds(year, month, day, hour, minute, second);
    return at;
}
