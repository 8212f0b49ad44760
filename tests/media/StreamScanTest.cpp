/*
 * Feeds short literal buffers to a byte search and two number readers, each told where its input
 * stops. The cases sit on the edges: a match that needs one byte too many, text without a number,
 * and values at and just past a limit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/StreamScan.h"

TEST(StreamScan, SearchesNeverPassTheirEnd)
{
    const char data[] = "abcX-Tag:def";
    EXPECT_EQ(findBytes(data, 0, 12, "X-Tag:"), 3u);
    EXPECT_EQ(findBytes(data, 0, 8, "X-Tag:"), NotFound); // one byte short
    EXPECT_EQ(findBytes(data, 4, 12, "X-Tag:"), NotFound);
    EXPECT_EQ(findBytes(data, 12, 12, "X"), NotFound);
    EXPECT_EQ(findBytes(data, 13, 12, "X"), NotFound);
}

TEST(StreamScan, StatusWordsAreHexadecimalAfterBlanksAndAnOptionalPrefix)
{
    struct Case {
        const char* text;
        bool read;
        uint32_t value;
    };
    // Twelve F digits are read as 0xFFFFFFFF rather than refused, and a bare 0x counts as a read
    // of 0.
    const Case cases[] = {
        {" 00010000", true, 0x10000u},
        {"0x1F", true, 0x1Fu},
        {"\r\n0X1f ", true, 0x1Fu},
        {"0x", true, 0},
        {"FFFFFFFFFFFF", true, 0xFFFFFFFFu},
        {"zz", false, 0},
        {"", false, 0},
        {" \t", false, 0},
        {"-1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A refused read must leave this 7 untouched.
        uint32_t value = 7;
        EXPECT_EQ(readStatusWord(c.text, 0, static_cast<uint32_t>(std::strlen(c.text)), value), c.read);
        EXPECT_EQ(value, c.read ? c.value : 7u);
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
    // The largest time accepted; one more, 315537897600000, is refused above.
    ASSERT_TRUE(readTimestamp("315537897599999", 0, 15, ms));
}
