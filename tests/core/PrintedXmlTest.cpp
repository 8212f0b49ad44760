// One print for both forms of a document, and elements kept as their
// printed lines: byte for byte what TinyXML's printer writes each way, made
// well-formed, whatever the tree holds.
#include <dirent.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "core/HostXml.h"
#include "core/PrintedXml.h"
#include "core/Utf8Text.h"
#include "support/XmlCheck.h"

namespace {

// `document` printed as TinyXML prints `reference` (the document itself
// unless given), and well-formed.
void expectBothFormsAsTinyXmlPrints(const TiXmlDocument& document, const std::string& what,
                                    const TiXmlDocument* reference = nullptr)
{
    // The one caller that passes a reference compares a tree holding kept lines with a tree
    // holding the real element, which TinyXML can print by itself.
    if (!reference)
        reference = &document;
    XmlLines printed;
    // A single print has to serve both forms: compact() and indented() are read from the same
    // XmlLines, with no second print in between.
    printed.print(document);
    EXPECT_EQ(printed.compact(), printDocument(*reference, false)) << what;
    EXPECT_EQ(printed.indented(), printDocument(*reference, true)) << what;
    // The problem text is empty for well-formed XML. These checks don't stop the caller, so loops
    // over many trees ask HasFailure() themselves.
    EXPECT_EQ(xmlProblem(printed.compact()), "") << what;
}

TEST(PrintedXml, BothFormsOfEveryKindOfNodeAreWhatTinyXmlPrints)
{
    const char* const documents[] = {
        "<?xml ?><Ostrel Delta=\"0\"><Devices ID=\"2490368\"/></Ostrel>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a/>",
        "<r><a><b>text</b><c><![CDATA[raw <data> & more]]></c><d>one<e/>two</d></a></r>",
        "<a x='say \"hi\"' y=\"it's\" z=\"&amp;&lt;&gt;&quot;&apos;\">&#233;&#x4E2D; &amp; a&#x1;b</a>",
        "<a><!-- a comment --><?pi text?><b/></a>",
        "<r><a>  spaced   text  </a><b></b></r>",
        "<a><b><c><d><e>deep</e></d></c></b></a>",
        "<r><a>\xC3\xA9\xE4\xB8\xAD stray \xFF byte</a><b v=\"\xC3\x28\"/></r>",
        "<a t=\"tab\tline\nreturn\r\"/>",
        "<Schedule><Entry FirstHour=\"0\" LastHour=\"167\" Record=\"1\" /></Schedule>",
    };
    for (const char* text : documents) {
        TiXmlDocument document;
        parseHostDocument(document, text, std::strlen(text));
        // A document that fails to parse ends the test, because comparing the prints of a
        // half-read tree would prove nothing.
        ASSERT_FALSE(document.Error()) << text << ": " << document.ErrorDesc();
        expectBothFormsAsTinyXmlPrints(document, text);
    }
}

// What TinyXML reads inside an element but XML does not take there.
TEST(PrintedXml, WhatXmlDoesNotTakeWhereItStandsIsLeftOutOrSpacedApart)
{
    // Each row gives what stands inside the element and its expected compact print; an empty print
    // means the node is dropped. The comment "<!--x--->" has the value "x-", which would close as
    // "--->", so a space goes in after the hyphen, while " ends- " already ends in a space and
    // stays. C3 97 is the multiplication sign, not a name character, so that element goes together
    // with its child. A no-break space as an attribute name costs only that attribute, and b
    // stays.
    const struct {
        const char* inside;
        const char* printed;
    } cases[] = {
        {"<!-- a -- b -->", "<!-- a - - b -->"},
        {"<!-- ends- -->", "<!-- ends- -->"},
        {"<!--x--->", "<!--x- -->"},
        {"<?xml version='1.0'?>", ""},
        {"<!DOCTYPE x>", ""},
        {"<?pi stuff?>", "<?pi stuff?>"},
        {"<?XmL odd?>", ""},
        {"<\xC3\x97 a=\"1\"><y/></\xC3\x97>", ""},
        {"<x \xC2\xA0"
         "a=\"1\" b=\"2\"/>",
         "<x b=\"2\" />"},
        {"<x\xC3\xA9 \xC3\xA9=\"1\"/>", "<x\xC3\xA9 \xC3\xA9=\"1\" />"},
        {"<\x7F/>", ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.inside);
        // The trailing z element shows that leaving out a node does not disturb the sibling behind
        // it.
        const std::string text = std::string("<OSD>") + entry.inside + "<z/></OSD>";
        TiXmlDocument document;
        parseHostDocument(document, text.data(), text.size());
        ASSERT_FALSE(document.Error()) << document.ErrorDesc();
        XmlLines printed;
        printed.print(document);
        // The expectation is spelled out here instead of taken from printDocument, because these
        // are the cases where the print must be well-formed rather than a copy of the input.
        EXPECT_EQ(printed.compact(), std::string("<OSD>") + entry.printed + "<z /></OSD>");
        EXPECT_EQ(xmlProblem(printed.compact()), "");
        EXPECT_EQ(xmlProblem(printed.indented()), "");
    }
}

TEST(PrintedXml, TheDocumentsOfTheFuzzCorpusPrintAsTinyXmlPrintsThem)
{
    const std::string folder = std::string(TAV_SOURCE_DIR) + "/fuzz/corpus/host_documents";
    DIR* dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    size_t checked = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // This passes over "." and ".." along with hidden files.
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream file(folder + "/" + entry->d_name, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        // A corpus file must hold at least one byte, since substr(1) throws on an empty string.
        const std::string all = bytes.str().substr(1); // the first byte shapes the run
        std::stringstream pieces(all);
        std::string piece;
        // One corpus file can carry several documents separated by zero bytes; getline also
        // returns the last piece when no zero byte follows it.
        while (std::getline(pieces, piece, '\0')) {
            TiXmlDocument document;
            parseHostDocument(document, piece.data(), piece.size());
            // Corpus pieces need not be valid XML. Those TinyXML rejects have no tree to print and
            // are not counted.
            if (document.Error())
                continue;
            expectBothFormsAsTinyXmlPrints(document, entry->d_name);
            ++checked;
        }
    }
    ::closedir(dir);
    // Without a minimum the test would pass even if the folder were empty or no piece parsed.
    EXPECT_GE(checked, 10u);
}

// Trees TinyXML never parses, built node by node: names, values and texts
// from every byte, quotes, references and control characters among them.
class RandomTree {
public:
    // The seed alone determines the tree, so the "seed N" in a failure message is enough to build
    // the same tree again.
    explicit RandomTree(uint32_t seed) : random(seed) { }

    // LinkEndChild hands each node to its parent, so the returned document owns the whole tree and
    // frees it. About half of the trees start with a declaration.
    std::unique_ptr<TiXmlDocument> document()
    {
        auto document = std::make_unique<TiXmlDocument>();
        // The declarations the plug-in writes: the bare one, or one with a version.
        if (pick(2))
            document->LinkEndChild(pick(2) ? new TiXmlDeclaration("", "", "")
                                           : new TiXmlDeclaration("1.0", pick(2) ? "UTF-8" : "", ""));
        TiXmlElement* root = new TiXmlElement(name());
        document->LinkEndChild(root);
        fill(root, 0);
        return document;
    }

private:
    // Gives 0 to n - 1, so n must be positive; pick(most + 1) therefore includes most itself.
    int pick(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }
    // The limit counts pieces, not bytes. Neighbouring pieces can join into something new: "&#x"
    // followed by ";" makes a reference without digits, and a lone C3 may stand before any other
    // byte.
    std::string text(int most)
    {
        static const char* const pieces[] = {
            "a",        "B",   " ",  "  ", "\"",  "'",    "&",    "&amp;",    "&#233;",       "&#x1;",
            "&#xFFFE;", "<",   ">",  "\t", "\n",  "\x01", "\x7F", "\xC3\xA9", "\xE4\xB8\xAD", "\xFF",
            "\xC3",     "]]>", "--", ";",  "&#x", "x"};
        std::string out;
        for (int n = pick(most + 1); n > 0; --n)
            out += pieces[pick(sizeof pieces / sizeof pieces[0])];
        return out;
    }
    // The search starts over after each removal because erasing can join the text around it:
    // "]]]>]>" loses its middle and becomes "]]>", which must go too. An empty `what` would be
    // found forever.
    static std::string without(std::string text, const std::string& what)
    {
        for (size_t at; (at = text.find(what)) != std::string::npos;)
            text.erase(at, what.size());
        return text;
    }
    // One letter with an optional "x" is a valid XML name, so no random element or attribute is
    // dropped for its name.
    std::string name() { return std::string(1, static_cast<char>('a' + pick(26))) + (pick(2) ? "x" : ""); }
    void fill(TiXmlElement* element, int depth)
    {
        // The counter at the end keeps the names of one element apart, as in "b2" and "b1";
        // SetAttribute would overwrite a value if a name came twice.
        for (int n = pick(4); n > 0; --n)
            element->SetAttribute(name() + std::to_string(n), text(6));
        // The root is at depth 0, so elements at depth 6 still get attributes but no children,
        // which bounds the recursion.
        if (depth > 5)
            return;
        for (int n = pick(5); n > 0; --n) {
            // Six of the eight outcomes add a child element, which favours nesting over text and
            // comments.
            switch (pick(8)) {
            case 0: {
                // What XML takes in a CDATA section and in a comment: the
                // fix-ups of what it does not are pinned on their own.
                const bool cdata = pick(3) == 0;
                TiXmlText* node = new TiXmlText(cdata ? without(text(8), "]]>") : text(8));
                node->SetCDATA(cdata);
                element->LinkEndChild(node);
                break;
            }
            case 1: {
                TiXmlComment* node = new TiXmlComment();
                // Removing every hyphen rules out both "--" inside the comment and a hyphen at its
                // end.
                node->SetValue(without(without(text(5), "-"), "&"));
                element->LinkEndChild(node);
                break;
            }
            default: {
                TiXmlElement* child = new TiXmlElement(name());
                element->LinkEndChild(child);
                fill(child, depth + 1);
            }
            }
        }
    }
    // Every choice draws from this one sequence, so an added or moved pick() changes the trees
    // that the seeds stand for.
    std::mt19937 random;
};

TEST(PrintedXml, RandomTreesPrintAsTinyXmlPrintsThem)
{
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        RandomTree tree(seed);
        auto document = tree.document();
        expectBothFormsAsTinyXmlPrints(*document, "seed " + std::to_string(seed));
        // Stopping at the first bad seed keeps one fault from being reported thousands of times.
        if (HasFailure())
            return;
    }
}

// An element kept as its lines and placed back in a tree prints, in both
// forms, as the element itself would at that place.
TEST(PrintedXml, AnElementKeptAsLinesPrintsAsTheElementItselfWherePlaced)
{
    for (uint32_t seed = 1; seed <= 500; ++seed) {
        RandomTree tree(seed);
        auto source = tree.document();
        // This points into `source`, which has to outlive the copy made further down.
        const TiXmlElement* kept = source->RootElement();
        XmlLines lines;
        lines.print(*kept);

        // The two trees are built alike except for one node: the element itself in one, its kept
        // lines in the other. Siblings before and after show whether the line breaks and
        // indentation around it also match.
        TiXmlDocument withElement, withLines;
        for (TiXmlDocument* document : {&withElement, &withLines}) {
            document->LinkEndChild(new TiXmlDeclaration("", "", ""));
            TiXmlElement* outer = new TiXmlElement("Ostrel");
            document->LinkEndChild(outer);
            TiXmlElement* inner = new TiXmlElement("Input");
            inner->SetAttribute("Number", 0);
            outer->LinkEndChild(inner);
            inner->LinkEndChild(new TiXmlElement("Motion"));
            if (document == &withElement)
                inner->InsertEndChild(*kept);
            else
                inner->LinkEndChild(keptElementNode(lines));
            inner->LinkEndChild(new TiXmlElement("After"));
        }
        expectBothFormsAsTinyXmlPrints(withLines, "seed " + std::to_string(seed), &withElement);
        if (HasFailure())
            return;
        // The size computed without building the text must agree with the text actually produced
        // at the same depth.
        EXPECT_EQ(lines.indentedBytes(3), lines.indented(3).size()) << "seed " << seed;
    }
}

} // namespace
