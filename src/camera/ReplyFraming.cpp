#include "camera/ReplyFraming.h"

#include <cstring>
#include <string_view>

#include "camera/ReplyParser.h"
#include "core/TextReaders.h"

namespace {

// What the head says about the body.
struct HeadFacts {
    bool lengthSeen = false;
    bool lengthReadable = true;
    uint64_t length = 0;
    bool transferCoded = false;
    bool chunkedLast = false;
};

// Past any length a reply can have: a larger one is read to the close.
constexpr int64_t lengthLimit = int64_t(1) << 40;

bool sameLetters(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

std::string_view trimmed(const char* from, const char* to)
{
    from = skipBlanks(from, to, Blanks::spaceTab);
    while (to > from && isBlank(to[-1], Blanks::lineBreaks))
        --to;
    return std::string_view(from, static_cast<size_t>(to - from));
}

// "Content-Length: 42", also as the list "42, 42" a proxy may make of two
// equal ones; lengths that differ cannot frame the reply.
void readContentLength(const char* from, const char* to, HeadFacts& facts)
{
    while (from < to) {
        const char* comma = static_cast<const char*>(std::memchr(from, ',', static_cast<size_t>(to - from)));
        const char* itemEnd = comma ? comma : to;
        const std::string_view item = trimmed(from, itemEnd);
        int64_t value = 0;
        const char* digitsEnd = readDecimal(item.data(), item.data() + item.size(), bareDigits, lengthLimit, value);
        if (!digitsEnd || digitsEnd != item.data() + item.size() || value >= lengthLimit ||
            (facts.lengthSeen && facts.length != static_cast<uint64_t>(value))) {
            facts.lengthReadable = false;
            return;
        }
        facts.lengthSeen = true;
        facts.length = static_cast<uint64_t>(value);
        from = comma ? comma + 1 : to;
    }
}

// "Transfer-Encoding: gzip, chunked": the body is chunked when chunked is the
// last coding; each further line adds its codings behind.
void readTransferCoding(const char* from, const char* to, HeadFacts& facts)
{
    const std::string_view value = trimmed(from, to);
    if (value.empty())
        return;
    facts.transferCoded = true;
    const size_t comma = value.rfind(',');
    const std::string_view last = comma == std::string_view::npos
                                      ? value
                                      : trimmed(value.data() + comma + 1, value.data() + value.size());
    facts.chunkedLast = sameLetters(last, "chunked");
}

struct HeaderRow {
    std::string_view name; // in lower case
    void (*read)(const char* from, const char* to, HeadFacts& facts);
};

// The headers that frame a reply; every other line is read over.
constexpr HeaderRow headerRows[] = {
    {"content-length", readContentLength},
    {"transfer-encoding", readTransferCoding},
};

// One past the empty line that ends the head in [from, end), or 0. Lines may
// end in LF alone.
uint32_t headEndIn(const char* buffer, uint32_t from, uint32_t end)
{
    for (uint32_t i = from; i < end; ++i) {
        const void* found = std::memchr(buffer + i, '\n', end - i);
        if (!found)
            return 0;
        i = static_cast<uint32_t>(static_cast<const char*>(found) - buffer);
        if (i + 1 < end && buffer[i + 1] == '\n')
            return i + 2;
        if (i + 2 < end && buffer[i + 1] == '\r' && buffer[i + 2] == '\n')
            return i + 3;
    }
    return 0;
}

} // namespace

const char* ReplyFraming::readHead(const char* buffer, uint32_t headEnd)
{
    HeadFacts facts;
    const char* const end = buffer + headEnd;
    const char* line = static_cast<const char*>(std::memchr(buffer, '\n', headEnd));
    while (line && ++line < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!lineEnd)
            lineEnd = end;
        const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(lineEnd - line)));
        if (colon) {
            const std::string_view name = trimmed(line, colon);
            for (const HeaderRow& row : headerRows)
                if (sameLetters(name, row.name))
                    row.read(colon + 1, lineEnd, facts);
        }
        line = lineEnd;
    }
    bodyStart = headEnd;
    // No body: the statuses that never have one (a HEAD is never sent).
    if (finalStatus == 101 || finalStatus == 204 || finalStatus == 304) {
        phase = Phase::Done;
        return nullptr;
    }
    // A transfer coding outranks any length; a body whose last coding is
    // not chunked ends only at the close.
    if (facts.transferCoded) {
        phase = facts.chunkedLast ? Phase::Chunked : Phase::UntilClose;
        return facts.chunkedLast ? nullptr : "a transfer coding other than chunked";
    }
    if (!facts.lengthReadable) {
        phase = Phase::UntilClose;
        return "a Content-Length that is no length";
    }
    if (facts.lengthSeen) {
        length = facts.length;
        phase = length == 0 ? Phase::Done : Phase::Length;
        return nullptr;
    }
    phase = Phase::UntilClose;
    return nullptr;
}

ReplyFraming::Result ReplyFraming::take(char* buffer, uint32_t from, uint32_t end)
{
    Result result;
    result.end = end;
    while (phase == Phase::Head) {
        static const char statusStart[] = "HTTP/";
        const uint32_t startLength = sizeof statusStart - 1;
        if (std::memcmp(buffer, statusStart, end < startLength ? end : startLength) != 0) {
            // No status line: a reply of the old kind, read to the close.
            phase = Phase::UntilClose;
            break;
        }
        // The last bytes looked at may hold the start of the empty line.
        const uint32_t headEnd = headEndIn(buffer, headScan > 3 ? headScan - 3 : 0, end);
        if (headEnd == 0) {
            headScan = end;
            return result;
        }
        const int status = replyStatusCode(std::string_view(buffer, headEnd < 64 ? headEnd : 64));
        if (status >= 100 && status < 200 && status != 101) {
            // An interim response: the final one follows it.
            std::memmove(buffer, buffer + headEnd, end - headEnd);
            end -= headEnd;
            from = from > headEnd ? from - headEnd : 0;
            headScan = 0;
            result.end = end;
            continue;
        }
        finalStatus = status;
        result.unread = readHead(buffer, headEnd);
        from = headEnd;
    }
    switch (phase) {
    case Phase::Length:
        if (end - bodyStart >= length) {
            result.end = static_cast<uint32_t>(bodyStart + length);
            phase = Phase::Done;
        }
        break;
    case Phase::Chunked: {
        const uint32_t codedFrom = from > bodyStart ? from : bodyStart;
        const ChunkedBody::Result decoded = chunks.decode(buffer, codedFrom, end);
        result.end = decoded.decodedEnd;
        if (decoded.status == ChunkedBody::Status::Done) {
            phase = Phase::Done;
        } else if (decoded.status == ChunkedBody::Status::Broken) {
            // What could be read is the reply; the rest cannot be.
            result.unread = decoded.rule;
            phase = Phase::Done;
        }
        break;
    }
    case Phase::Done:
        result.end = bodyStart < end ? bodyStart : end;
        break;
    case Phase::Head:
    case Phase::UntilClose:
        break;
    }
    result.status = phase == Phase::Done ? Status::Done : Status::NeedMore;
    return result;
}
