/*
 * Takes HTTP responses apart from strings held whole in memory. splitResponse separates head from
 * body, responseHeader looks up a field in that head, decodeChunked undoes the chunked coding and
 * readMultipart cuts the result into parts. Both body readers move an offset forward line by line
 * and hand back what they had when they stopped: malformed input sets error, while input that
 * merely ends early leaves error empty.
 */
#include "support/HttpBodyReader.h"

#include <cstdlib>

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// The line that starts at `at`, without its line end; next gets the offset
// behind it. False when no line end follows.
bool lineAt(const std::string& text, size_t at, std::string& line, size_t& next)
{
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos)
        return false;
    // Both CR LF and a bare LF end a line: "5\r\n" at offset 0 gives the line "5" and next = 3.
    // The test nl > at keeps an empty line from looking at a byte of the line before.
    size_t end = nl > at && text[nl - 1] == '\r' ? nl - 1 : nl;
    line = text.substr(at, end - at);
    next = nl + 1;
    return true;
}

// The next boundary line "--word" at a line's start, from `from` on.
size_t findDelimiter(const std::string& body, const std::string& word, size_t from)
{
    const std::string dashes = "--" + word;
    // A match inside a line is passed over and the search goes on one byte later. The close
    // delimiter "--word--" matches as well; readMultipart tells it apart.
    for (size_t at = body.find(dashes, from); at != std::string::npos; at = body.find(dashes, at + 1))
        if (at == 0 || body[at - 1] == '\n')
            return at;
    return std::string::npos;
}

} // namespace

ChunkedReading decodeChunked(const std::string& coded)
{
    ChunkedReading out;
    size_t at = 0;
    for (;;) {
        std::string line;
        size_t next = 0;
        if (!lineAt(coded, at, line, next))
            return out;
        // Without a semicolon substr takes the whole line; with one, the extension is cut off, so
        // "1A;x=y" leaves "1A", which is 26.
        size_t semicolon = line.find(';');
        std::string digits = trim(line.substr(0, semicolon));
        if (semicolon != std::string::npos)
            ++out.extensions;
        char* end = nullptr;
        unsigned long long size = std::strtoull(digits.c_str(), &end, 16);
        // The whole field must be a number. The limit of 2^32 also rejects the maximum that
        // strtoull returns on overflow, and keeps size + 2 below from wrapping.
        if (digits.empty() || *end != '\0' || size > (1ull << 32)) {
            out.error = "no chunk size: " + line;
            return out;
        }
        at = next;
        if (size == 0) {
            // Reads lines up to and including the blank one. For "0\r\n\r\n" the trailer is just
            // "\r\n"; if the blank line has not come, complete stays false.
            size_t trailerEnd = at;
            for (;;) {
                if (!lineAt(coded, trailerEnd, line, next))
                    return out;
                trailerEnd = next;
                if (line.empty())
                    break;
            }
            out.trailer = coded.substr(at, trailerEnd - at);
            out.complete = true;
            return out;
        }
        // Waits for the data and its CR LF together, so a cut-off chunk adds nothing to data. For
        // "3\r\nabc\r\n" at is 3 and the 5 bytes left are just enough.
        if (coded.size() - at < size + 2)
            return out;
        out.data.append(coded, at, size);
        ++out.chunks;
        at += size;
        if (coded.compare(at, 2, "\r\n") != 0) {
            out.error = "no line end behind a chunk";
            return out;
        }
        at += 2;
    }
}

std::string MultipartPart::header(const std::string& name) const
{
    // A header that is present but empty gives the same result as one that is absent.
    for (const auto& h : headers)
        if (lower(h.first) == lower(name))
            return h.second;
    return std::string();
}

MultipartBody readMultipart(const std::string& body, const std::string& word)
{
    MultipartBody out;
    size_t at = findDelimiter(body, word, 0);
    if (at == std::string::npos) {
        out.error = "no boundary line";
        return out;
    }
    out.preamble = body.substr(0, at);
    // At the top of each turn at stands on the first dash of a boundary line.
    for (;;) {
        std::string line;
        size_t next = 0;
        if (!lineAt(body, at, line, next))
            return out;
        if (trim(line) == "--" + word + "--")
            return out; // the close delimiter
        MultipartPart part;
        size_t cursor = next;
        for (;;) {
            if (!lineAt(body, cursor, line, next))
                return out;
            cursor = next;
            if (line.empty())
                break;
            // Only the first colon splits, so a value may hold colons itself.
            size_t colon = line.find(':');
            if (colon == std::string::npos) {
                out.error = "a header line without a colon: " + line;
                return out;
            }
            part.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
        std::string length = part.header("Content-Length");
        size_t following;
        if (!length.empty()) {
            unsigned long long n = std::strtoull(length.c_str(), nullptr, 10);
            if (body.size() - cursor < n)
                return out;
            part.payload = body.substr(cursor, n);
            cursor += n;
            // The search starts behind the counted bytes, so boundary text inside the payload does
            // not cut it. If no boundary follows, the part is still kept and after takes the rest
            // of the body.
            following = findDelimiter(body, word, cursor);
        } else {
            following = findDelimiter(body, word, cursor);
            if (following == std::string::npos)
                return out;
            // The line end before a boundary belongs to the boundary, not to the payload. In
            // "abc\r\n--word" from cursor 0, following is 5 and end steps back to 3: the payload
            // is "abc" and after is "\r\n".
            size_t end = following;
            if (end > cursor && body[end - 1] == '\n')
                --end;
            if (end > cursor && body[end - 1] == '\r')
                --end;
            part.payload = body.substr(cursor, end - cursor);
            cursor = end;
        }
        part.after = body.substr(cursor, following == std::string::npos ? std::string::npos : following - cursor);
        out.parts.push_back(std::move(part));
        if (following == std::string::npos)
            return out;
        at = following;
    }
}

bool splitResponse(const std::string& response, std::string& head, std::string& body)
{
    size_t end = response.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    // The head keeps its blank line: responseHeader needs the CR LF behind the last header to see
    // that header at all.
    head = response.substr(0, end + 4);
    body = response.substr(end + 4);
    return true;
}

std::string responseHeader(const std::string& head, const std::string& name)
{
    // The first CR LF ends the status line, which is therefore never searched. Each later turn
    // starts from the CR LF that ended the line before.
    size_t at = head.find("\r\n");
    while (at != std::string::npos) {
        size_t start = at + 2;
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos || end == start)
            break;
        std::string line = head.substr(start, end - start);
        size_t colon = line.find(':');
        if (colon != std::string::npos && lower(trim(line.substr(0, colon))) == lower(name))
            return trim(line.substr(colon + 1));
        at = end;
    }
    return std::string();
}
