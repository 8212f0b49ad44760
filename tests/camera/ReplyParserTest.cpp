/*
 * Pins down the text functions beneath the reply handler, without any device. A reply is first
 * split into key and value pairs and error lines, which are stored in the request. A lookup then
 * finds a value by key and returns a pointer or null, and the readers take that pointer as it is
 * and write their target only on success. Normalisers, header lookup and status code work on plain
 * text and can be tested alone. Most tests are tables, so a new input form usually needs just
 * another row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/ReplyParser.h"

namespace {

struct Parsed {
    ReplyValues values;
    std::vector<std::string> errors;
};

// Parses into a request that already holds an old pair and an old error. Every table row thus also
// checks that a request can be reused without mixing two replies.
Parsed parse(const std::string& text)
{
    QueuedRequest request;
    request.replyValues["stale"] = "x";
    request.replyErrors.push_back("stale");
    parseReply(request, text.data(), text.size());
    // The errors are copied into a vector so that they compare directly with the lists in the
    // tables.
    return {request.replyValues, {request.replyErrors.begin(), request.replyErrors.end()}};
}

// Lines end at the line feed alone, so a carriage return stays in the value and the readers have
// to cope with it. A marker such as NS is found inside a line, the text before it is dropped, and
// the line gives an error instead of a pair. Of two equal keys the first is kept. A run of equals
// signs separates once, so a==b gives b, and c=d=e gives d. A line without both key and value is
// skipped.
TEST(ReplyParser, SortsLinesIntoPairsAndErrors)
{
    struct Case {
        const char* reply;
        ReplyValues values;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\nOK getbrightness=50\r\n", {{"OK getbrightness", "50\r"}}, {}},
        {"NG brightness\r\n", {}, {"Error occured while executing brightness\r"}},
        {"RUNNING test", {}, {"Error occured while executing test"}},
        {"x NS y=1\nUW z\nUA w\n",
         {},
         {"No service exist for y=1", "Command unknown z", "Unauthorized to execute command w"}},
        {"NG a UA b", {}, {"Error occured while executing a UA b"}},
        {"a=1\na=2\n", {{"a", "1"}}, {}},
        {"a==b\nc=d=e\n=f\ng=\nh\n", {{"a", "b"}, {"c", "d"}}, {}},
        {"\n\n\nk=v\n\n\n", {{"k", "v"}}, {}},
        {"Content-Type: text/html; charset=x\r\n", {{"Content-Type: text/html; charset", "x\r"}}, {}},
        {"OK brightness\r\n", {}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.reply);
        EXPECT_EQ(c.values, p.values) << c.reply;
        EXPECT_EQ(c.errors, p.errors) << c.reply;
    }
}

TEST(ReplyParser, NulTerminatedFormStopsAtTheNul)
{
    QueuedRequest request;
    parseReply(request, "a=1\nb=2");
    EXPECT_EQ((ReplyValues {{"a", "1"}, {"b", "2"}}), request.replyValues);
    // A null text counts as an empty reply: it still clears the two pairs left by the call before.
    parseReply(request, nullptr);
    EXPECT_TRUE(request.replyValues.empty());
    // The length is given because the constructor would otherwise stop at the NUL. The form
    // without a size ends there and sees one pair, the sized form reads on and keeps the NUL as
    // part of the value.
    const std::string withNul("a=1\0\nb=2\n", 9);
    parseReply(request, withNul.c_str());
    EXPECT_EQ((ReplyValues {{"a", "1"}}), request.replyValues);
    parseReply(request, withNul.data(), withNul.size());
    EXPECT_EQ((ReplyValues {{"a", std::string("1\0", 2)}, {"b", "2"}}), request.replyValues);
}

TEST(ReplyParser, SurvivesHugeAndHostileReplies)
{
    std::string manyLines;
    for (int i = 0; i < 10000; ++i)
        manyLines += "key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    EXPECT_EQ(10000u, parse(manyLines).values.size());

    std::string oneLine(1 << 20, 'a');
    // The key before the sign is 500000 characters long and must come back whole, not cut to some
    // buffer size.
    oneLine[500000] = '=';
    Parsed p = parse(oneLine);
    ASSERT_EQ(1u, p.values.size());
    EXPECT_EQ(500000u, p.values.begin()->first.size());

    // Input made of separators alone has neither key nor value, so nothing may be stored.
    EXPECT_TRUE(parse(std::string(100000, '=')).values.empty());
    EXPECT_TRUE(parse(std::string(100000, '\n')).values.empty());

    // Pseudo-random bytes, NULs and line feeds included.
    uint32_t state = 12345;
    std::string noise(200000, '\0');
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        // The high byte is used because the low bits of such a generator repeat after short
        // periods. The fixed seed gives the same bytes on every run, so a failure can be repeated.
        c = static_cast<char>(state >> 24);
    }
    Parsed q = parse(noise);
    // A loose bound, since the exact result does not matter. The point is that parsing such bytes
    // comes to an end.
    EXPECT_LE(q.values.size() + q.errors.size(), noise.size());
}

// The flags stand for OK, get and profile in that order, and the profile number counts only when
// its flag is set: the 7 in the third call leaves no trace.
TEST(ReplyParser, ReplyKeyPutsThePrefixesInOrder)
{
    EXPECT_EQ("OK profile2ratename", replyKey("ratename", true, false, true, 2));
    EXPECT_EQ("OK getprofile1format", replyKey("format", true, true, true, 1));
    EXPECT_EQ("getxsize", replyKey("xsize", false, true, false, 7));
    EXPECT_EQ("motionblock", replyKey("motionblock", false, false, false, 0));
}

// An exact key wins even if a containing key sorts before it. Otherwise the first containing key
// in sort order is taken: OK supportmpeg4 comes before supportmpeg4x because a capital O sorts
// before a small s. It works one way only, so a stored key shorter than the wanted one does not
// match.
TEST(ReplyParser, FindReplyValueFallsBackToTheSmallestContainingKey)
{
    const ReplyValues values {{"OK supportmpeg4", "1"}, {"supportmpeg4x", "0"}, {"exact", "e"}, {"OK exact", "o"}};
    ASSERT_NE(nullptr, findReplyValue(values, "supportmpeg4"));
    EXPECT_EQ("1", *findReplyValue(values, "supportmpeg4"));
    EXPECT_EQ("e", *findReplyValue(values, "exact"));
    EXPECT_EQ(nullptr, findReplyValue(values, "OK supportprofile1"));
    EXPECT_EQ(nullptr, findReplyValue(ReplyValues {{"supportprofile1", "1"}}, "OK supportprofile1"));
}

TEST(ReplyParser, ReadersLeaveTheTargetWhenTheValueIsUnreadable)
{
    struct IntCase {
        const char* text;
        bool ok;
        int value;
    };
    // Leading spaces are skipped and text after the digits is ignored, so the carriage return does
    // no harm. Numbers beyond int are held at its limits and still count as read. The lowest int
    // is written as a subtraction because 2147483648 itself does not fit an int.
    const IntCase ints[] = {
        {"50\r", true, 50},
        {"  -7 fps", true, -7},
        {"+3", true, 3},
        {"", false, 99},
        {"abc", false, 99},
        {"-", false, 99},
        {"99999999999", true, 2147483647},
        {"-99999999999", true, -2147483647 - 1},
    };
    for (const IntCase& c : ints) {
        std::string text = c.text;
        int target = 99;
        EXPECT_EQ(c.ok, readInteger(&text, target)) << c.text;
        EXPECT_EQ(c.value, target) << c.text;
    }
    int untouched = 5;
    // Null is what the lookup returns for a missing key, so it can be passed on without a check.
    EXPECT_FALSE(readInteger(nullptr, untouched));
    EXPECT_EQ(5, untouched);

    struct SwitchCase {
        const char* text;
        bool ok;
        bool value;
    };
    // Only 0 and 1 are switch values. The target starts as true, so the row with 0 proves a write
    // and the refused rows prove that there was none.
    const SwitchCase switches[] = {
        {"1\r", true, true}, {"0", true, false}, {"2", false, true}, {"-1", false, true}, {"x", false, true}};
    for (const SwitchCase& c : switches) {
        std::string text = c.text;
        bool target = true;
        EXPECT_EQ(c.ok, readSwitch(&text, target)) << c.text;
        EXPECT_EQ(c.value, target) << c.text;
    }

    struct WordCase {
        const char* text;
        bool ok;
        const char* value;
    };
    // A word ends at white space, the carriage return included, but quotes stay and need
    // removeQuotes. Text without a word leaves the old value.
    const WordCase words[] = {
        {"Main Entrance", true, "Main"},
        {" \t\"ZT-9150\"\r", true, "\"ZT-9150\""},
        {"", false, "old"},
        {" \r\n\t", false, "old"},
    };
    for (const WordCase& c : words) {
        std::string text = c.text;
        std::string target = "old";
        EXPECT_EQ(c.ok, readWord(&text, target)) << c.text;
        EXPECT_EQ(c.value, target) << c.text;
    }
}

TEST(ReplyParser, NormalisersRewriteCameraTexts)
{
    struct Case {
        // All normalisers change the string in place, which lets one table run them through a
        // function pointer.
        void (*normalise)(std::string&);
        const char* in;
        std::string out;
    };
    // Firmware numbers use the low 16 bits, one byte on each side of the dot, in hex without
    // leading zeros: 0x0105 gives 1.5 and 0x020a gives 2.a. Text without 0x stays as it is. In the
    // last row the literal is split because a hex escape would otherwise take in the b or d after
    // it.
    const Case cases[] = {
        {removeQuotes, "\"Cam\"\"\"", "Cam"},
        {addressForm, "\"00:0A:0B:0C:0D:0E\"", "00-0A-0B-0C-0D-0E"},
        {firmwareForm, "0x0105", "1.5"},
        {firmwareForm, "0x0110", "1.10"},
        {firmwareForm, "0x020a", "2.a"},
        {firmwareForm, "0x0203", "2.3"},
        {firmwareForm, "0x", "0.0"},
        {firmwareForm, "0xzz", "0.0"},
        {firmwareForm, "0x1ffff0105", "1.5"},
        {firmwareForm, "R1.2", "R1.2"},
        {firmwareForm, "", ""},
        {removeControlCharacters,
         "a\x01"
         "b\tc\r\n\x1f\x7f"
         "d",
         "ab\tc\r\nd"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        c.normalise(text);
        EXPECT_EQ(c.out, text) << c.in;
    }
    std::string withNul("x\0y", 3);
    removeControlCharacters(withNul);
    EXPECT_EQ("xy", withNul);
}

// The name may stand on a later line or behind a NUL, so the search covers the whole text. The
// value ends at white space and is cut to 255 characters. A missing header and an empty one both
// give an empty result.
TEST(ReplyParser, HeaderValueTakesTheFirstWordAfterTheName)
{
    struct Case {
        std::string text;
        const char* name;
        std::string value;
    };
    const Case cases[] = {
        {"Content-Length:   1234\r\n", "Content-Length:", "1234"},
        {"X-Tag: 7\r\nContent-Length: 5\r\n", "Content-Length:", "5"},
        {"Content-Type: image/jpeg\r\n", "Content-Length:", ""},
        {"Content-Length:  \r\n  ", "Content-Length:", ""},
        {"Content-Length:", "Content-Length:", ""},
        {"Content-Length: " + std::string(300, '9'), "Content-Length:", std::string(255, '9')},
        {std::string("A: 1\0B: 2", 9), "B:", "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, std::string(headerValue(c.text, c.name))) << c.text;
    const std::string text = "Content-Length: 42\r\n";
    std::string_view view = headerValue(text, "Content-Length:");
    // The value begins 16 characters in, after the 15 of the name and one space. The view points
    // into the text passed in and copies nothing, so that text must outlive it.
    EXPECT_EQ(text.data() + 16, view.data());
}

// The result is 0 when there is no status line or the code has fewer than three digits, as in
// HTTP/1.1 20. A bare OK reply also gives 0, so 0 does not mean that the camera reported an error.
TEST(ReplyParser, StatusCodeOfTheFirstLine)
{
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200},
        {"HTTP/1.0 401 Unauthorized\r\n", 401},
        {"HTTP/1.1 500", 500},
        {"HTTP/1.1   204 No Content", 204},
        // Only spaces stand between the version and the code.
        {"HTTP/1.1 \t200 OK", 0},
        {"OK brightness=1", 0},
        {"HTTP/1.1 20", 0},
        {"HTTP/1.1", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.code, replyStatusCode(c.text)) << c.text;
}

} // namespace
