/*
 * Splits a recorded byte stream into its response head and whole parts, walking forward with an
 * offset p. Both cutters share the header and Content-Length checks but differ in what must
 * surround a payload. Bytes that merely run out end the list with error empty, while bytes that
 * break the format set error; parts cut before that are kept either way.
 */
#include "TavcamMultipart.h"

#include <cstdlib>

namespace {

// The separator is 18 bytes and begins with a blank line of its own; the boundary is 16 bytes and
// begins with a single CR LF.
const std::string kSeparator = "\r\n\r\n--myboundary\r\n";
const std::string kBoundary = "\r\n--myboundary\r\n";

bool parseHeaders(const std::string& block, TavcamPart& part, std::string& error)
{
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find("\r\n", start);
        if (end == std::string::npos)
            end = block.size();
        std::string line = block.substr(start, end - start);
        size_t colon = line.find(": ");
        // The colon is not in the allowed set, so the search stops there at the latest; an earlier
        // stop means a bad character in the name. "Content-Length: 512" has its colon at 14 and
        // passes.
        if (colon == std::string::npos || colon == 0 ||
            line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-") < colon) {
            error = "not a header line";
            return false;
        }
        part.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        start = end + 2;
    }
    return true;
}

bool lengthOf(const TavcamPart& part, size_t& length, std::string& error)
{
    std::string text = part.header("Content-Length");
    // An absent header gives empty text and fails here, as does "-5" for its sign. Nine digits at
    // most keep the value to 999999999, which fits a 32-bit size_t.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) {
        error = "Content-Length \"" + text + "\"";
        return false;
    }
    length = static_cast<size_t>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

} // namespace

bool TavcamPart::has(const std::string& name) const
{
    for (const auto& h : headers)
        if (h.first == name)
            return true;
    return false;
}

// With duplicate headers the first one sent wins.
std::string TavcamPart::header(const std::string& name) const
{
    for (const auto& h : headers)
        if (h.first == name)
            return h.second;
    return std::string();
}

TavcamCut cutSingleProfileStream(const std::string& s)
{
    TavcamCut cut;
    size_t head = s.find("\r\n\r\n");
    if (head == std::string::npos)
        return cut;
    cut.responseHead = s.substr(0, head + 4);
    // Compared from head, not head + 4: the blank line that ends the response head is also the
    // first four bytes of the separator.
    if (s.compare(head, kSeparator.size(), kSeparator) != 0) {
        cut.error = "no separator after the response head";
        return cut;
    }
    size_t p = head + kSeparator.size();
    cut.consumed = p;
    for (;;) {
        size_t end = s.find("\r\n\r\n", p);
        if (end == std::string::npos)
            return cut;
        TavcamPart part;
        size_t length = 0;
        if (!parseHeaders(s.substr(p, end - p), part, cut.error) || !lengthOf(part, length, cut.error))
            return cut;
        size_t payload = end + 4;
        // A payload that is complete but lacks its full separator is held back, since its end
        // cannot be checked yet.
        if (payload + length + kSeparator.size() > s.size())
            return cut;
        if (s.compare(payload + length, kSeparator.size(), kSeparator) != 0) {
            cut.error = "payload not followed by the separator";
            return cut;
        }
        part.payload = s.substr(payload, length);
        cut.parts.push_back(std::move(part));
        // The separator was consumed with this part, so p already points at the next part's first
        // header.
        p = payload + length + kSeparator.size();
        cut.consumed = p;
    }
}

TavcamCut cutProfileStream(const std::string& s)
{
    TavcamCut cut;
    size_t head = s.find("\r\n\r\n");
    if (head == std::string::npos)
        return cut;
    cut.responseHead = s.substr(0, head + 4);
    // With the blank line at 96, the head covers 100 bytes and the first boundary is compared from
    // 98, sharing two bytes with it.
    size_t p = head + 2; // the head's last CR LF opens the first boundary
    cut.consumed = head + 4;
    for (;;) {
        if (s.size() < p + kBoundary.size())
            return cut;
        if (s.compare(p, kBoundary.size(), kBoundary) != 0) {
            cut.error = "part not opened by the boundary";
            return cut;
        }
        size_t headers = p + kBoundary.size();
        size_t end = s.find("\r\n\r\n", headers);
        if (end == std::string::npos)
            return cut;
        TavcamPart part;
        size_t length = 0;
        if (!parseHeaders(s.substr(headers, end - headers), part, cut.error) || !lengthOf(part, length, cut.error))
            return cut;
        size_t payload = end + 4;
        // The length alone ends a part in this form, so a payload that reaches exactly the end of
        // the bytes is accepted.
        if (payload + length > s.size())
            return cut;
        part.payload = s.substr(payload, length);
        cut.parts.push_back(std::move(part));
        // Nothing is skipped here: the next round expects the boundary's CR LF directly after the
        // payload.
        p = payload + length;
        cut.consumed = p;
    }
}
