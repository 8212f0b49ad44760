#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "media/StreamScan.h"

namespace {

bool calendar(const std::string& text, int64_t& seconds)
{
    return readCalendarTime(text.data(), 0, static_cast<uint32_t>(text.size()), seconds);
}

} // namespace

TEST(StreamScan, SearchesNeverPassTheirEnd)
{
    const char data[] = "abcX-Tag:def";
    EXPECT_EQ(findBytes(data, 0, 12, "X-Tag:"), 3u);
    EXPECT_EQ(findBytes(data, 0, 8, "X-Tag:"), NotFound); // one byte short
    EXPECT_EQ(findBytes(data, 4, 12, "X-Tag:"), NotFound);
    EXPECT_EQ(findBytes(data, 12, 12, "X"), NotFound);
    EXPECT_EQ(findBytes(data, 13, 12, "X"), NotFound);
}

TEST(StreamScan, DecimalsReadLikeAtoiAndSaturate)
{
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"  42\r\n", true, 42},
        {"-7x", true, -7},
        {"+3", true, 3},
        {"", false, 0},
        {"  \r\n", false, 0},
        {"-", false, 0},
        {"99999999999999999999999", true, 1000},
        {"12abc", true, 12},
    };
    for (const Case& c : cases) {
        int64_t value = -1;
        bool ok = readDecimal(c.text, 0, static_cast<uint32_t>(std::strlen(c.text)), 1000, value);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // The end bound cuts the digits.
    int64_t value = 0;
    ASSERT_TRUE(readDecimal("12345", 0, 2, 1000, value));
    EXPECT_EQ(value, 12);
}

TEST(StreamScan, HexStatusWords)
{
    uint32_t value = 0;
    ASSERT_TRUE(readHex(" 00010000", 0, 9, value));
    EXPECT_EQ(value, 0x10000u);
    ASSERT_TRUE(readHex("0x1F", 0, 4, value));
    EXPECT_EQ(value, 0x1Fu);
    ASSERT_TRUE(readHex("FFFFFFFFFFFF", 0, 12, value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_FALSE(readHex("zz", 0, 2, value));
}

TEST(StreamScan, CalendarTimesAreUtc)
{
    int64_t seconds = 0;
    ASSERT_TRUE(calendar("2011-03-04 05:06:07", seconds));
    struct tm t = {};
    t.tm_year = 111;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 5;
    t.tm_min = 6;
    t.tm_sec = 7;
    EXPECT_EQ(seconds, static_cast<int64_t>(timegm(&t)));
    ASSERT_TRUE(calendar(" 1970/01/01  00:00:00\r\n", seconds));
    EXPECT_EQ(seconds, 0);
    ASSERT_TRUE(calendar("2000-02-29 23:59:59", seconds));
    EXPECT_EQ(seconds, 951868799);
    // Past 2038: the conversion is 64-bit on every build.
    ASSERT_TRUE(calendar("2100-01-01 00:00:00", seconds));
    EXPECT_EQ(seconds, 4102444800LL);
}

TEST(StreamScan, MalformedCalendarTimesAreRefused)
{
    for (const char* text : {"", "2011-03-04", "2011-13-04 05:06:07", "2011-02-29 00:00:00", "2011-03-04 24:00:00",
                             "2011-03-0405:06:07", "abcd-03-04 05:06:07", "0-01-01 00:00:00"}) {
        int64_t seconds = 0;
        EXPECT_FALSE(calendar(text, seconds)) << text;
    }
}

TEST(StreamScan, TimestampsOutsideTheirRangeAreRefused)
{
    int64_t ms = 0;
    ASSERT_TRUE(readTimestamp("1300000000123", 0, 13, ms));
    EXPECT_EQ(ms, 1300000000123LL);
    for (const char* text : {"-1", "x", "", "315537897600000", "99999999999999999999999"}) {
        EXPECT_FALSE(readTimestamp(text, 0, static_cast<uint32_t>(std::strlen(text)), ms)) << text;
    }
    ASSERT_TRUE(readTimestamp("315537897599999", 0, 15, ms));
}
