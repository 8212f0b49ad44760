/*
 * Runs tables of short texts through functions that read blanks, numbers, words, sizes and times
 * from a range given by two pointers. The number and time readers return the place just past what
 * they took, or null when they found nothing, and then leave the output as it was; the tests fill
 * it with a marker beforehand to see that. A rule or blank set chooses what may stand before the
 * digits. Several cases end the range inside a longer text, because the end pointer alone must
 * stop the reading.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <string>

#include "core/TextReaders.h"

namespace {

// One past the last character; the string's closing NUL lies outside the range.
const char* end(const std::string& text) { return text.data() + text.size(); }

TEST(TextReaders, EachBlankSetHoldsTheOneBeforeIt)
{
    struct Case {
        char c;
        bool space, spaceTab, lineBreaks, cSpace;
    };
    // Once a column is true, the ones to its right are too, since each set adds to the one before.
    // NUL and the byte 0xA0, a no-break space in Latin-1, belong to none.
    const Case cases[] = {
        {' ', true, true, true, true},      {'\t', false, true, true, true},   {'\r', false, false, true, true},
        {'\n', false, false, true, true},   {'\v', false, false, false, true}, {'\f', false, false, false, true},
        {'\0', false, false, false, false}, {'x', false, false, false, false}, {'\xA0', false, false, false, false},
    };
    for (const Case& c : cases) {
        // Going through unsigned char prints 0xA0 as 160 even where char is signed.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
        EXPECT_FALSE(isBlank(c.c, Blanks::none));
        EXPECT_EQ(isBlank(c.c, Blanks::space), c.space);
        EXPECT_EQ(isBlank(c.c, Blanks::spaceTab), c.spaceTab);
        EXPECT_EQ(isBlank(c.c, Blanks::lineBreaks), c.lineBreaks);
        EXPECT_EQ(isBlank(c.c, Blanks::cSpace), c.cSpace);
    }
    // The blanks stand in the order in which the sets take them in, so each wider set stops later:
    // after 1, 2, 4 and 6 characters.
    const std::string text = " \t\r\n\v\fx";
    EXPECT_EQ(skipBlanks(text.data(), end(text), Blanks::space) - text.data(), 1);
    EXPECT_EQ(skipBlanks(text.data(), end(text), Blanks::spaceTab) - text.data(), 2);
    EXPECT_EQ(skipBlanks(text.data(), end(text), Blanks::lineBreaks) - text.data(), 4);
    EXPECT_EQ(skipBlanks(text.data(), end(text), Blanks::cSpace) - text.data(), 6);
    // The range ends the search, not a NUL.
    EXPECT_EQ(skipBlanks(text.data(), text.data() + 1, Blanks::cSpace), text.data() + 1);
}

TEST(TextReaders, DecimalReadsByItsRuleAndSaturatesAtTheIntRange)
{
    struct Case {
        const char* text;
        DecimalRule rule;
        bool found;
        int value;
        size_t consumed;
    };
    // bareDigits takes neither blank nor sign. The other rules take a sign and differ in the
    // blanks before it: listNumber stops at a line break, hostNumber accepts that but not a
    // vertical tab, atoiNumber accepts both. The count includes blanks and sign, so " -42"
    // consumes 4. A sign needs a digit right after it.
    const Case cases[] = {
        {"42", bareDigits, true, 42, 2},
        {"42abc", bareDigits, true, 42, 2},
        {"+42", bareDigits, false, 0, 0},
        {" 42", bareDigits, false, 0, 0},
        {" -42", listNumber, true, -42, 4},
        {"\t+7;", listNumber, true, 7, 3},
        {"\n7", listNumber, false, 0, 0},
        {"\r\n-7", hostNumber, true, -7, 4},
        {"\v7", hostNumber, false, 0, 0},
        {"\v\f 7", atoiNumber, true, 7, 4},
        {"-", atoiNumber, false, 0, 0},
        {"- 5", atoiNumber, false, 0, 0},
        {"", atoiNumber, false, 0, 0},
        {"2147483647", atoiNumber, true, INT_MAX, 10},
        {"2147483648", atoiNumber, true, INT_MAX, 10},
        {"-2147483648", atoiNumber, true, INT_MIN, 11},
        {"-2147483649", atoiNumber, true, INT_MIN, 11},
        {"99999999999999999999999", atoiNumber, true, INT_MAX, 23},
        {"-99999999999999999999999", atoiNumber, true, INT_MIN, 24},
        {"0000000000000000000000012", atoiNumber, true, 12, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        // No case expects -1234, so finding it afterwards proves that a failed read wrote nothing.
        int value = -1234;
        // A number too large for int is still consumed to its last digit: 23 nines give INT_MAX
        // and a stop at 23, so the caller goes on behind the number and not in its middle.
        const char* stop = readDecimal(text.data(), end(text), c.rule, value);
        EXPECT_EQ(stop != nullptr, c.found);
        EXPECT_EQ(value, c.found ? c.value : -1234);
        if (stop) {
            EXPECT_EQ(static_cast<size_t>(stop - text.data()), c.consumed);
        }
    }
    // Digits past the range are not read.
    const std::string digits = "12345";
    int value = 0;
    EXPECT_EQ(readDecimal(digits.data(), digits.data() + 2, bareDigits, value), digits.data() + 2);
    EXPECT_EQ(value, 12);
}

TEST(TextReaders, WideDecimalSaturatesAtItsLimitWhateverTheLimit)
{
    struct Case {
        const char* text;
        // The bound holds on both sides of zero: with 1000, "-1001" becomes -1000. With INT32_MAX
        // the lowest result is therefore -2147483647, one above the INT_MIN that the int reader
        // reaches.
        int64_t limit;
        bool found;
        int64_t value;
        size_t consumed;
    };
    // The lengths matter as much as the values. 18446744073709551617 is 2^64 + 1 and would come
    // out as 1 if the sum wrapped, and 31 characters of mostly leading zeros must still give 12. A
    // limit of zero or below leaves only 0 as a result, yet the digits are consumed and the number
    // counts as found.
    const Case cases[] = {
        {"  42\r\n", 1000, true, 42, 4},
        {"-7x", 1000, true, -7, 2},
        {"+3", 1000, true, 3, 2},
        {"12abc", 1000, true, 12, 2},
        {"", 1000, false, 0, 0},
        {" \t\r\n\v\f", 1000, false, 0, 0},
        {"-", 1000, false, 0, 0},
        {"+ 1", 1000, false, 0, 0},
        {"1000", 1000, true, 1000, 4},
        {"123456789", INT64_MAX, true, 123456789, 9},
        {"1234567890123", INT64_MAX, true, 1234567890123LL, 13},
        {"-1234567890123", INT64_MAX, true, -1234567890123LL, 14},
        {"999999999", 1000, true, 1000, 9},
        {"9999999999", 5000000000LL, true, 5000000000LL, 10},
        {"4999999999", 5000000000LL, true, 4999999999LL, 10},
        {"1001", 1000, true, 1000, 4},
        {"-1001", 1000, true, -1000, 5},
        {"99999999999999999999999", 1000, true, 1000, 23},
        {"2147483648", INT32_MAX, true, INT32_MAX, 10},
        {"-2147483648", INT32_MAX, true, -INT32_MAX, 11},
        {"315537897600000", 315537897600000LL, true, 315537897600000LL, 15},
        {"9223372036854775807", INT64_MAX, true, INT64_MAX, 19},
        {"9223372036854775808", INT64_MAX, true, INT64_MAX, 19},
        {"-999999999999999999999999999999", INT64_MAX, true, -INT64_MAX, 31},
        {"18446744073709551617", INT64_MAX, true, INT64_MAX, 20},
        {"5", 0, true, 0, 1},
        {"-5", -3, true, 0, 2},
        {"0000000000000000000000000000012", 100, true, 12, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        int64_t value = -1234;
        // This overload takes the limit as an argument and writes 64 bits; blanks and sign still
        // follow the rule.
        const char* stop = readDecimal(text.data(), end(text), atoiNumber, c.limit, value);
        EXPECT_EQ(stop != nullptr, c.found);
        EXPECT_EQ(value, c.found ? c.value : -1234);
        if (stop) {
            EXPECT_EQ(static_cast<size_t>(stop - text.data()), c.consumed);
        }
    }
    // The digits end at the range's end: nothing after it is looked at.
    const char digits[4] = {'1', '2', '3', '4'};
    int64_t value = 0;
    // The array has no NUL behind its four digits, so one step too far would leave it.
    EXPECT_EQ(readDecimal(digits, digits + 4, bareDigits, 100000, value), digits + 4);
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(readDecimal(digits, digits + 2, bareDigits, 100000, value), digits + 2);
    EXPECT_EQ(value, 12);
    const char stamp[12] = {'1', '3', '0', '0', '0', '0', '0', '0', '0', '0', '1', '2'};
    // The twelve digits make 130000000012, more than 32 bits hold; cut to ten they make
    // 1300000000. The same bytes give both, so only the end pointer decides.
    EXPECT_EQ(readDecimal(stamp, stamp + 12, bareDigits, INT64_MAX, value), stamp + 12);
    EXPECT_EQ(value, 130000000012LL);
    EXPECT_EQ(readDecimal(stamp, stamp + 10, bareDigits, INT64_MAX, value), stamp + 10);
    EXPECT_EQ(value, 1300000000LL);
}

TEST(TextReaders, WholeDecimalAllowsOnlyBlanksOfItsSetAfterTheNumber)
{
    struct Case {
        const char* text;
        DecimalRule rule;
        bool read;
        int value;
    };
    // The blanks allowed behind the number are those the rule allows before it: "12\v" fails as
    // hostNumber and passes as atoiNumber, and bareDigits refuses even one space. Blanks alone are
    // no number.
    const Case cases[] = {
        {" 12 \r\n", hostNumber, true, 12}, {"-12", hostNumber, true, -12}, {"3abc", hostNumber, false, 0},
        {"12\v", hostNumber, false, 0},     {"12\v", atoiNumber, true, 12}, {"12 ", bareDigits, false, 0},
        {"", hostNumber, false, 0},         {"  ", hostNumber, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        int value = -1234;
        // Unlike readDecimal this answers yes or no, and leftover text such as the "abc" of "3abc"
        // makes it no, with the value untouched.
        EXPECT_EQ(readWholeDecimal(text.data(), end(text), c.rule, value), c.read);
        EXPECT_EQ(value, c.read ? c.value : -1234);
    }
    // A NUL inside the range is no blank.
    const std::string withNul("12\0", 3);
    int value = 0;
    EXPECT_FALSE(readWholeDecimal(withNul.data(), end(withNul), hostNumber, value));
}

TEST(TextReaders, HexadecimalSaturatesOrKeepsTheLowDigitsAsAsked)
{
    struct Case {
        const char* text;
        Blanks blanks;
        HexOverflow overflow;
        bool found;
        uint32_t value;
        size_t consumed;
    };
    // Both overflow modes consume all the digits. For "123456789abcdef0123" saturate gives
    // 0xFFFFFFFF, while keepLowBits keeps the last eight digits, 0xcdef0123; for "100000000" those
    // eight are zeros. A "0x" is not understood here: "0x10" reads as 0 and stops at the x, so a
    // caller that accepts the prefix skips it first.
    const Case cases[] = {
        {"0105", Blanks::none, HexOverflow::saturate, true, 0x105, 4},
        {"aBcDeF;", Blanks::none, HexOverflow::saturate, true, 0xABCDEF, 6},
        {" ff", Blanks::none, HexOverflow::saturate, false, 0, 0},
        {"\v ff", Blanks::cSpace, HexOverflow::saturate, true, 0xFF, 4},
        {"0x10", Blanks::none, HexOverflow::saturate, true, 0, 1},
        {"g1", Blanks::cSpace, HexOverflow::saturate, false, 0, 0},
        {"FFFFFFFF", Blanks::none, HexOverflow::saturate, true, 0xFFFFFFFFu, 8},
        {"100000000", Blanks::none, HexOverflow::saturate, true, 0xFFFFFFFFu, 9},
        {"123456789abcdef0123", Blanks::none, HexOverflow::saturate, true, 0xFFFFFFFFu, 19},
        {"100000000", Blanks::none, HexOverflow::keepLowBits, true, 0, 9},
        {"123456789abcdef0123", Blanks::none, HexOverflow::keepLowBits, true, 0xcdef0123u, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        // 7 is no case's result, so it serves as the mark of an untouched value.
        uint32_t value = 7;
        const char* stop = readHex(text.data(), end(text), c.blanks, c.overflow, value);
        EXPECT_EQ(stop != nullptr, c.found);
        EXPECT_EQ(value, c.found ? c.value : 7u);
        if (stop) {
            EXPECT_EQ(static_cast<size_t>(stop - text.data()), c.consumed);
        }
    }
}

TEST(TextReaders, HexPrefixIsSkippedOnlyBeforeADigit)
{
    struct Case {
        const char* text;
        size_t skipped;
    };
    // Without a hexadecimal digit after the x the start comes back unchanged, so "0xg" still reads
    // as the number 0 afterwards. Blanks are not skipped either: " 0x1" stays where it is.
    const Case cases[] = {
        {"0x1F", 2}, {"0XaB", 2}, {"0x", 0}, {"0xg", 0}, {"0x 1", 0},
        {"00x1", 0}, {"x1", 0},   {"1F", 0}, {"", 0},    {" 0x1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        EXPECT_EQ(static_cast<size_t>(skipHexPrefix(text.data(), end(text)) - text.data()), c.skipped);
    }
    // The digit must be inside the range.
    const char prefix[3] = {'0', 'x', '1'};
    // With the range cut after the x, the 1 behind it must not count, although it is there in
    // memory.
    EXPECT_EQ(skipHexPrefix(prefix, prefix + 2), prefix);
    EXPECT_EQ(skipHexPrefix(prefix, prefix + 3), prefix + 2);
}

TEST(TextReaders, WordIsTheFirstRunOutsideTheBlankSet)
{
    struct Case {
        const char* text;
        Blanks blanks;
        size_t maxLength;
        const char* word;
    };
    // A character outside the set belongs to the word, so a vertical tab stays in it under
    // lineBreaks and is skipped under cSpace. The length limit counts from the word's start, not
    // from the blanks: " abcdef" with 3 gives "abc". With Blanks::none the whole text is one word,
    // and a text of blanks alone gives an empty one.
    const Case cases[] = {
        {"  one two", Blanks::lineBreaks, SIZE_MAX, "one"},
        {"\r\none\r\n", Blanks::lineBreaks, SIZE_MAX, "one"},
        {"\vone", Blanks::lineBreaks, SIZE_MAX, "\vone"},
        {"\vone\ftwo", Blanks::cSpace, SIZE_MAX, "one"},
        {" \t ", Blanks::cSpace, SIZE_MAX, ""},
        {"", Blanks::cSpace, SIZE_MAX, ""},
        {" abcdef", Blanks::cSpace, 3, "abc"},
        {"one\ttwo", Blanks::none, SIZE_MAX, "one\ttwo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        EXPECT_EQ(readWordAt(text.data(), end(text), c.blanks, c.maxLength), c.word);
    }
}

TEST(TextReaders, SizeReadsWidthOneSeparatorAndHeightInOrder)
{
    struct Case {
        const char* text;
        DecimalRule rule;
        int numbers;
        int width, height;
    };
    // The result counts the numbers read, and a number that was not read keeps its -1. In
    // "640xx480" the second x stands where the height should begin, so only the width is read. The
    // rule holds for each number by itself: listNumber accepts " 640x 480" with a blank before
    // both, while bareDigits fails at the first and reads nothing.
    const Case cases[] = {
        {"640x480", bareDigits, 2, 640, 480},
        {"640*480abc", bareDigits, 2, 640, 480},
        {"640x", bareDigits, 1, 640, -1},
        {"640", bareDigits, 1, 640, -1},
        {"640xx480", bareDigits, 1, 640, -1},
        {"x480", bareDigits, 0, -1, -1},
        {"", bareDigits, 0, -1, -1},
        {" 640x 480", bareDigits, 0, -1, -1},
        {" 640x 480", listNumber, 2, 640, 480},
        {"-640x+480", listNumber, 2, -640, 480},
        {"99999999999x1", bareDigits, 2, INT_MAX, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        int width = -1, height = -1;
        EXPECT_EQ(readSize(text.data(), end(text), c.rule, width, height), c.numbers);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

// Ties the two constants to the calendar function: year 1 lies before 1970, so its time is
// negative and the first constant is its distance from zero. The second is the length of the whole
// span, whose end, the start of year 10000, is the first moment outside.
TEST(TextReaders, TheTimeRangeRunsFromYearOneToTheStartOfYear10000)
{
    const int64_t year1 = utcSeconds(1, 1, 1, 0, 0, 0) * 1000;
    EXPECT_EQ(-year1, MillisecondsBefore1970);
    EXPECT_EQ(utcSeconds(10000, 1, 1, 0, 0, 0) * 1000 - year1, MillisecondsOfYears1To9999);
}

// A second opinion from the C library. struct tm counts years from 1900 and months from 0, and
// timegm takes the fields as UTC, where mktime would apply the local time zone.
int64_t timegmOf(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(timegm(&t));
}

TEST(TextReaders, CalendarTimeIsReadAsUtcFromItsSixFields)
{
    struct Case {
        const char* text;
        int64_t seconds;
        size_t consumed;
    };
    // Fields may have one digit or two, and the date's separator may be a hyphen or a slash. The
    // second takes two digits at most, so "05:06:078" reads 07 and stops before the 8. A leap
    // second counts as the next midnight: 2016-12-31 23:59:60 gives 1483228800. Blanks behind the
    // time are not consumed: the 1970 case stops at 21, which is 1 + 10 + 2 + 8, before its line
    // break.
    const Case cases[] = {
        {"2011-03-04 05:06:07", 1299215167, 19},
        {" 1970/01/01  00:00:00\r\n", 0, 21},
        {"\v\f1970-01-01\t\r\n00:00:01", 1, 23},
        {"2011-3-4 5:6:7", 1299215167, 14},
        {"2011-03-04 05:06:07Z", 1299215167, 19},
        {"2011-03-04 05:06:078", 1299215167, 19},
        {"2000-02-29 23:59:59", 951868799, 19},
        {"2016-12-31 23:59:60", 1483228800, 19},
        // Past 2038: the conversion is 64-bit on every build.
        {"2100-01-01 00:00:00", 4102444800LL, 19},
        {"0001-01-01 00:00:00", -MillisecondsBefore1970 / 1000, 19},
        {"9999-12-31 23:59:59", (MillisecondsOfYears1To9999 - MillisecondsBefore1970) / 1000 - 1, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        int64_t seconds = -1234;
        const char* stop = readCalendarTime(text.data(), end(text), seconds);
        // Fatal, because the pointer is subtracted from below.
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(static_cast<size_t>(stop - text.data()), c.consumed);
    }
    // The library's own conversion agrees on days of every month of a leap
    // year and a common one.
    for (int year : {1999, 2024}) {
        // Each month has a 28th, so one day serves all; in 2024 the months after February also
        // show whether the leap day was counted.
        for (int month = 1; month <= 12; ++month) {
            const std::string text = std::to_string(year) + "-" + std::to_string(month) + "-28 13:14:15";
            int64_t seconds = 0;
            ASSERT_NE(readCalendarTime(text.data(), end(text), seconds), nullptr) << text;
            EXPECT_EQ(seconds, timegmOf(year, month, 28, 13, 14, 15)) << text;
        }
    }
    // The second's digits end at the range's end.
    const char time[19] = {'2', '0', '1', '1', '-', '0', '3', '-', '0', '4',
                           ' ', '0', '5', ':', '0', '6', ':', '0', '7'};
    int64_t seconds = 0;
    EXPECT_EQ(readCalendarTime(time, time + 19, seconds), time + 19);
    EXPECT_EQ(seconds, 1299215167);
    // Without the last character the second is the single digit 0, seven seconds earlier than
    // before.
    EXPECT_EQ(readCalendarTime(time, time + 18, seconds), time + 18);
    EXPECT_EQ(seconds, 1299215160);
}

TEST(TextReaders, CalendarTimeWithAFieldOutOfRangeOrMissingIsNone)
{
    // Each text breaks one thing: a missing field, a wrong separator, a sign, or a value just
    // outside its range. The date and the time need a blank between them, so "0405" fails. 1900 is
    // no leap year, being divisible by 100 but not by 400, and second 61 fails where 60 is
    // accepted above.
    for (const char* text : {"",
                             " \t\r\n",
                             "2011-03-04",
                             "2011-03-04 ",
                             "2011-03-04 05:06",
                             "2011-03-04 05:06:",
                             "2011-03-0405:06:07",
                             "2011-03-04x05:06:07",
                             "abcd-03-04 05:06:07",
                             "2011--03-04 05:06:07",
                             "+2011-03-04 05:06:07",
                             "0-01-01 00:00:00",
                             "10000-01-01 00:00:00",
                             "2011-00-04 05:06:07",
                             "2011-13-04 05:06:07",
                             "2011-03-00 05:06:07",
                             "2011-04-31 05:06:07",
                             "2011-02-29 00:00:00",
                             "1900-02-29 00:00:00",
                             "2011-03-04 24:00:00",
                             "2011-03-04 23:60:00",
                             "2011-03-04 23:59:61"}) {
        SCOPED_TRACE(text);
        const std::string copy = text;
        int64_t seconds = -1234;
        // A failure late in the text, such as second 61, must leave the output alone just like an
        // empty text.
        EXPECT_EQ(readCalendarTime(copy.data(), end(copy), seconds), nullptr);
        EXPECT_EQ(seconds, -1234);
    }
}

} // namespace
