/*
 * Pins down the exact text and numbers that camera requests are built from, without opening a
 * connection. Most tests walk a table of inputs and expected results, and stream the input into
 * the failure message so that a failing row can be told apart. Together they cover a request from
 * its start to its end: fixed words, the head with its query, the encoding of values inside it,
 * the numeric codes a camera expects, and the closing HTTP lines. The functions under test are
 * called with plain values and share no state, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "camera/CgiKeyword.h"
#include "camera/FormatTables.h"
#include "camera/PrivacyMask.h"
#include "camera/RequestBuilder.h"

namespace {

TEST(CgiKeyword, WordsSitAtTheirFixedIndexes)
{
    struct Case {
        CgiKeyword index;
        const char* word;
    };
    const Case cases[] = {
        {kwGet, "GET"},
        {kwSlash, "/"},
        {kwIpcam, "ipcam"},
        {kwStreamCgi, "stream.cgi"},
        {kwGetSerialNumber, "getserialnumber"},
        {kwOemModel, "OEMModel"},
        {kwResolution, "resolution"},
        {kwSetFps, "setfps"},
        {kwMaskArea, "maskarea"},
        {kwGetNumProfile, "getnumprofile"},
        {kwGioOutAlwaysOn, "giooutalwayson"},
        {kwVideoCodec, "videocodec"},
    };
    // The last index is one less than the count (86 and 87). A word inserted or dropped before
    // `kwVideoCodec` moves it and fails here.
    EXPECT_EQ(87, cgiKeywordCount);
    EXPECT_EQ(0, kwGet);
    EXPECT_EQ(86, kwVideoCodec);
    for (const Case& c : cases)
        EXPECT_STREQ(c.word, cgiWord(c.index)) << c.index;
}

TEST(RequestBuilder, HttpTailCarriesOnlyTheLinesThatHaveText)
{
    struct Case {
        const char* host;
        const char* authorization;
        const char* tail;
    };
    // The tail starts with a space because it follows the request target directly. An empty host
    // or authorization leaves out its whole line, while the closing blank line stays in each row.
    const Case cases[] = {
        {"", "", " HTTP/1.1\r\n\r\n"},
        {"127.0.0.1", "", " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"", "Og==", " HTTP/1.1\r\nAuthorization: Basic Og==\r\n\r\n"},
        {"127.0.0.1", "YTpi", " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic YTpi\r\n\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.tail, buildHttpTail(c.host, c.authorization)) << c.host << c.authorization;
}

TEST(RequestBuilder, Base64MatchesTheStandardVectors)
{
    struct Case {
        std::string in;
        const char* out;
    };
    // One, two and three input bytes give two, one and no padding signs. The last row needs its
    // explicit length because of the zero byte: fb ff 00 splits into the six-bit values 62, 63, 60
    // and 0, which are "+/8A".
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"foobar", "Zm9vYmFy"},
        {":", "Og=="},
        {"admin:secret", "YWUkaM59x0YpbvG0"},
        {std::string("\xfb\xff\x00", 3), "+/8A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, base64Encode(c.in)) << c.in;
}

TEST(RequestBuilder, Base64RefusesADestinationOneTooSmall)
{
    // The filler shows whether a refused call wrote to the first byte.
    char out[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    int code = -1;
    // A null destination of size 0 asks for the length: 4 bytes make two groups of three, so 8
    // characters, with no terminating zero counted.
    EXPECT_EQ(8u, base64Encode("abcd", 4, nullptr, 0, &code));
    EXPECT_EQ(base64Ok, code);
    EXPECT_EQ(0u, base64Encode("abcd", 4, out, 7, &code));
    EXPECT_EQ(base64BufferTooSmall, code);
    EXPECT_EQ('#', out[0]);
    // Exactly 8 bytes are enough because no terminator is written, so the result is read back with
    // its length.
    EXPECT_EQ(8u, base64Encode("abcd", 4, out, 8, &code));
    EXPECT_EQ(base64Ok, code);
    EXPECT_EQ("YWJjZA==", std::string(out, 8));
    EXPECT_STREQ("The given translation buffer was not of sufficient size", base64ResultText(1));
    EXPECT_STREQ("Operation was successful", base64ResultText(0));
    EXPECT_STREQ("The input did not represent a fully formed stream of octet couplings", base64ResultText(2));
    EXPECT_STREQ("Invalid data", base64ResultText(3));
}

TEST(RequestBuilder, PercentEncodingLeavesOnlyUnreservedBytes)
{
    struct Case {
        std::string in;
        const char* out;
    };
    // Encoding works byte by byte with uppercase hex, so a two-byte UTF-8 letter becomes two
    // escapes. In the last row the space, CR and LF are escaped too, so a value cannot end the
    // request line or add a header.
    const Case cases[] = {
        {"Cam-1_a.b~", "Cam-1_a.b~"},
        {"&", "%26"},
        {"=", "%3D"},
        {"?", "%3F"},
        {"/", "%2F"},
        {"%", "%25"},
        {" ", "%20"},
        {"\r", "%0D"},
        {"\n", "%0A"},
        {std::string("a\0b", 3), "a%00b"},
        {"\xc3\xa9", "%C3%A9"},
        {"x HTTP/1.1\r\nHost: y", "x%20HTTP%2F1.1%0D%0AHost%3A%20y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, percentEncode(c.in)) << c.in;
}

TEST(RequestBuilder, LeadingIntegerReadsLikeAtoiWithoutOverflow)
{
    struct Case {
        const char* in;
        int out;
    };
    // A sign counts only directly before a digit, so "- 5" gives 0. Values beyond the range of int
    // stop at its limits, and the lowest one is written as a subtraction because 2147483648 does
    // not fit an int literal.
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"12", 12},
        {"  -3x", -3},
        {"+7", 7},
        {"\t\n 9 8", 9},
        {"- 5", 0},
        {"99999999999999999999", 2147483647},
        {"-99999999999999999999", -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, leadingInteger(c.in)) << c.in;
}

TEST(RequestBuilder, QualityAndResolutionCodesAtTheirBoundaries)
{
    // Indexed by the quality from 0 to 10. The scale runs backwards, from 1 giving 4 down to 10
    // giving 0, and 0 itself also gives 0.
    const int quality[] = {0, 4, 3, 3, 3, 2, 2, 1, 1, 1, 0};
    for (int q = 0; q <= 10; ++q)
        EXPECT_EQ(quality[q], qualityToCamera(q)) << q;
    EXPECT_EQ(0, qualityToCamera(-1));
    const int jpeg[] = {0, 0, 1, 2, 3, 0};        // codes -1..4
    const int mpeg4[] = {0, 0, 1, 2, 3, 4, 5, 0}; // codes -1..6
    for (int code = -1; code <= 4; ++code)
        EXPECT_EQ(jpeg[code + 1], jpegResolutionCode(code)) << code;
    for (int code = -1; code <= 6; ++code)
        EXPECT_EQ(mpeg4[code + 1], mpeg4ResolutionCode(code)) << code;
}

TEST(RequestBuilder, FrameRateIndexOnBothLadders)
{
    struct Case {
        int fps;
        int ordinary;
        int maker;
    };
    // The rows sit on both sides of each step. The ordinary ladder changes below 25, 16, 11 and 6
    // frames; the maker ladder below 21, 16, 13, 11, 8, 6 and 4. So 12 frames give index 2 on the
    // first and 3 on the second.
    const Case cases[] = {
        {60, 0, 0}, {25, 0, 0}, {24, 1, 0}, {21, 1, 0}, {20, 1, 1}, {16, 1, 1}, {15, 2, 2},
        {13, 2, 2}, {12, 2, 3}, {11, 2, 3}, {10, 3, 4}, {8, 3, 4},  {7, 3, 5},  {6, 3, 5},
        {5, 4, 6},  {4, 4, 6},  {3, 4, 7},  {0, 4, 7},  {-5, 4, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ordinary, frameRateToIndex(c.fps, false)) << c.fps;
        EXPECT_EQ(c.maker, frameRateToIndex(c.fps, true)) << c.fps;
    }
}

TEST(RequestBuilder, TimeFrequencyAndSwitchValues)
{
    for (int f = -1; f <= 8; ++f)
        EXPECT_EQ(f, timeFrequencyCode(f));
    EXPECT_EQ(1, timeFrequencyCode(9));
    EXPECT_EQ(1, timeFrequencyCode(-2));
    EXPECT_EQ(0, switchValue(0));
    EXPECT_EQ(1, switchValue(-3));
    EXPECT_EQ(1, switchValue(7));
}

TEST(RequestBuilder, StreamPullsInEveryForm)
{
    struct Case {
        std::string head;
        const char* expected;
    };
    // Only the sjpeg form carries the frame rate; the mpeg4 form drops the 30 it is given. The
    // largest profile number shows that it is printed unsigned.
    const Case cases[] = {
        {buildStreamRequest(false, 15, false), "GET /ipcam/sjpeg.cgi?setfps=15"},
        {buildStreamRequest(false, 5, true), "GET /ipcam/sjpeg.cgi?audiostream=1&setfps=5"},
        {buildStreamRequest(true, 30, false), "GET /ipcam/mpeg4.cgi"},
        {buildStreamRequest(true, 30, true), "GET /ipcam/mpeg4.cgi?audiostream=1"},
        {buildProfileStreamRequest(2, false), "GET /ipcam/stream.cgi?nowprofileid=2&audiostream=0"},
        {buildProfileStreamRequest(4294967295u, true), "GET /ipcam/stream.cgi?nowprofileid=4294967295&audiostream=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.head);
}

TEST(RequestBuilder, PrivacyMaskTextLayout)
{
    struct Case {
        PrivacyMask mask;
        const char* text;
    };
    // The text is three single hex digits (first, second and last field) and four edges of three
    // digits. The edges swap each pair of fields, and the second pair is lowered by one: 480 and
    // 640 become 27f (639) and then 1df (479). Negative edges become 000 and large ones stop at
    // fff.
    const Case cases[] = {
        {{1, 0, 0, 0, 480, 640, 0}, "10000000027f1df"},
        {{0, 0, 0, 0, 0, 0, 0}, "000000000000000"},
        {{1, 0, 16, 32, 100, 200, 0}, "1000200100c7063"},
        {{1, 10, 0, 0, 1, 1, 11}, "1ab000000000000"},
        // The camera reads exactly three digits per edge.
        {{1, 0, -4, -8, 99999, 99999, 0}, "100000000ffffff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, privacyMaskText(c.mask));
    EXPECT_EQ(15u, privacyMaskText(PrivacyMask {1, 0, 0, 0, 480, 640, 0}).size());
}

} // namespace
