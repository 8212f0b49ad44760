#include "media/StreamFraming.h"

#include <cstring>
#include <new>

#include "core/TextReaders.h"
#include "media/StreamScan.h"

namespace framing {
namespace {

constexpr std::string_view httpStart = "HTTP/";
constexpr std::string_view headEnd = "\r\n\r\n";
constexpr std::string_view lineEnd = "\r\n";
constexpr std::string_view dashes = "--";
// A boundary line found inside the tail of a payload means the length runs
// past the part's end into the next one: a length too long by a little
// lands on the line ends of the next part's boundary or headers. The tail
// looked at is longer than a header block with its boundary line, and short
// enough to cost little next to the payload.
constexpr uint32_t payloadTailChecked = 512;
// No camera sends a response head or a part header block this long; a
// longer one is not one.
constexpr uint32_t headLimit = 16384;
constexpr uint32_t headerBlockLimit = 8192;
// Ten digits hold every length the buffer can.
constexpr uint32_t lengthDigitsLimit = 10;
// No type a camera sends is longer; a longer word is cut here.
constexpr size_t typeTokenLimit = 255;
// More line ends than these between a payload and the next boundary line,
// or more blanks behind a boundary, are no separator.
constexpr uint8_t lineEndsLimit = 8;
constexpr uint32_t paddingLimit = 32;
// A boundary line: two dashes, up to 70 boundary characters and CR LF.
constexpr uint32_t boundaryCharsLimit = 70;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const char* text, uint32_t length, std::string_view name)
{
    if (length != name.size())
        return false;
    for (uint32_t i = 0; i < length; ++i)
        if (lower(text[i]) != lower(name[i]))
            return false;
    return true;
}

// Characters of header names and of boundaries, one bit each.
constexpr uint8_t nameBit = 1, boundaryBit = 2;

struct CharClasses {
    uint8_t bits[256] = {};
    constexpr CharClasses()
    {
        for (int c = 0; c < 256; ++c) {
            bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (alnum)
                bits[c] = nameBit | boundaryBit;
        }
        for (const char* p = "!#$%&'*+-.^_`|~"; *p; ++p)
            bits[static_cast<unsigned char>(*p)] |= nameBit;
        for (const char* p = "'()+_,-./:=?"; *p; ++p)
            bits[static_cast<unsigned char>(*p)] |= boundaryBit;
    }
};

constexpr CharClasses charClasses;

bool isNameChar(char c) { return charClasses.bits[static_cast<unsigned char>(c)] & nameBit; }

bool isPadding(char c) { return c == ' ' || c == '\t'; }

// Calls line(name, nameLength, valueFrom, valueTo) for every "Name: value"
// line of [from, to); values are trimmed of blanks. A line that is no header
// line (no colon, or a name that is not a name) is read over: false when
// there was one.
template <typename Line> bool forEachHeader(const char* begin, uint32_t from, uint32_t to, Line line)
{
    bool every = true;
    uint32_t at = from;
    while (at < to) {
        const void* nl = std::memchr(begin + at, '\n', to - at);
        uint32_t end = nl ? static_cast<uint32_t>(static_cast<const char*>(nl) - begin) : to;
        uint32_t stop = end > at && begin[end - 1] == '\r' ? end - 1 : end;
        const void* colon = std::memchr(begin + at, ':', stop - at);
        bool header = colon != nullptr;
        uint32_t c = header ? static_cast<uint32_t>(static_cast<const char*>(colon) - begin) : stop;
        uint32_t nameEnd = c;
        while (nameEnd > at && isBlank(begin[nameEnd - 1], Blanks::spaceTab))
            --nameEnd;
        header = header && nameEnd > at;
        for (uint32_t i = at; header && i < nameEnd; ++i)
            header = isNameChar(begin[i]);
        if (header) {
            uint32_t v = c + 1, w = stop;
            while (v < w && isBlank(begin[v], Blanks::spaceTab))
                ++v;
            while (w > v && isBlank(begin[w - 1], Blanks::spaceTab))
                --w;
            line(begin + at, nameEnd - at, v, w);
        } else if (stop > at) {
            every = false;
        }
        at = end + 1;
    }
    return every;
}

struct NamedHeader {
    std::string_view name;
    HeaderValue PartHeaders::*field;
};

const NamedHeader partHeaderNames[] = {
    {"Content-Type", &PartHeaders::type}, {"Content-Length", &PartHeaders::length},
    {"X-Tag", &PartHeaders::tag},         {"X-Time", &PartHeaders::time},
    {"X-Alarm", &PartHeaders::alarm},     {"X-Timestamp", &PartHeaders::timestamp},
    {"X-Status", &PartHeaders::status},
};

PartHeaders readHeaders(const char* begin, uint32_t from, uint32_t to)
{
    PartHeaders headers;
    headers.wellFormed = forEachHeader(begin, from, to,
                                       [&](const char* name, uint32_t nameLength, uint32_t v, uint32_t w) {
                                           for (const NamedHeader& named : partHeaderNames) {
                                               if (!sameName(name, nameLength, named.name))
                                                   continue;
                                               HeaderValue& value = headers.*named.field;
                                               if (named.field == &PartHeaders::length && value.present &&
                                                   text(begin, value) != std::string_view(begin + v, w - v))
                                                   headers.lengthsDiffer = true;
                                               if (!value.present)
                                                   value = HeaderValue {true, v, w};
                                               break;
                                           }
                                       });
    return headers;
}

// Strict decimal digits, at most ten of them.
bool strictLength(const char* begin, const HeaderValue& v, uint64_t& length)
{
    uint32_t digits = v.to - v.from;
    if (digits == 0 || digits > lengthDigitsLimit)
        return false;
    uint64_t value = 0;
    for (uint32_t i = v.from; i < v.to; ++i) {
        if (begin[i] < '0' || begin[i] > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(begin[i] - '0');
    }
    length = value;
    return true;
}

StreamStep broken(StreamState& state, const char* rule)
{
    state.phase = StreamState::Phase::Resync;
    state.partKnown = false;
    state.scanned = 0;
    StreamStep s;
    s.kind = StepKind::Broken;
    s.rule = rule;
    return s;
}

StreamStep refused(const char* rule)
{
    StreamStep s;
    s.kind = StepKind::Refused;
    s.rule = rule;
    return s;
}

// The phase moved on without consuming: step again.
StreamStep again()
{
    StreamStep s;
    s.kind = StepKind::Skipped;
    return s;
}

StreamStep skipped(uint32_t consumed)
{
    StreamStep s;
    s.kind = consumed ? StepKind::Skipped : StepKind::NeedMore;
    s.consumed = consumed;
    return s;
}

enum class Found : uint8_t {
    No,
    Yes,
    NotYet, // the bytes so far agree; more decide
};

// Whether [at, end) starts with a boundary line of the connection: its
// delimiter, "--" behind it when it closes the body, blanks (transport
// padding) and CR LF. length is the line's, closes whether it closes.
Found ownLineAt(const StreamState& state, const char* at, const char* end, uint32_t& length, bool& closes)
{
    const std::string_view delimiter = state.boundary.delimiter();
    const uint32_t have = static_cast<uint32_t>(end - at);
    const uint32_t n = have < delimiter.size() ? have : static_cast<uint32_t>(delimiter.size());
    if (std::memcmp(at, delimiter.data(), n) != 0)
        return Found::No;
    if (n < delimiter.size())
        return Found::NotYet;
    uint32_t i = n;
    closes = false;
    if (i < have && at[i] == '-') {
        if (i + 1 >= have)
            return Found::NotYet;
        if (at[i + 1] != '-')
            return Found::No;
        closes = true;
        i += 2;
    }
    const uint32_t padded = i;
    while (i < have && isPadding(at[i]))
        if (++i - padded > paddingLimit)
            return Found::No;
    if (i >= have)
        return Found::NotYet;
    if (at[i] != '\r')
        return Found::No;
    if (i + 1 >= have)
        return Found::NotYet;
    if (at[i + 1] != '\n')
        return Found::No;
    length = i + 2;
    return Found::Yes;
}

// Whether [at, end) starts with a boundary line of any boundary, two
// dashes and up to 70 boundary characters (spaces among them) closed by
// CR LF.
Found anyLineAt(const char* at, const char* end)
{
    const uint32_t have = static_cast<uint32_t>(end - at);
    for (uint32_t i = 0; i < have; ++i) {
        const char c = at[i];
        if (i < 2) {
            if (c != '-')
                return Found::No;
        } else if (c == '\r') {
            if (i + 1 >= have)
                return Found::NotYet;
            return at[i + 1] == '\n' && i > 2 ? Found::Yes : Found::No;
        } else if ((!isBoundaryChar(c) && c != ' ') || i >= 2 + boundaryCharsLimit) {
            return Found::No;
        }
    }
    return Found::NotYet;
}

// A boundary line at the start of a line inside [from, to) of a payload's
// tail and the line end behind it: the length runs past the part's end into
// what follows it. The connection's own delimiter counts whatever follows
// it (no body holds it at a line's start), another boundary line (the
// camera may have changed its boundary) when it is complete; a line that is
// not complete there is none, so a payload may end in any byte. A boundary
// line always follows a line end: the one closing a part or the head.
bool boundaryInTail(const StreamState& state, const char* begin, uint32_t from, uint32_t to)
{
    const std::string_view delimiter = state.boundary.delimiter();
    const char* at = begin + from;
    const char* end = begin + to;
    // Every boundary line starts with two dashes, at the start of a line
    // (the byte before the tail is the block's or the payload's own).
    while (end - at >= 3) {
        const char* dash = static_cast<const char*>(std::memchr(at, '-', static_cast<size_t>(end - at - 2)));
        if (!dash)
            return false;
        at = dash + 1;
        if (dash[1] != '-' || dash == begin || dash[-1] != '\n')
            continue;
        if (static_cast<size_t>(end - dash) >= delimiter.size() &&
            std::memcmp(dash, delimiter.data(), delimiter.size()) == 0)
            return true;
        if (anyLineAt(dash, end) == Found::Yes)
            return true;
    }
    return false;
}

// The separator that follows a part's closing line end at [at, end): more
// line ends, then the boundary line.
struct Separator {
    Found found = Found::NotYet;
    uint32_t length = 0;        // line ends and boundary line
    uint8_t lineEnds = 1;       // the closing one included
    bool closes = false;        // the boundary line closes the body
    const char* line = nullptr; // where the boundary line stands
};

Separator separatorAt(const StreamState& state, const char* at, const char* end)
{
    Separator s;
    const char* p = at;
    while (end - p >= 2 && p[0] == '\r' && p[1] == '\n') {
        if (++s.lineEnds > lineEndsLimit) {
            s.found = Found::No;
            return s;
        }
        p += 2;
    }
    s.line = p;
    if (p == end || (end - p == 1 && *p == '\r'))
        return s;
    // The plain boundary line, as nearly every camera writes it.
    const std::string_view plain = state.boundary.plainLine();
    if (static_cast<size_t>(end - p) >= plain.size() && std::memcmp(p, plain.data(), plain.size()) == 0) {
        s.found = Found::Yes;
        s.length = static_cast<uint32_t>(p - at + plain.size());
        return s;
    }
    uint32_t lineLength = 0;
    s.found = ownLineAt(state, p, end, lineLength, s.closes);
    s.length = static_cast<uint32_t>(p - at) + lineLength;
    return s;
}

// No separator of the connection stands where one belongs: broken, unless
// another boundary line stands there (the camera changed its boundary, and
// no separator of this one will come again).
StreamStep separatorMismatch(StreamState& state, const Separator& separator, const char* end)
{
    Found other = separator.line ? anyLineAt(separator.line, end) : Found::No;
    if (other == Found::NotYet && !state.endOfStream)
        return skipped(0);
    if (other == Found::Yes)
        return refused("the boundary changed");
    return broken(state, "no separator after the part");
}

// The connection's boundary, when the response's content type names one:
// its "boundary" parameter, quoted or not, with the two dashes of the
// delimiter or without them (the family's cameras spell them out).
void takeBoundary(StreamState& state, const char* from, const char* to)
{
    static constexpr std::string_view name = "boundary";
    const char* p = from;
    while (p < to) {
        const char* semicolon = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(to - p)));
        if (!semicolon)
            return;
        p = skipBlanks(semicolon + 1, to, Blanks::spaceTab);
        const char* nameEnd = p;
        while (nameEnd < to && *nameEnd != '=' && *nameEnd != ';' && !isPadding(*nameEnd))
            ++nameEnd;
        const bool named = sameName(p, static_cast<uint32_t>(nameEnd - p), name);
        const char* v = skipBlanks(nameEnd, to, Blanks::spaceTab);
        if (!named || v == to || *v != '=')
            continue;
        v = skipBlanks(v + 1, to, Blanks::spaceTab);
        const char* w = v;
        if (v < to && *v == '"') {
            ++v;
            w = static_cast<const char*>(std::memchr(v, '"', static_cast<size_t>(to - v)));
            if (!w)
                return;
        } else {
            while (w < to && *w != ';' && !isPadding(*w))
                ++w;
        }
        const std::string_view value(v, static_cast<size_t>(w - v));
        char delimiter[StreamBoundary::Longest];
        const bool spelled = value.substr(0, dashes.size()) == dashes;
        const size_t length = spelled ? value.size() : dashes.size() + value.size();
        if (length > sizeof delimiter)
            return;
        std::memcpy(delimiter, dashes.data(), dashes.size());
        std::memcpy(delimiter + (spelled ? 0 : dashes.size()), value.data(), value.size());
        if (state.boundary.set(std::string_view(delimiter, length)))
            state.familySpelling = spelled;
        return;
    }
}

// The HTTP response head, when the stream starts with one: the boundary its
// content type names and its transfer coding. A body in chunked coding is
// decoded by the input before the parts are read from it; another coding
// cannot be read.
StreamStep headStep(StreamState& state, const char* begin, const char* end)
{
    uint32_t length = static_cast<uint32_t>(end - begin);
    uint32_t n = length < httpStart.size() ? length : static_cast<uint32_t>(httpStart.size());
    if (std::memcmp(begin, httpStart.data(), n) != 0) {
        state.headLength = 0;
        state.phase = StreamState::Phase::Sync;
        return again();
    }
    uint32_t last = find(begin, 0, end, headEnd);
    if (last == NotFound) {
        if (length > headLimit)
            return refused("response head too long");
        return skipped(0);
    }
    bool chunked = false, otherCoding = false;
    HeaderValue type;
    uint32_t fields = find(begin, 0, end, lineEnd) + static_cast<uint32_t>(lineEnd.size());
    forEachHeader(begin, fields, last + 2, [&](const char* name, uint32_t nameLength, uint32_t v, uint32_t w) {
        if (sameName(name, nameLength, "Content-Type") && !type.present)
            type = HeaderValue {true, v, w};
        if (!sameName(name, nameLength, "Transfer-Encoding"))
            return;
        for (uint32_t at = v; at < w;) {
            const void* comma = std::memchr(begin + at, ',', w - at);
            uint32_t stop = comma ? static_cast<uint32_t>(static_cast<const char*>(comma) - begin) : w;
            uint32_t a = at, b = stop;
            while (a < b && isPadding(begin[a]))
                ++a;
            while (b > a && isPadding(begin[b - 1]))
                --b;
            if (sameName(begin + a, b - a, "chunked"))
                chunked = true;
            else if (b > a && !sameName(begin + a, b - a, "identity"))
                otherCoding = true;
            at = stop + 1;
        }
    });
    if (otherCoding)
        return refused("a transfer coding other than chunked is not read");
    if (type.present)
        takeBoundary(state, begin + type.from, begin + type.to);
    state.chunked = chunked;
    state.headLength = last + static_cast<uint32_t>(headEnd.size());
    state.phase = StreamState::Phase::Sync;
    return skipped(state.headLength);
}

// Reads and checks the header block of the part at begin into the state;
// NeedMore while it is incomplete.
StreamStep readPartHead(StreamState& state, const char* begin, const char* end)
{
    const uint32_t available = static_cast<uint32_t>(end - begin);
    uint32_t blockEnd;
    uint32_t payload;
    if (available >= lineEnd.size() && std::memcmp(begin, lineEnd.data(), lineEnd.size()) == 0) {
        blockEnd = 0; // an empty header block
        payload = static_cast<uint32_t>(lineEnd.size());
    } else {
        uint32_t found = find(begin, 0, end, headEnd);
        if (found == NotFound || found > headerBlockLimit) {
            if (found != NotFound || available > headerBlockLimit)
                return broken(state, "header block too long");
            return skipped(0);
        }
        blockEnd = found + static_cast<uint32_t>(lineEnd.size());
        payload = found + static_cast<uint32_t>(headEnd.size());
    }
    const PartHeaders h = readHeaders(begin, 0, blockEnd);
    if (!h.length.present)
        return broken(state, "no Content-Length");
    // A line that is no header line is read over, unless it may have taken
    // the part's type with it (bytes in front of the type on its line): what
    // the part is must come from its own type line.
    if (!h.wellFormed && !h.type.present)
        return broken(state, "a header line that is no header line");
    if (h.lengthsDiffer)
        return broken(state, "two different Content-Length values");
    uint64_t length = 0;
    if (!strictLength(begin, h.length, length))
        return broken(state, "Content-Length is not a decimal number");
    if (length == 0)
        return broken(state, "empty part");
    if (static_cast<uint64_t>(payload) + length + lineEnd.size() >= state.scanLimit)
        return broken(state, "part larger than the receive buffer");
    state.partKnown = true;
    state.partHeaders = h;
    state.partPayload = payload;
    state.partLength = static_cast<uint32_t>(length);
    return again();
}

bool endsInLineEnd(const char* begin, uint32_t payload, uint32_t payloadEnd)
{
    return payloadEnd - payload >= lineEnd.size() &&
           std::memcmp(begin + payloadEnd - lineEnd.size(), lineEnd.data(), lineEnd.size()) == 0;
}

// A part is delivered once the line end that closes it is in (or the stream
// ended in order right behind its payload), never waiting for a separator
// that the camera may send only with the next part; what follows is the
// separator step's. Only a payload that itself ends in a line end waits for
// the separator: a length two bytes too long would run onto the line ends
// behind the payload, one too short would leave the payload's own behind
// it, so such a part stands only with as many line ends before the next
// boundary line as the stream's separators have. Whether a part is
// delivered never depends on where the reads ended.
StreamStep partStep(const Framing& framing, StreamState& state, const char* begin, const char* end, StreamPart& part)
{
    if (!state.partKnown) {
        StreamStep head = readPartHead(state, begin, end);
        if (!state.partKnown)
            return head;
    }
    const uint32_t available = static_cast<uint32_t>(end - begin);
    const uint32_t payload = state.partPayload;
    const uint32_t length = state.partLength;
    const uint32_t payloadEnd = payload + length;
    if (payloadEnd > available)
        return skipped(0);
    const uint32_t behind = available - payloadEnd;
    const char* closing = begin + payloadEnd;
    if ((behind >= 1 && closing[0] != '\r') || (behind >= 2 && closing[1] != '\n'))
        return broken(state, "no line end right after the payload");
    if (behind < 2 && !state.endOfStream)
        return skipped(0);
    const uint32_t partEnd = behind < 2 ? available : payloadEnd + 2;
    const uint32_t tail = length < payloadTailChecked ? length : payloadTailChecked;
    if (boundaryInTail(state, begin, payloadEnd - tail, partEnd))
        return broken(state, "Content-Length runs past the part");
    uint8_t lineEnds = state.lineEnds;
    if (endsInLineEnd(begin, payload, payloadEnd)) {
        Separator separator = separatorAt(state, closing + (partEnd - payloadEnd), end);
        if (behind >= 2 && separator.found == Found::No)
            return separatorMismatch(state, separator, end);
        if (separator.found == Found::NotYet && !state.endOfStream)
            return skipped(0);
        // At the stream's end the line ends that came count alone.
        lineEnds = behind < 2 ? 0 : separator.lineEnds;
        if (lineEnds != state.lineEnds)
            return broken(state, "Content-Length runs past the part");
    }
    state.partKnown = false;
    FramedPart framed {begin, state.partHeaders, payload, length};
    const char* rule = nullptr;
    StepKind kind = framing.meaning(state, framed, part, rule);
    if (kind == StepKind::Broken)
        return broken(state, rule);
    state.phase = StreamState::Phase::Separator;
    StreamStep s;
    s.kind = kind;
    s.consumed = partEnd;
    if (!framed.headers.wellFormed)
        s.notice = "a header line that is no header line was read over";
    return s;
}

// The separator is taken whole: its part went out already, and a separator
// judged on its whole line tells a changed boundary wherever the reads end.
// The line ends the connection's first separator came with are the
// stream's: a camera writes them the same way every time, and one odd
// separator (a part without its closing line end) does not change them.
StreamStep separatorStep(StreamState& state, const char* begin, const char* end)
{
    // The stream's own separator, as its parts come with it: its line ends
    // and the plain boundary line.
    if (state.lineEndsKnown) {
        const std::string_view plain = state.boundary.plainLine();
        const uint32_t extra = 2u * (state.lineEnds - 1u);
        const uint32_t length = extra + static_cast<uint32_t>(plain.size());
        if (static_cast<uint32_t>(end - begin) >= length &&
            std::memcmp(begin + extra, plain.data(), plain.size()) == 0 &&
            std::memcmp(begin, "\r\n\r\n\r\n\r\n\r\n\r\n\r\n", extra) == 0) {
            state.phase = StreamState::Phase::Part;
            return skipped(length);
        }
    }
    Separator separator = separatorAt(state, begin, end);
    if (separator.found == Found::No)
        return separatorMismatch(state, separator, end);
    if (separator.found == Found::NotYet)
        return skipped(0);
    if (!state.lineEndsKnown)
        state.lineEnds = separator.lineEnds;
    state.lineEndsKnown = true;
    state.phase = separator.closes ? StreamState::Phase::Ended : StreamState::Phase::Part;
    return skipped(separator.length);
}

// After a broken part the next boundary line opens the next part.
StreamStep resyncStep(StreamState& state, const char* begin, const char* end)
{
    return skipPast(state, begin, end, state.boundary.plainLine());
}

} // namespace

bool isBoundaryChar(char c) { return charClasses.bits[static_cast<unsigned char>(c)] & boundaryBit; }

uint32_t find(const char* begin, uint32_t from, const char* end, std::string_view pattern)
{
    uint32_t length = static_cast<uint32_t>(end - begin);
    return findBytes(begin, from, length, pattern);
}

int64_t decimalOrZero(const char* begin, const HeaderValue& v)
{
    int64_t value = 0;
    if (!v.present || !readDecimal(begin + v.from, begin + v.to, atoiNumber, INT32_MAX, value))
        return 0;
    return value;
}

StreamStep skipPast(StreamState& state, const char* begin, const char* end, std::string_view pattern)
{
    uint32_t found = find(begin, 0, end, pattern);
    if (found != NotFound) {
        state.phase = StreamState::Phase::Part;
        state.scanned = 0;
        return skipped(found + static_cast<uint32_t>(pattern.size()));
    }
    // Keep the bytes that may be the start of the pattern.
    uint32_t length = static_cast<uint32_t>(end - begin);
    uint32_t keep = static_cast<uint32_t>(pattern.size() - 1);
    uint32_t drop = length > keep ? length - keep : 0;
    if (static_cast<uint64_t>(state.scanned) + drop >= state.scanLimit)
        return refused("no separator within the receive buffer");
    state.scanned += drop;
    return skipped(drop);
}

StreamStep firstBoundaryLine(StreamState& state, const char* begin, const char* end)
{
    return skipPast(state, begin, end, state.boundary.plainLine());
}

StreamStep profileSync(StreamState& state, const char* begin, const char* end)
{
    if (state.synced)
        return firstBoundaryLine(state, begin, end);
    if (state.headLength > 0) {
        // The response head was read, with the boundary it names.
        state.synced = true;
        return again();
    }
    // Without a head the stream is read from the family's content type on.
    static constexpr std::string_view typeText = "multipart/x-mixed-replace;boundary=";
    char syncText[typeText.size() + StreamBoundary::Longest];
    std::memcpy(syncText, typeText.data(), typeText.size());
    std::memcpy(syncText + typeText.size(), state.boundary.delimiter().data(), state.boundary.length);
    StreamStep s = skipPast(state, begin, end, std::string_view(syncText, typeText.size() + state.boundary.length));
    if (state.phase == StreamState::Phase::Part) {
        state.synced = true;
        state.phase = StreamState::Phase::Sync;
    }
    return s;
}

std::string_view typeToken(const char* begin, const HeaderValue& v)
{
    if (!v.present)
        return {};
    // The value is trimmed of the blanks inside a line already.
    return readWordAt(begin + v.from, begin + v.to, Blanks::spaceTab, typeTokenLimit);
}

StreamStep step(const Framing& framing, StreamState& state, const char* begin, const char* end, StreamPart& part)
{
    if (begin >= end)
        return skipped(0);
    if (state.ownedBy != &framing) {
        // The form's first step on this connection.
        try {
            state.own = framing.newState ? framing.newState(state) : nullptr;
        } catch (const std::bad_alloc&) {
            return refused("no memory for the stream's state");
        }
        state.ownedBy = &framing;
    }
    // Until a separator shows them, the line ends before a boundary are the
    // family's for its own spelling of the boundary, one for others.
    if (state.lineEnds == 0 && state.phase != StreamState::Phase::Head)
        state.lineEnds = state.familySpelling ? framing.lineEnds : 1;
    switch (state.phase) {
    case StreamState::Phase::Head:
        return headStep(state, begin, end);
    case StreamState::Phase::Sync:
        return framing.sync(state, begin, end);
    case StreamState::Phase::Part:
        return partStep(framing, state, begin, end, part);
    case StreamState::Phase::Separator:
        return separatorStep(state, begin, end);
    case StreamState::Phase::Resync:
        return resyncStep(state, begin, end);
    case StreamState::Phase::Ended:
        return skipped(static_cast<uint32_t>(end - begin));
    }
    return skipped(0);
}

} // namespace framing

bool StreamBoundary::set(std::string_view delimiterText)
{
    const std::string_view text = delimiterText;
    if (text.size() < 3 || text.size() > Longest || text.substr(0, 2) != "--" || text.back() == ' ')
        return false;
    // A boundary may hold spaces, but not end in one.
    for (char c : text.substr(2))
        if (!framing::isBoundaryChar(c) && c != ' ')
            return false;
    std::memcpy(this->text, text.data(), text.size());
    this->text[text.size()] = '\r';
    this->text[text.size() + 1] = '\n';
    length = static_cast<uint8_t>(text.size());
    return true;
}

void StreamState::reset()
{
    phase = Phase::Head;
    synced = false;
    haveKeyFrame = false;
    endOfStream = false;
    boundary.set(familyDelimiter);
    chunked = false;
    lineEnds = 0;
    lineEndsKnown = false;
    familySpelling = true;
    headLength = 0;
    scanned = 0;
    partKnown = false;
    own.reset();
    ownedBy = nullptr;
}
