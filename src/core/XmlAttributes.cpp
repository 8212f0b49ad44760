/*
 * Reads attributes of host documents strictly and measures how deeply an XML text nests before it
 * is parsed. The attribute readers refuse a null element or a missing attribute and write value
 * only on success. The depth count is a single forward scan that recognises just enough markup to
 * tell opening tags from closing ones, and needs no parser.
 */
#include "core/XmlAttributes.h"

#include <climits>
#include <cstring>

#include <tinyxml.h>

bool parseDecimal(const char* text, size_t length, int& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty text and a lone sign both end here, as neither has a digit.
    if (i == length)
        return false;
    long long v = 0;
    for (; i < length; ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // The bound is one above INT_MAX so that "-2147483648" gets through; stopping here also
        // keeps v from overflowing on long runs of digits.
        if (v > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    // Without a minus sign 2147483648 passed the loop and is refused here.
    if (v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool readIntAttribute(const TiXmlElement* element, const char* name, int& value)
{
    if (!element)
        return false;
    const char* text = element->Attribute(name);
    if (!text)
        return false;
    return parseDecimal(text, std::strlen(text), value);
}

bool readTextAttribute(const TiXmlElement* element, const char* name, std::string& value)
{
    if (!element)
        return false;
    const char* text = element->Attribute(name);
    if (!text)
        return false;
    value = text;
    return true;
}

int xmlNestingDepth(const char* text, size_t length, int limit)
{
    int depth = 0;
    int deepest = 0;
    size_t i = 0;
    auto skipPast = [&](const char* end) {
        size_t n = std::strlen(end);
        while (i + n <= length && std::memcmp(text + i, end, n) != 0)
            ++i;
        // When the end mark is missing, the rest of the text counts as skipped and the scan ends.
        i = i + n <= length ? i + n : length;
    };
    while (i < length) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        // Comments and CDATA are tested before the general "<!" case, because a ">" inside them
        // does not end them.
        if (i + 4 <= length && std::memcmp(text + i, "<!--", 4) == 0) {
            skipPast("-->");
        } else if (i + 9 <= length && std::memcmp(text + i, "<![CDATA[", 9) == 0) {
            skipPast("]]>");
        } else if (i + 1 < length && (text[i + 1] == '?' || text[i + 1] == '!')) {
            skipPast(">");
        } else if (i + 1 < length && text[i + 1] == '/') {
            // A closing tag without an opening one does not take the depth below 0.
            if (depth > 0)
                --depth;
            skipPast(">");
        } else {
            // An opening tag; skip its attributes, whose values may hold '>'.
            ++i;
            char quote = 0;
            bool selfClosing = false;
            while (i < length) {
                char c = text[i++];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    // i is already past the ">", so the character before it is at i - 2, as the
                    // "/" in "<a/>".
                    selfClosing = i >= 2 && text[i - 2] == '/';
                    break;
                }
            }
            if (!selfClosing) {
                ++depth;
                if (depth > deepest)
                    deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
        }
    }
    return deepest;
}
