/*
 * Walks the text once and notes where the root, its groups and their items begin and end, without
 * building a tree. The scanner's methods take an offset and answer another one, or npos on
 * failure, while outlineXml holds the position and a stack of open elements. Each element gets its
 * role from its name and its parent's role when its start tag is read, and its span when it
 * closes. After a failure the outline may therefore be partly filled.
 */
#include "core/XmlOutline.h"

#include <cstring>

namespace {

// TinyXML reads its documents as UTF-8: every byte from 0x80 up may start
// or continue a name.
bool nameStart(unsigned char c) { return c >= 0x7F || c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool nameByte(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':'; }
bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Other is every element outside the three levels. Its children are Other too, so a group or item
// name at the wrong depth is passed over.
enum Role {
    Other,
    Root,
    Group,
    Item
};

// An element whose end tag has not come yet. Both name and begin are offsets into the text: for a
// "<" at 10, begin is 10 and name is 11.
struct Open {
    size_t name;
    size_t nameLength;
    size_t begin;
    Role role;
};

// Borrows the text and keeps no position of its own, so the text must outlive it.
class Scanner {
public:
    Scanner(const char* text_, size_t length_) : text(text_), length(length_) { }

    bool startsWith(size_t at, const char* what, bool anyCase = false) const
    {
        const size_t n = std::strlen(what);
        // at must not be past length, or the subtraction would wrap round.
        if (n > length - at)
            return false;
        for (size_t k = 0; k < n; ++k) {
            const char c = text[at + k];
            // Setting 0x20 makes "X" (0x58) equal to "x" (0x78); "<" and "?" have that bit
            // already.
            if (anyCase ? (c | 0x20) != (what[k] | 0x20) : c != what[k])
                return false;
        }
        return true;
    }
    // Past the next `what` at or after `at`, or npos when the text ends first.
    size_t past(size_t at, const char* what) const
    {
        const size_t n = std::strlen(what);
        for (; at + n <= length; ++at)
            if (std::memcmp(text + at, what, n) == 0)
                return at + n;
        return npos;
    }
    size_t skipBlanks(size_t at) const
    {
        while (at < length && blank(static_cast<unsigned char>(text[at])))
            ++at;
        return at;
    }
    // Answers `at` itself when no name starts there, which attributes takes as a failure.
    size_t name(size_t at) const
    {
        if (at >= length || !nameStart(static_cast<unsigned char>(text[at])))
            return at;
        while (at < length && nameByte(static_cast<unsigned char>(text[at])))
            ++at;
        return at;
    }
    // Past the attributes of a start tag, at its "/>" or ">"; npos when it is
    // cut off or an attribute is not read as TinyXML reads it.
    size_t attributes(size_t at) const
    {
        // One attribute a round. Each must have a "=" and a value, so a bare name as in "<a b>"
        // fails.
        for (;;) {
            at = skipBlanks(at);
            if (at >= length)
                return npos;
            if (text[at] == '/' || text[at] == '>')
                return at;
            const size_t nameEnd = name(at);
            if (nameEnd == at)
                return npos;
            at = skipBlanks(nameEnd);
            if (at >= length || text[at] != '=')
                return npos;
            at = skipBlanks(at + 1);
            if (at >= length)
                return npos;
            const char quote = text[at];
            if (quote == '"' || quote == '\'') {
                // The search goes straight to the matching quote, so a ">" or "/" inside a quoted
                // value does not end the tag.
                const void* close = std::memchr(text + at + 1, quote, length - at - 1);
                if (!close)
                    return npos;
                at = static_cast<size_t>(static_cast<const char*>(close) - text) + 1;
            } else {
                // An unquoted value ends at a blank, "/" or ">", so "<a b=1/>" is an empty element
                // whose value is 1.
                while (at < length && !blank(static_cast<unsigned char>(text[at])) && text[at] != '/' &&
                       text[at] != '>') {
                    if (text[at] == '"' || text[at] == '\'')
                        return npos;
                    ++at;
                }
            }
        }
    }
    bool sameName(const Open& open, size_t at, size_t end) const
    {
        // The lengths are compared first, which keeps memcmp inside both names.
        return end - at == open.nameLength && std::memcmp(text + at, text + open.name, open.nameLength) == 0;
    }
    bool named(size_t at, size_t end, const char* what) const
    {
        return end - at == std::strlen(what) && std::memcmp(text + at, what, end - at) == 0;
    }

    static constexpr size_t npos = static_cast<size_t>(-1);
    const char* text;
    size_t length;
};

} // namespace

bool outlineXml(const char* text, size_t length, const char* rootName, const char* groupName, const char* itemName,
                XmlOutline& outline, std::string& reason)
{
    outline = XmlOutline();
    const Scanner scan(text, length);
    constexpr size_t npos = Scanner::npos;
    std::vector<Open> open;
    // Answers false so that a failure can set the reason and return in one statement.
    auto cutOff = [&](const char* what) {
        reason = std::string(what) + " cut off";
        return false;
    };
    // groups.back() is the right group, because a group inside a group has the role Other: no new
    // entry is added before the current one closes.
    auto closed = [&](const Open& element, size_t end) {
        const XmlSpan span {element.begin, end};
        if (element.role == Root)
            outline.root = span;
        else if (element.role == Group)
            outline.groups.back().element = span;
        else if (element.role == Item)
            outline.groups.back().items.push_back(span);
    };
    size_t at = 0;
    while (at < length) {
        if (text[at] != '<') {
            // Outside every element TinyXML stops at the first text.
            if (open.empty() && !blank(static_cast<unsigned char>(text[at])))
                break;
            const void* next = std::memchr(text + at, '<', length - at);
            at = next ? static_cast<size_t>(static_cast<const char*>(next) - text) : length;
            continue;
        }
        if (scan.startsWith(at, "</") && !open.empty()) {
            const size_t nameEnd = scan.name(at + 2);
            const size_t close = scan.skipBlanks(nameEnd);
            if (close >= length)
                return cutOff("an end tag");
            if (text[close] != '>' || !scan.sameName(open.back(), at + 2, nameEnd)) {
                reason = "an end tag that closes another element";
                return false;
            }
            // Before the pop, since it reads the element through a reference into the stack.
            closed(open.back(), close + 1);
            open.pop_back();
            at = close + 1;
            continue;
        }
        size_t end = npos;
        if (scan.startsWith(at, "<?xml", true)) {
            end = scan.past(at, ">");
        } else if (scan.startsWith(at, "<!--")) {
            // The search starts behind the opening "<!--", so that in "<!-->" its own dashes do
            // not close the comment.
            end = scan.past(at + 4, "-->");
        } else if (scan.startsWith(at, "<![CDATA[")) {
            end = scan.past(at + 9, "]]>");
        } else if (at + 1 < length && nameStart(static_cast<unsigned char>(text[at + 1]))) {
            const size_t nameEnd = scan.name(at + 1);
            const size_t tagEnd = scan.attributes(nameEnd);
            if (tagEnd == npos)
                return cutOff("a start tag");
            const bool empty = text[tagEnd] == '/';
            if (empty && (tagEnd + 1 >= length || text[tagEnd + 1] != '>'))
                return cutOff("an empty-element tag");
            const Role parent = open.empty() ? Other : open.back().role;
            Role role = Other;
            // Only the first match outside every element is the root; a later one of that name
            // gets Other, and so does all it holds.
            if (open.empty() && !outline.rootFound && scan.named(at + 1, nameEnd, rootName))
                role = Root;
            else if (parent == Root && scan.named(at + 1, nameEnd, groupName))
                role = Group;
            else if (parent == Group && scan.named(at + 1, nameEnd, itemName))
                role = Item;
            if (role == Root)
                outline.rootFound = true;
            // The entry is made at the start tag, so that the items have a place to go; its own
            // span is filled in when the group closes.
            if (role == Group)
                outline.groups.emplace_back();
            const Open element {at + 1, nameEnd - at - 1, at, role};
            if (empty) {
                // An empty element has no end tag and never enters the stack, so it closes here:
                // "<item/>" at 5 has its "/" at 10 and the span [5, 12).
                closed(element, tagEnd + 2);
                at = tagEnd + 2;
            } else {
                open.push_back(element);
                at = tagEnd + 1;
            }
            continue;
        } else {
            // "<!" constructs, a stray "</" outside every element and
            // anything else TinyXML keeps as an unknown node, up to ">".
            end = scan.past(at + 1, ">");
        }
        if (end == npos)
            return cutOff("a markup construct");
        at = end;
    }
    // Stopping at text outside every element also leads here, but with an empty stack, so what was
    // found until then counts as success.
    if (!open.empty()) {
        reason = "elements left open";
        return false;
    }
    return true;
}
