#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/TextReaders.h"
#include "media/StreamScan.h"

namespace {

const char* end(const std::string& text) { return text.data() + text.size(); }

TEST(TextReaders, EachBlankSetHoldsTheOneBeforeIt)
{
    struct Case {
        char c;
        bool spaceTab, lineBreaks, cSpace;
    };
    const Case cases[] = {
        {' ', true, true, true},     {'\t', true, true, true},   {'\r', false, true, true},
        {'\n', false, true, true},   {'\v', false, false, true}, {'\f', false, false, true},
        {'\0', false, false, false}, {'x', false, false, false}, {'\xA0', false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
        EXPECT_FALSE(isBlank(c.c, Blanks::none));
        EXPECT_EQ(isBlank(c.c, Blanks::spaceTab), c.spaceTab);
        EXPECT_EQ(isBlank(c.c, Blanks::lineBreaks), c.lineBreaks);
        EXPECT_EQ(isBlank(c.c, Blanks::cSpace), c.cSpace);
    }
    const std::string text = " \t\r\n\v\fx";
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
        int value = -1234;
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

TEST(TextReaders, WholeDecimalAllowsOnlyBlanksOfItsSetAfterTheNumber)
{
    struct Case {
        const char* text;
        DecimalRule rule;
        bool read;
        int value;
    };
    const Case cases[] = {
        {" 12 \r\n", hostNumber, true, 12}, {"-12", hostNumber, true, -12}, {"3abc", hostNumber, false, 0},
        {"12\v", hostNumber, false, 0},     {"12\v", atoiNumber, true, 12}, {"12 ", bareDigits, false, 0},
        {"", hostNumber, false, 0},         {"  ", hostNumber, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        int value = -1234;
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
        uint32_t value = 7;
        const char* stop = readHex(text.data(), end(text), c.blanks, c.overflow, value);
        EXPECT_EQ(stop != nullptr, c.found);
        EXPECT_EQ(value, c.found ? c.value : 7u);
        if (stop) {
            EXPECT_EQ(static_cast<size_t>(stop - text.data()), c.consumed);
        }
    }
}

TEST(TextReaders, WordIsTheFirstRunOutsideTheBlankSet)
{
    struct Case {
        const char* text;
        Blanks blanks;
        size_t maxLength;
        const char* word;
    };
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

TEST(TextReaders, TheTimeRangeRunsFromYearOneToTheStartOfYear10000)
{
    const int64_t year1 = utcSeconds(1, 1, 1, 0, 0, 0) * 1000;
    EXPECT_EQ(-year1, MillisecondsBefore1970);
    EXPECT_EQ(utcSeconds(10000, 1, 1, 0, 0, 0) * 1000 - year1, MillisecondsOfYears1To9999);
    // The stream's stamps end where the plug-in's times end.
    EXPECT_EQ(TimestampLimit, MillisecondsOfYears1To9999);
}

} // namespace
