/*
 * Turns the raw bytes of one request head into an HttpRequest and supplies the text codings that
 * go with it. A caller first finds where the head ends with findHeadEnd, then passes that range to
 * parseRequestHead, which cuts the request line, splits the query into decoded items and keeps the
 * Authorization value. The functions share no state, and results are copied into strings, so the
 * input buffer may be reused afterwards.
 */
#include "Http.h"

#include <cstdint>
#include <cstring>

#include "Escape.h"

namespace tavcam {
namespace {

// Folds only A to Z, so the result doesn't depend on the locale.
bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // CR is stripped at the end only, for a value whose line end was not fully cut off.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits before decoding, so an encoded "&" or "=" (%26, %3D) stays inside its key or value.
// "a=1&&b" gives a with value "1" and a bare b with hasValue false; the empty item between them is
// dropped.
void splitQuery(std::string_view query, std::vector<QueryItem>& items)
{
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (item.empty())
            continue;
        QueryItem out;
        // Only the first "=" divides: "a=b=c" has the value "b=c".
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            out.key = percentDecode(item);
        } else {
            out.key = percentDecode(item.substr(0, eq));
            out.value = percentDecode(item.substr(eq + 1));
            out.hasValue = true;
        }
        items.push_back(std::move(out));
    }
}

} // namespace

size_t findHeadEnd(std::string_view bytes)
{
    size_t at = bytes.find("\r\n\r\n");
    return at == std::string_view::npos ? std::string_view::npos : at + 4;
}

bool parseRequestHead(std::string_view head, HttpRequest& out)
{
    // Resetting first keeps items or credentials of an earlier request from surviving in a reused
    // object.
    out = HttpRequest();
    size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos)
        return false;
    std::string_view line = head.substr(0, lineEnd);
    size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos || sp1 == 0)
        return false;
    size_t sp2 = line.find(' ', sp1 + 1);
    // Rejects an empty target (two spaces in a row) and an empty version (nothing after the second
    // space).
    if (sp2 == std::string_view::npos || sp2 == sp1 + 1 || sp2 + 1 >= line.size())
        return false;
    out.method = std::string(line.substr(0, sp1));
    out.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    out.version = std::string(line.substr(sp2 + 1));
    // This view points into out.target, which must stay unchanged until the query has been split.
    std::string_view target = out.target;
    size_t q = target.find('?');
    out.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos)
        splitQuery(target.substr(q + 1), out.items);

    std::string_view rest = head.substr(lineEnd + 2);
    while (!rest.empty()) {
        size_t end = rest.find("\r\n");
        std::string_view header = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        size_t colon = header.find(':');
        // Also skips the empty line that ends the head.
        if (colon == std::string_view::npos)
            continue;
        // The first Authorization header wins; later ones are ignored.
        if (equalsIgnoreCase(header.substr(0, colon), "Authorization") && !out.hasAuthorization) {
            out.authorization = std::string(trim(header.substr(colon + 1)));
            out.hasAuthorization = true;
        }
    }
    return true;
}

std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the "%". A cut-off or non-hexadecimal escape is copied
        // literally, so "%4" stays "%4", while "%41" becomes "A". "+" is not turned into a space.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexDigitValue(text[i + 1]);
            int lo = hexDigitValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string base64Encode(std::string_view bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to uint8_t keep bytes from 0x80 up from being sign-extended into the
        // neighbouring bits.
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                     static_cast<uint8_t>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    size_t left = bytes.size() - i;
    // One or two bytes remain, padded to four characters: "M" gives "TQ==" and "Ma" gives "TWE=".
    if (left > 0) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (left == 2)
            v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += left == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace tavcam
