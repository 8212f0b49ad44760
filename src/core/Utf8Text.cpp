/*
 * Checks and repairs text in one forward pass at a time. sequenceLength alone judges what is
 * well-formed UTF-8: the validity test, the repair and the name check advance by the length it
 * answers and take 0 as a malformed byte. The XML repair runs the encoding repair first, since its
 * own scan recognises forbidden characters by their UTF-8 bytes, and it starts a second string
 * only once something has to change.
 */
#include "core/Utf8Text.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/TextReaders.h"

namespace {

// Length of the well-formed sequence at text[at] (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
size_t sequenceLength(const std::string& text, size_t at)
{
    const unsigned char first = static_cast<unsigned char>(text[at]);
    if (first < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // 0x80 to 0xBF can only continue a character, and 0xC0 and 0xC1 could only start overlong
    // forms, so they all end in the 0 below.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        // The second byte alone settles the special cases: after 0xE0 a value below 0xA0 would be
        // overlong, and after 0xED one above 0x9F would be a surrogate (ED A0 80 would be U+D800).
        if (first == 0xE0)
            low = 0xA0;
        else if (first == 0xED)
            high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        // F0 90 80 80 is U+10000, the first point that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last there is.
        if (first == 0xF0)
            low = 0x90;
        else if (first == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, and this must be known before
    // its later bytes are read.
    if (text.size() - at < length)
        return 0;
    const unsigned char second = static_cast<unsigned char>(text[at + 1]);
    if (second < low || second > high)
        return 0;
    for (size_t k = 2; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

bool isValidUtf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        size_t length = sequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// The code point of the well-formed sequence of `length` bytes at text[at].
uint32_t codePoint(const std::string& text, size_t at, size_t length)
{
    const unsigned char first = static_cast<unsigned char>(text[at]);
    // The mask drops the length marker of the first byte. For E2 82 AC it is 0x0F, which leaves 2;
    // the loop then makes 0x82 and 0x20AC.
    uint32_t point = length == 1 ? first : first & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k)
        point = point << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return point;
}

bool nameStartPoint(uint32_t c)
{
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool namePoint(uint32_t c)
{
    return nameStartPoint(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

} // namespace

bool isXmlName(const std::string& name)
{
    if (name.empty())
        return false;
    for (size_t at = 0; at < name.size();) {
        const size_t length = sequenceLength(name, at);
        if (length == 0)
            return false;
        const uint32_t point = codePoint(name, at, length);
        // Digits, "-" and "." pass only after the first character, so "a1" is a name and "1a" is
        // not.
        if (at == 0 ? !nameStartPoint(point) : !namePoint(point))
            return false;
        at += length;
    }
    return true;
}

void makeValidUtf8(std::string& text)
{
    if (isValidUtf8(text))
        return;
    std::string out;
    // Each stray byte grows to two, so the extra quarter is only an estimate; the string still
    // grows when there are more.
    out.reserve(text.size() + text.size() / 4);
    for (size_t at = 0; at < text.size();) {
        size_t length = sequenceLength(text, at);
        if (length > 0) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        // Only one byte is consumed, so those behind a broken first byte are judged afresh. A
        // stray byte is at least 0x80 and so takes exactly two bytes: 0xE9 becomes C3 A9.
        const unsigned char byte = static_cast<unsigned char>(text[at++]);
        out.push_back(static_cast<char>(0xC0 | byte >> 6));
        out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
    text.swap(out);
}

size_t characterBoundary(const char* text, size_t length, size_t limit)
{
    if (length <= limit)
        return length;
    // limit is below length here, so text[end] is the first byte cut off. If it continues a
    // character, the cut is inside one: "a" and C3 A9 with a limit of 2 keeps only the "a".
    size_t end = limit;
    // Back over continuation bytes to the start of the character cut through.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

void cutAtCharacter(std::string& text, size_t limit)
{
    text.resize(characterBoundary(text.data(), text.size(), limit));
}

namespace {

bool allowedInXml(unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of a well-formed reference at text[at] ('&'), or 0; `allowed` says
// whether a character reference names a character XML allows.
size_t referenceLength(const std::string& text, size_t at, bool& allowed)
{
    static const char* const entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    allowed = true;
    for (const char* entity : entities) {
        const size_t n = std::char_traits<char>::length(entity);
        // compare shortens its range at the end of the text, so a reference cut off there does not
        // match.
        if (text.compare(at, n, entity) == 0)
            return n;
    }
    size_t i = at + 1;
    if (i >= text.size() || text[i] != '#')
        return 0;
    ++i;
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex)
        ++i;
    // At most eight digits, which no number of either base overflows.
    const char* from = text.data() + i;
    // A ninth digit stands where the ";" is looked for, so a longer number is no reference, even
    // if it only has leading zeros.
    const char* to = from + (text.size() - i < 8 ? text.size() - i : 8);
    unsigned long value = 0;
    const char* end = nullptr;
    if (hex) {
        uint32_t number = 0;
        end = readHex(from, to, Blanks::none, HexOverflow::saturate, number);
        value = number;
    } else {
        int number = 0;
        end = readDecimal(from, to, bareDigits, number);
        value = static_cast<unsigned long>(number);
    }
    if (!end)
        return 0;
    i += static_cast<size_t>(end - from);
    if (i >= text.size() || text[i] != ';')
        return 0;
    // The length is answered for a forbidden character too: "&#0;" gives 4 with allowed false,
    // which tells the caller to drop it rather than escape its "&".
    allowed = allowedInXml(value);
    return i + 1 - at;
}

// Bytes at text[at] that XML forbids as they stand (a control character,
// U+FFFE, U+FFFF), or 0.
size_t forbiddenLength(const std::string& text, size_t at)
{
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        return 1;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF; the mask 0xFE lets one comparison take both.
    if (c == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE)
        return 3;
    return 0;
}

} // namespace

void makeWellFormedXml(std::string& text)
{
    makeValidUtf8(text);
    std::string out;
    bool copying = false; // out holds everything before `at`
    size_t at = 0;
    // Must be called before `at` moves on, as it copies exactly what lies before it. Later calls
    // do nothing.
    auto startCopy = [&] {
        if (!copying) {
            out.reserve(text.size());
            out.assign(text, 0, at);
            copying = true;
        }
    };
    while (at < text.size()) {
        if (text[at] == '&') {
            bool allowed = true;
            const size_t n = referenceLength(text, at, allowed);
            if (n > 0 && allowed) {
                if (copying)
                    out.append(text, at, n);
                at += n;
            } else if (n > 0) {
                startCopy();
                at += n;
            } else {
                // Only the "&" is replaced and stepped over; what follows is scanned as ordinary
                // text, so "a & b" becomes "a &amp; b".
                startCopy();
                out += "&amp;";
                ++at;
            }
            continue;
        }
        if (const size_t n = forbiddenLength(text, at)) {
            startCopy();
            at += n;
            continue;
        }
        if (copying)
            out.push_back(text[at]);
        ++at;
    }
    if (copying)
        text.swap(out);
}
