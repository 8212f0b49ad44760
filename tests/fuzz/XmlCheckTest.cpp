// The strict checker the tests judge every document with: it must catch
// what a recorder's XML parser would refuse, or its passes mean nothing.
#include <gtest/gtest.h>

#include <string>

#include "support/XmlCheck.h"

namespace {

// Feeds small documents to xmlProblem, which returns an empty string for a well-formed one, and
// checks its verdict on characters, references, attributes, nesting and the order of markup.
TEST(XmlCheck, RefusesWhatAStrictParserRefusesAndTakesThePluginsFirstLine)
{
    const struct {
        // A C string ends at its first zero byte, so this table can try the zero character only as
        // the reference &#0;.
        const char* text;
        bool wellFormed;
    } cases[] = {
        {"<?xml ?><Ostrel Delta=\"0\"><Devices ID=\"2490368\" /></Ostrel>", true},
        {"<?xml version=\"1.0\"?>\n<a b='&amp;&lt;&#233;&#x4E2D;'>t<![CDATA[<x>]]><!-- c --></a>\n", true},
        {"<a>\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80</a>", true},
        {"<a>\x01</a>", false},
        {"<a>&#x1;</a>", false},
        {"<a b=\"&#0;\"/>", false},
        {"<a>\xEF\xBF\xBE</a>", false},
        {"<a>\xEF\xBF\xBF</a>", false},
        {"<a>\xC3</a>", false},
        {"<a>\xC0\xAF</a>", false},
        {"<a>\xED\xA0\x80</a>", false},
        {"<a>&#xZZ;</a>", false},
        {"<a>&nbsp;</a>", false},
        {"<a>&amp</a>", false},
        {"<a b=\"1\" b=\"2\"/>", false},
        {"<a b=\"<\"/>", false},
        {"<a b=1/>", false},
        {"<a><b></a></b>", false},
        {"<a/><b/>", false},
        {"<a>", false},
        {"text", false},
        {"<1a/>", false},
        {"<a>]]></a>", false},
        {"<a><!-- x -- y --></a>", false},
        {"<a/><?xml version=\"1.0\"?>", false},
    };
    // The comparison asks just whether the answer is empty, so the problems may be reworded
    // freely; their text shows up only in the failure message.
    for (const auto& entry : cases)
        EXPECT_EQ(xmlProblem(entry.text).empty(), entry.wellFormed) << entry.text << ": " << xmlProblem(entry.text);
}

} // namespace
