// Readers for the numbers, words, sizes and times in text that comes from
// outside: the host's attributes, the camera's replies and lists, the header
// lines of the camera's streams, and our own tables.
// Each reads [from, to) only, never past to and without relying on a NUL, and
// a number saturates at its range instead of overflowing. Where the texts
// differ in how they write a number, the difference is a named rule here, so
// that every reader of one kind of text keeps to the same one.
#ifndef TAVPI_CORE_TEXTREADERS_H
#define TAVPI_CORE_TEXTREADERS_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/HexDigit.h"

// The sets of blanks, each holding the one before it.
enum class Blanks : unsigned char {
    none,       // nothing is read over
    space,      // the space alone, as between the words of a status line
    spaceTab,   // and tab: the blanks inside a line
    lineBreaks, // and CR and LF: what ends a word of a reply or an attribute
    cSpace,     // and vertical tab and form feed, as the C library counts them
};

// The smallest set that holds each character: 1 for space, 2 for tab, 3 for
// CR and LF, 4 for vertical tab and form feed, 0 for a character in none. One
// look-up answers for every set, so a reader's loop stays a load and a
// compare whichever set it is given.
struct BlankLevels {
    unsigned char level[256];
};
constexpr BlankLevels makeBlankLevels()
{
    BlankLevels levels {};
    levels.level[static_cast<unsigned char>(' ')] = 1;
    levels.level[static_cast<unsigned char>('\t')] = 2;
    levels.level[static_cast<unsigned char>('\r')] = levels.level[static_cast<unsigned char>('\n')] = 3;
    levels.level[static_cast<unsigned char>('\v')] = levels.level[static_cast<unsigned char>('\f')] = 4;
    return levels;
}
inline constexpr BlankLevels blankLevels = makeBlankLevels();

// A level of 0 wraps round to the largest value and so is in no set.
constexpr bool isBlank(char c, Blanks set)
{
    return static_cast<unsigned>(blankLevels.level[static_cast<unsigned char>(c)]) - 1u < static_cast<unsigned>(set);
}

// The first character of [from, to) that is not in the set, or to.
inline const char* skipBlanks(const char* from, const char* to, Blanks set)
{
    while (from < to && isBlank(*from, set))
        ++from;
    return from;
}

// How a decimal number is written before its digits.
struct DecimalRule {
    Blanks blanks; // read over first
    bool sign;     // then an optional "+" or "-"
};
// Host attributes: blanks around a word, a sign.
constexpr DecimalRule hostNumber {Blanks::lineBreaks, true};
// Camera replies and host values bound for a camera, read the way atoi does.
constexpr DecimalRule atoiNumber {Blanks::cSpace, true};
// The items of a camera's ";" lists.
constexpr DecimalRule listNumber {Blanks::spaceTab, true};
// Digits and nothing before them.
constexpr DecimalRule bareDigits {Blanks::none, false};

// A decimal integer at the start of [from, to), written by rule and
// saturated at the int range. Answers the end of its digits, or null when
// there is no digit; value is written only when there is one. Inline, as
// every value of a reply is read with it.
inline const char* readDecimal(const char* from, const char* to, DecimalRule rule, int& value)
{
    const char* p = skipBlanks(from, to, rule.blanks);
    bool negative = false;
    if (rule.sign && p < to && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    const char* digits = p;
    // The magnitude stops growing past the int range, so that no run of
    // digits can overflow it.
    const long long cap = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; p < to && *p >= '0' && *p <= '9'; ++p) {
        if (magnitude <= cap)
            magnitude = magnitude * 10 + (*p - '0');
    }
    if (p == digits)
        return nullptr;
    if (negative)
        value = magnitude >= cap ? INT_MIN : static_cast<int>(-magnitude);
    else
        value = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
    return p;
}

// A decimal integer written by rule as above, 64 bits wide and saturated at
// -limit and +limit (a limit below 0 counts as 0), for the fields whose range
// is the field's own rather than int's. Inline for the same reason: the
// stream parsers read their part headers with it.
inline const char* readDecimal(const char* from, const char* to, DecimalRule rule, int64_t limit, int64_t& value)
{
    const char* p = skipBlanks(from, to, rule.blanks);
    bool negative = false;
    if (rule.sign && p < to && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    const char* digits = p;
    // Nine digits always fit 32 bits, which a 32-bit build adds up faster
    // than 64; the time stamps it reads have thirteen.
    uint32_t head = 0;
    for (const char* headEnd = to - p > 9 ? p + 9 : to; p < headEnd && *p >= '0' && *p <= '9'; ++p)
        head = head * 10 + static_cast<uint32_t>(*p - '0');
    // Once a digit takes the magnitude past the limit it is parked just
    // above and the rest of the digits are only read over, so that no run of
    // digits can overflow it whatever the limit.
    const uint64_t cap = limit > 0 ? static_cast<uint64_t>(limit) : 0;
    const uint64_t tenth = cap / 10;
    uint64_t magnitude = head;
    for (; p < to && *p >= '0' && *p <= '9'; ++p) {
        if (magnitude > tenth) {
            magnitude = cap + 1;
            while (p < to && *p >= '0' && *p <= '9')
                ++p;
            break;
        }
        magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (p == digits)
        return nullptr;
    const int64_t bounded = static_cast<int64_t>(magnitude > cap ? cap : magnitude);
    value = negative ? -bounded : bounded;
    return p;
}

// A decimal integer that is the whole text: the number, then only blanks of
// the rule's set.
bool readWholeDecimal(const char* from, const char* to, DecimalRule rule, int& value);

// What a hexadecimal reader keeps of more digits than 32 bits hold.
enum class HexOverflow : unsigned char {
    saturate,    // 0xFFFFFFFF
    keepLowBits, // the last eight digits, for fields that are read modulo a power of 16
};
// Hexadecimal digits (no "0x") after the blanks of the set at the start of
// [from, to). Answers the end of the digits, or null when there is none;
// value is written only when there is one. Inline, as the status word of
// every part of a profile stream is read with it.
inline const char* readHex(const char* from, const char* to, Blanks blanks, HexOverflow overflow, uint32_t& value)
{
    const char* p = skipBlanks(from, to, blanks);
    const char* digits = p;
    uint64_t number = 0;
    for (int d; p < to && (d = hexDigitValue(*p)) >= 0; ++p) {
        if (overflow == HexOverflow::keepLowBits)
            number = ((number << 4) | static_cast<uint64_t>(d)) & 0xFFFFFFFFull;
        else if (number <= 0xFFFFFFFFull)
            number = (number << 4) | static_cast<uint64_t>(d);
    }
    if (p == digits)
        return nullptr;
    value = number > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(number);
    return p;
}

// Past a "0x" or "0X" that a hexadecimal digit follows, for the texts that
// may write one before the digits; from itself when there is none, so that a
// lone "0x" still reads as the number 0.
inline const char* skipHexPrefix(const char* from, const char* to)
{
    if (to - from > 2 && from[0] == '0' && (from[1] == 'x' || from[1] == 'X') && hexDigitValue(from[2]) >= 0)
        return from + 2;
    return from;
}

// The first run of characters outside the set after its blanks, at most
// maxLength of them; empty when there is none. The view points into the text.
inline std::string_view readWordAt(const char* from, const char* to, Blanks blanks, size_t maxLength = SIZE_MAX)
{
    const char* start = skipBlanks(from, to, blanks);
    const char* stop = static_cast<size_t>(to - start) > maxLength ? start + maxLength : to;
    const char* end = start;
    while (end < stop && !isBlank(*end, blanks))
        ++end;
    return std::string_view(start, static_cast<size_t>(end - start));
}

// A size written "WIDTHxHEIGHT": a number by rule, any one character, a
// number by rule. Answers how many numbers were read in order: 0, 1 (the
// width alone) or 2; each is written as it is read.
int readSize(const char* from, const char* to, DecimalRule rule, int& width, int& height);

// A calendar date and time taken as UTC: the year in up to four digits, the
// month and the day in up to two, one character of any kind between them;
// blanks as the C library counts them (at least one); the hour, the minute
// and the second likewise. Blanks before it are read over. Answers the end
// of the second's digits, or null when the text is no valid time of the
// years 1 to 9999 (a leap second, :60, is one); seconds, counted from 1970,
// is written only then.
const char* readCalendarTime(const char* from, const char* to, int64_t& seconds);

// Seconds from 1970 of a UTC date and time of the proleptic Gregorian
// calendar; the fields must be valid.
int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second);

// The plug-in's millisecond times (hold releases, stream stamps) count from
// the start of year 1, UTC, and end before the start of year 10000.
constexpr int64_t MillisecondsBefore1970 = 62135596800000LL;
constexpr int64_t MillisecondsOfYears1To9999 = 315537897600000LL;

#endif
