// Text made well-formed UTF-8 for host documents.
#include <gtest/gtest.h>

#include <string>

#include "core/Utf8Text.h"

namespace {

// Puts byte strings through makeValidUtf8, which rewrites its argument in place: a byte outside a
// well-formed sequence becomes the two-byte UTF-8 form of its Latin-1 character, so \xe9 turns
// into \xc3\xa9.
TEST(Utf8Text, WellFormedTextStaysAndEveryOtherByteIsTakenAsLatin1)
{
    const struct {
        const char* name;
        // Holding a length lets the embedded zero case keep its three bytes; a C string would end
        // after the a.
        std::string text;
        std::string expected;
    } cases[] = {
        {"ascii", "Lobby 1", "Lobby 1"},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7"},
        {"latin-1", "Caf\xe9", "Caf\xc3\xa9"},
        {"lead byte at the end", "a\xc3", "a\xc3\x83"},
        {"lead byte before ascii", "\xc3&", "\xc3\x83&"},
        {"lone continuation byte", "\x80x", "\xc2\x80x"},
        {"overlong form", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
        {"surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
        {"truncated four bytes", "\xf0\x9f\x93", "\xc3\xb0\xc2\x9f\xc2\x93"},
        {"embedded zero", std::string("a\0\xff", 3), std::string("a\0\xc3\xbf", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        makeValidUtf8(text);
        EXPECT_EQ(text, c.expected);
        // The \xc3\xa9 made from \xe9 must now count as well-formed, not grow into
        // \xc3\x83\xc2\xa9.
        makeValidUtf8(text);
        EXPECT_EQ(text, c.expected) << "a second pass changes nothing";
    }
}

} // namespace
