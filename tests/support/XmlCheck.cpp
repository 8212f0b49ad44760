/*
 * Decodes the whole text into code points, then reads them from front to back through one shared
 * cursor: leading blanks, comments and processing instructions, one root element with everything
 * in it, then trailing ones. The reading methods return false on failure and leave the message in
 * a shared string that keeps only the first one, so callers just pass the false on. Positions are
 * counted in code points and turned back into byte offsets for messages and for cutting names out
 * of the text. No document type declaration is read, so one before the root fails as a missing
 * name, and only the predefined entities are known.
 */
#include "support/XmlCheck.h"

#include <cstdint>
#include <set>
#include <vector>

namespace {

// Applied twice: to each literal character while decoding, and to the number in a character
// reference, so writing &#1; does not get round the ban on a raw 0x01. Below 0x20 only tab, line
// feed and carriage return pass; surrogates, 0xFFFE and 0xFFFF do not.
bool isChar(uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The colon counts as an ordinary name character, so a prefixed name is read as one name and
// prefixes are not resolved. The small gaps are deliberate exclusions, such as 0xD7 and 0xF7, the
// multiplication and division signs.
bool isNameStart(uint32_t c)
{
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, '-' and '.' are allowed only after the first character: "a1" is a name, "1a" is not.
bool isNameChar(uint32_t c)
{
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool isSpace(uint32_t c) { return c == 0x20 || c == 0x9 || c == 0xD || c == 0xA; }

class Checker {
public:
    // Only a reference is kept, so the string must outlive the checker.
    explicit Checker(const std::string& text) : text(text) { }

    // An empty result means well-formed. The order matters: decode() fills the arrays that all
    // later steps read, and the declaration must be set aside before misc(), which would refuse
    // it.
    std::string run()
    {
        if (!decode())
            return problem;
        setAsideBareDeclaration();
        // The outcome is not tested here. A problem found now stays recorded, because failAt()
        // never overwrites it, and it is returned by whichever exit below is reached.
        misc();
        if (at >= chars.size() || chars[at] != '<') {
            fail("no root element");
            return problem;
        }
        if (!element())
            return problem;
        misc();
        if (!problem.empty())
            return problem;
        if (at != chars.size()) {
            fail("content after the root element");
            return problem;
        }
        return std::string();
    }

private:
    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    bool decode()
    {
        for (size_t i = 0; i < text.size();) {
            const unsigned char b = static_cast<unsigned char>(text[i]);
            uint32_t c = 0;
            // The n bytes of a sequence include the lead byte, and least is the smallest code
            // point that needs that many. C0 80 decodes to 0, below 0x80, and is refused as
            // overlong.
            size_t n = 0;
            uint32_t least = 0;
            if (b < 0x80) {
                c = b, n = 1;
            } else if ((b & 0xE0) == 0xC0) {
                c = b & 0x1F, n = 2, least = 0x80;
            } else if ((b & 0xF0) == 0xE0) {
                c = b & 0x0F, n = 3, least = 0x800;
            } else if ((b & 0xF8) == 0xF0) {
                c = b & 0x07, n = 4, least = 0x10000;
            } else {
                return failAt(i, "a byte that starts no UTF-8 sequence");
            }
            // Checked before the loop below, which would otherwise read past the end of the text.
            if (i + n > text.size())
                return failAt(i, "a UTF-8 sequence cut short");
            for (size_t k = 1; k < n; ++k) {
                const unsigned char next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80)
                    return failAt(i, "a broken UTF-8 sequence");
                // Each continuation byte adds six bits. E2 82 AC starts with 0x2, becomes 0x82 and
                // ends as 0x20AC.
                c = c << 6 | (next & 0x3F);
            }
            if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
                return failAt(i, "an overlong or impossible UTF-8 sequence");
            if (!isChar(c))
                return failAt(i, "a character XML does not allow: U+" + hex(c));
            // Both arrays grow together, so offsets[k] is the byte where chars[k] begins.
            chars.push_back(c);
            offsets.push_back(i);
            i += n;
        }
        return true;
    }

    // The plug-in's bare "<?xml ?>", or a real declaration (one with a
    // version), at the very start.
    void setAsideBareDeclaration()
    {
        // The blank after the five characters is required, so a target that merely begins with
        // xml, such as "<?xml-stylesheet", is left for misc() to read.
        if (!startsWith("<?xml") || chars.size() < 6 || !isSpace(chars[5]))
            return;
        size_t end = find("?>", 5);
        if (end == npos)
            return;
        size_t i = at + 5;
        while (i < end && isSpace(chars[i]))
            ++i;
        const size_t keep = at;
        // startsWith() looks only at the cursor, so the cursor is moved for the test and then set
        // for good. For "<?xml ?>" the blanks run up to the "?>" at 6 and reading goes on at 8.
        // With anything other than a version it returns to the start, where
        // processingInstruction() refuses the target.
        at = i;
        const bool declaration = i == end || startsWith("version");
        at = declaration ? end + 2 : keep;
    }

    void misc()
    {
        // The test of problem ends the loop after a failure: comment() leaves the cursor where it
        // was, so the same comment would be tried forever.
        while (at < chars.size() && problem.empty()) {
            if (isSpace(chars[at]))
                ++at;
            else if (startsWith("<!--"))
                comment();
            else if (startsWith("<?"))
                processingInstruction();
            else
                return;
        }
    }

    bool name(std::string& out)
    {
        if (at >= chars.size() || !isNameStart(chars[at]))
            return fail("a name expected");
        const size_t start = at;
        while (at < chars.size() && isNameChar(chars[at]))
            ++at;
        // Cuts the original bytes rather than encoding the code points again. Names are therefore
        // compared byte for byte.
        out = text.substr(offsets[start], byteOffset(at) - offsets[start]);
        return true;
    }

    bool reference()
    {
        ++at; // '&'
        if (at < chars.size() && chars[at] == '#') {
            ++at;
            // Only a lower-case x introduces hexadecimal; with 'X' no digit is found and the
            // reference is refused.
            const bool hexadecimal = at < chars.size() && chars[at] == 'x';
            if (hexadecimal)
                ++at;
            uint64_t value = 0;
            size_t digits = 0;
            for (; at < chars.size(); ++at, ++digits) {
                const uint32_t c = chars[at];
                int digit = -1;
                if (c >= '0' && c <= '9')
                    digit = static_cast<int>(c - '0');
                else if (hexadecimal && c >= 'a' && c <= 'f')
                    digit = static_cast<int>(c - 'a' + 10);
                else if (hexadecimal && c >= 'A' && c <= 'F')
                    digit = static_cast<int>(c - 'A' + 10);
                if (digit < 0)
                    break;
                // Stops growing once the value is out of range, so a long run of digits cannot
                // overflow. The largest value reached is 0x10FFFFFF, which still fails the range
                // test below.
                if (value < 0x110000)
                    value = value * (hexadecimal ? 16 : 10) + static_cast<uint64_t>(digit);
            }
            // The count of digits catches "&#;" and "&#x;", whose value of 0 would otherwise look
            // like a number that was read.
            if (digits == 0 || at >= chars.size() || chars[at] != ';')
                return fail("a broken character reference");
            ++at;
            if (value > 0x10FFFF || !isChar(static_cast<uint32_t>(value)))
                return fail("a reference to a character XML does not allow");
            return true;
        }
        std::string entity;
        if (!name(entity))
            return false;
        if (at >= chars.size() || chars[at] != ';')
            return fail("an entity reference without ';'");
        ++at;
        // With no document type declaration there is nothing to declare further entities.
        static const std::set<std::string> predefined = {"amp", "lt", "gt", "apos", "quot"};
        if (!predefined.count(entity))
            return fail("an undeclared entity &" + entity + ";");
        return true;
    }

    bool attributeValue()
    {
        if (at >= chars.size() || (chars[at] != '"' && chars[at] != '\''))
            return fail("an attribute value must be quoted");
        // Only the same kind of quote ends the value, so the other kind may stand inside it.
        const uint32_t quote = chars[at++];
        while (at < chars.size() && chars[at] != quote) {
            if (chars[at] == '<')
                return fail("'<' in an attribute value");
            if (chars[at] == '&') {
                if (!reference())
                    return false;
            } else {
                ++at;
            }
        }
        if (at >= chars.size())
            return fail("an attribute value without its closing quote");
        ++at;
        return true;
    }

    // Each pass of the outer loop reads one start tag, and the inner loop then reads content and
    // end tags until a child starts or nothing is open. For "<a><b/></a>" the first pass opens a
    // and stops at "<b"; the second reads b, opens nothing, then meets "</a>" and empties the
    // stack.
    bool element()
    {
        // Iterative over the nesting, so that a deep document costs no stack.
        std::vector<std::string> open;
        do {
            if (!startsWith("<"))
                return fail("'<' expected");
            ++at;
            std::string tag;
            if (!name(tag))
                return false;
            std::set<std::string> attributes;
            for (;;) {
                const size_t before = at;
                while (at < chars.size() && isSpace(chars[at]))
                    ++at;
                if (at >= chars.size())
                    return fail("a tag without its end");
                if (chars[at] == '>' || startsWith("/>"))
                    break;
                // No blank was skipped and the tag did not end, as in b="1"c="2", where the second
                // attribute touches the first.
                if (at == before)
                    return fail("a blank expected before an attribute");
                std::string attribute;
                if (!name(attribute))
                    return false;
                if (!attributes.insert(attribute).second)
                    return fail("attribute " + attribute + " twice on " + tag);
                while (at < chars.size() && isSpace(chars[at]))
                    ++at;
                if (at >= chars.size() || chars[at] != '=')
                    return fail("'=' expected after " + attribute);
                ++at;
                while (at < chars.size() && isSpace(chars[at]))
                    ++at;
                if (!attributeValue())
                    return false;
            }
            if (startsWith("/>")) {
                // An empty-element tag is never pushed. If it is the root, the stack stays empty
                // and both loops end.
                at += 2;
            } else {
                ++at;
                open.push_back(tag);
            }
            // Content up to the next child element or the end of open ones.
            while (!open.empty()) {
                if (!content())
                    return false;
                if (!startsWith("</"))
                    break; // a child element starts
                at += 2;
                std::string closing;
                if (!name(closing))
                    return false;
                while (at < chars.size() && isSpace(chars[at]))
                    ++at;
                if (at >= chars.size() || chars[at] != '>')
                    return fail("an end tag without '>'");
                ++at;
                // Only the innermost open element may be closed, so "<a><b></a>" fails here.
                if (closing != open.back())
                    return fail("</" + closing + "> closes <" + open.back() + ">");
                open.pop_back();
            }
        } while (!open.empty());
        return true;
    }

    // Character data, references, comments, PIs and CDATA sections, up to
    // the next tag.
    bool content()
    {
        // Returns true only with the cursor on the '<' of a start or end tag. Running out of text
        // is a failure, since this is called only while an element is open.
        while (at < chars.size()) {
            const uint32_t c = chars[at];
            if (c == '<') {
                if (startsWith("<!--")) {
                    if (!comment())
                        return false;
                } else if (startsWith("<![CDATA[")) {
                    // The search starts after the nine characters of the opening. What lies
                    // between needs no further check, as decode() has already tested every
                    // character.
                    const size_t end = find("]]>", 9);
                    if (end == npos)
                        return fail("a CDATA section without its end");
                    at = end + 3;
                } else if (startsWith("<?")) {
                    if (!processingInstruction())
                        return false;
                } else if (startsWith("<!")) {
                    // Must come after the comment and CDATA tests, which share this beginning.
                    return fail("a declaration inside the document");
                } else {
                    return true;
                }
            } else if (c == '&') {
                if (!reference())
                    return false;
            } else {
                if (startsWith("]]>"))
                    return fail("']]>' in character data");
                ++at;
            }
        }
        return fail("the document ends inside an element");
    }

    bool comment()
    {
        // Starts behind the opening "<!--", so its own dashes cannot serve as the end. The first
        // "--" found must be followed by '>': "<!--a--->" fails because a third dash follows.
        const size_t end = find("--", 4);
        if (end == npos)
            return fail("a comment without its end");
        if (end + 2 >= chars.size() || chars[end + 2] != '>')
            return fail("'--' inside a comment");
        at = end + 3;
        return true;
    }

    bool processingInstruction()
    {
        at += 2;
        std::string target;
        if (!name(target))
            return false;
        // Setting bit 0x20 turns ASCII capitals into small letters, so XML, Xml and xml are all
        // refused as targets.
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
            return fail("an XML declaration that is not the first thing in the document");
        const size_t end = find("?>", 0);
        if (end == npos)
            return fail("a processing instruction without its end");
        at = end + 2;
        return true;
    }

    static constexpr size_t npos = static_cast<size_t>(-1);

    bool startsWith(const char* ascii) const
    {
        // Checks the bounds for every character, so callers may ask near or at the end of the
        // text. The cursor does not move.
        size_t i = at;
        for (const char* p = ascii; *p; ++p, ++i) {
            if (i >= chars.size() || chars[i] != static_cast<unsigned char>(*p))
                return false;
        }
        return true;
    }

    // The first place at or after at + skip where the ASCII text starts.
    size_t find(const char* ascii, size_t skip) const
    {
        // The cursor is borrowed so that startsWith() can test each place, and it is put back on
        // both ways out; callers count on it being unchanged.
        const size_t keep = at;
        for (size_t i = at + skip; i < chars.size(); ++i) {
            const_cast<Checker*>(this)->at = i;
            if (startsWith(ascii)) {
                const_cast<Checker*>(this)->at = keep;
                return i;
            }
        }
        const_cast<Checker*>(this)->at = keep;
        return npos;
    }

    // The index one past the last character maps to the text's length, which name() needs for a
    // name at the very end and fail() for errors found there.
    size_t byteOffset(size_t index) const { return index < offsets.size() ? offsets[index] : text.size(); }

    static std::string hex(uint32_t c)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        // Writes at least four digits and a fifth or sixth only when needed: 0xB gives 000B,
        // 0x10FFFF gives 10FFFF.
        for (int shift = 20; shift >= 0; shift -= 4) {
            if ((c >> shift) != 0 || shift < 16)
                out += digits[(c >> shift) & 0xF];
        }
        return out;
    }

    // Keeps the first problem, the one nearest the cause. It returns false in every case so that
    // callers can report and leave in one statement.
    bool failAt(size_t byte, const std::string& what)
    {
        if (problem.empty())
            problem = what + " at byte " + std::to_string(byte);
        return false;
    }
    bool fail(const std::string& what) { return failAt(byteOffset(at), what); }

    const std::string& text;
    std::vector<uint32_t> chars;
    std::vector<size_t> offsets;
    // An index into chars, not a byte position; byteOffset() converts it.
    size_t at = 0;
    std::string problem;
};

} // namespace

// Each call builds its own checker, so no state carries over from one document to the next.
std::string xmlProblem(const std::string& text) { return Checker(text).run(); }
