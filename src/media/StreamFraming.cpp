#include "media/StreamFraming.h"

#include <cstring>

#include "core/TextReaders.h"
#include "media/StreamScan.h"

namespace framing {
namespace {

constexpr std::string_view httpStart = "HTTP/";
constexpr std::string_view headEnd = "\r\n\r\n";
constexpr std::string_view lineEnd = "\r\n";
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

bool containsNoCase(const char* text, uint32_t length, std::string_view word)
{
    if (length < word.size())
        return false;
    for (uint32_t at = 0; at + word.size() <= length; ++at)
        if (sameName(text + at, static_cast<uint32_t>(word.size()), word))
            return true;
    return false;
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

// Calls line(name, nameLength, valueFrom, valueTo) for every "Name: value"
// line of [from, to); values are trimmed of blanks. False when a line is no
// header line (no colon, or a name that is not a name): such a block is no
// part's header block.
template <typename Line> bool forEachHeader(const char* begin, uint32_t from, uint32_t to, Line line)
{
    uint32_t at = from;
    while (at < to) {
        const void* nl = std::memchr(begin + at, '\n', to - at);
        uint32_t end = nl ? static_cast<uint32_t>(static_cast<const char*>(nl) - begin) : to;
        uint32_t stop = end > at && begin[end - 1] == '\r' ? end - 1 : end;
        const void* colon = std::memchr(begin + at, ':', stop - at);
        if (!colon)
            return false;
        uint32_t c = static_cast<uint32_t>(static_cast<const char*>(colon) - begin);
        uint32_t nameEnd = c;
        while (nameEnd > at && isBlank(begin[nameEnd - 1], Blanks::spaceTab))
            --nameEnd;
        if (nameEnd == at)
            return false;
        for (uint32_t i = at; i < nameEnd; ++i)
            if (!isNameChar(begin[i]))
                return false;
        uint32_t v = c + 1, w = stop;
        while (v < w && isBlank(begin[v], Blanks::spaceTab))
            ++v;
        while (w > v && isBlank(begin[w - 1], Blanks::spaceTab))
            --w;
        line(begin + at, nameEnd - at, v, w);
        at = end + 1;
    }
    return true;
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

// The available bytes at [at, end) agree with pattern[matched...]; sets
// complete when the rest of the pattern is all there.
bool agrees(const char* at, const char* end, std::string_view pattern, bool& complete)
{
    size_t have = static_cast<size_t>(end - at);
    size_t n = have < pattern.size() ? have : pattern.size();
    complete = n == pattern.size();
    return std::memcmp(at, pattern.data(), n) == 0;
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

// The HTTP response head, when the stream starts with one: a stream in a
// transfer coding carries the coding's framing between the parts' bytes,
// which no part framing can tell from payload.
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
    bool chunked = false;
    uint32_t fields = find(begin, 0, end, lineEnd) + static_cast<uint32_t>(lineEnd.size());
    forEachHeader(begin, fields, last + 2, [&](const char* name, uint32_t nameLength, uint32_t v, uint32_t w) {
        if (sameName(name, nameLength, "Transfer-Encoding") && containsNoCase(begin + v, w - v, "chunked"))
            chunked = true;
    });
    if (chunked)
        return refused("chunked transfer coding is not read");
    state.headLength = last + static_cast<uint32_t>(headEnd.size());
    state.phase = StreamState::Phase::Sync;
    return again();
}

// Whether [at, end) starts with a boundary line, "--" and up to 70
// boundary characters closed by CR LF: 1 yes, 0 no, -1 not known yet.
int boundaryLineAt(const char* at, const char* end)
{
    constexpr size_t longest = 2 + 70 + 2;
    size_t have = static_cast<size_t>(end - at);
    for (size_t i = 0; i < have && i < longest; ++i) {
        char c = at[i];
        if (i < 2) {
            if (c != '-')
                return 0;
        } else if (c == '\r') {
            if (i + 1 >= have)
                return -1;
            return at[i + 1] == '\n' && i > 2 ? 1 : 0;
        } else if (!isBoundaryChar(c)) {
            return 0;
        }
    }
    return have < longest ? -1 : 0;
}

// A boundary line (any boundary: the camera may have changed it) in the
// tail of a payload, or the payload ending in the start of one: the length
// runs past the part's end into what follows it.
bool boundaryInTail(const char* begin, uint32_t from, uint32_t to)
{
    const char* at = begin + from;
    const char* end = begin + to;
    while (at < end) {
        const char* dash = static_cast<const char*>(std::memchr(at, '-', static_cast<size_t>(end - at)));
        if (!dash)
            return false;
        if (boundaryLineAt(dash, end) != 0)
            return true;
        at = dash + 1;
    }
    return false;
}

// The bytes at [at, end) disagree with the separator: broken, unless
// another boundary line stands where this one belongs (the camera changed
// its boundary, and no separator of this one will come again).
StreamStep separatorMismatch(StreamState& state, const char* at, const char* end)
{
    const char* line = at;
    size_t skip = state.separatorLength - state.boundaryLine().size();
    if (skip > 0) {
        if (static_cast<size_t>(end - at) < skip)
            return skipped(0);
        line = at + skip;
    }
    int other = boundaryLineAt(line, end);
    if (other < 0)
        return skipped(0);
    if (other > 0)
        return refused("the boundary changed");
    return broken(state, "no separator after the part");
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
    if (!h.wellFormed)
        return broken(state, "a header line that is no header line");
    if (!h.length.present)
        return broken(state, "no Content-Length");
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

StreamStep partStep(const Framing& framing, StreamState& state, const char* begin, const char* end, StreamPart& part)
{
    if (!state.partKnown) {
        StreamStep head = readPartHead(state, begin, end);
        if (!state.partKnown)
            return head;
    }
    const uint32_t available = static_cast<uint32_t>(end - begin);
    const uint32_t payload = state.partPayload;
    const uint64_t length = state.partLength;
    const uint64_t partEnd = static_cast<uint64_t>(payload) + length + lineEnd.size();
    if (partEnd > available)
        return skipped(0);
    state.partKnown = false;
    FramedPart framed {begin, state.partHeaders, payload, 0};
    const uint32_t payloadEnd = payload + static_cast<uint32_t>(length);
    if (std::memcmp(begin + payloadEnd, lineEnd.data(), lineEnd.size()) != 0)
        return broken(state, "no line end right after the payload");
    bool complete = false;
    if (!agrees(begin + partEnd, end, state.separatorText(), complete))
        return separatorMismatch(state, begin + partEnd, end);
    // A payload that itself ends in a line end could be a length two bytes
    // long running onto the separator's own line end: only the whole
    // separator behind it tells.
    if (!complete && length >= lineEnd.size() &&
        std::memcmp(begin + payloadEnd - lineEnd.size(), lineEnd.data(), lineEnd.size()) == 0)
        return skipped(0);
    // A length that runs past the part's end onto a later line end carries
    // the boundary lines of what followed the part.
    if (boundaryInTail(begin,
                       payloadEnd - (length < payloadTailChecked ? static_cast<uint32_t>(length) : payloadTailChecked),
                       payloadEnd))
        return broken(state, "Content-Length runs past the part");
    framed.length = static_cast<uint32_t>(length);

    const char* rule = nullptr;
    StepKind kind = framing.meaning(state, framed, part, rule);
    if (kind == StepKind::Broken)
        return broken(state, rule);
    state.phase = StreamState::Phase::Separator;
    StreamStep s;
    s.kind = kind;
    s.consumed = static_cast<uint32_t>(partEnd);
    return s;
}

// The separator is taken whole: its part went out already, and a separator
// judged on its whole line tells a changed boundary wherever the reads end.
StreamStep separatorStep(StreamState& state, const char* begin, const char* end)
{
    bool complete = false;
    if (!agrees(begin, end, state.separatorText(), complete))
        return separatorMismatch(state, begin, end);
    if (!complete)
        return skipped(0);
    state.phase = StreamState::Phase::Part;
    return skipped(state.separatorLength);
}

// After a broken part the next boundary line opens the next part.
StreamStep resyncStep(StreamState& state, const char* begin, const char* end)
{
    return skipPast(state, begin, end, state.boundaryLine());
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

StreamStep profileSync(StreamState& state, const char* begin, const char* end)
{
    if (!state.synced) {
        // The response's content type names the boundary.
        static constexpr std::string_view typeText = "multipart/x-mixed-replace;boundary=";
        char syncText[typeText.size() + StreamBoundary::Longest];
        std::memcpy(syncText, typeText.data(), typeText.size());
        std::memcpy(syncText + typeText.size(), state.boundary.delimiter, state.boundary.length);
        StreamStep s = skipPast(state, begin, end, std::string_view(syncText, typeText.size() + state.boundary.length));
        if (state.phase == StreamState::Phase::Part) {
            state.synced = true;
            state.phase = StreamState::Phase::Sync;
        }
        return s;
    }
    return skipPast(state, begin, end, state.boundaryLine());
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
        state.own = framing.newState ? framing.newState(state) : nullptr;
        state.ownedBy = &framing;
        state.frameWith(framing.lineEnds);
    }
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
    }
    return skipped(0);
}

} // namespace framing

bool StreamBoundary::set(std::string_view text)
{
    if (text.size() < 3 || text.size() > Longest || text.substr(0, 2) != "--")
        return false;
    for (char c : text.substr(2))
        if (!framing::isBoundaryChar(c))
            return false;
    std::memcpy(delimiter, text.data(), text.size());
    length = static_cast<uint8_t>(text.size());
    return true;
}

void StreamState::frameWith(uint8_t lineEndCount)
{
    constexpr uint8_t mostLineEnds = 4;
    lineEnds = lineEndCount < 1 ? 1 : lineEndCount > mostLineEnds ? mostLineEnds : lineEndCount;
    uint8_t n = 0;
    for (uint8_t i = 1; i < lineEnds; ++i) {
        separator[n++] = '\r';
        separator[n++] = '\n';
    }
    std::memcpy(separator + n, boundary.delimiter, boundary.length);
    n = static_cast<uint8_t>(n + boundary.length);
    separator[n++] = '\r';
    separator[n++] = '\n';
    separatorLength = n;
}

void StreamState::reset(int64_t connectSeconds_)
{
    phase = Phase::Head;
    synced = false;
    haveKeyFrame = false;
    connectSeconds = connectSeconds_;
    boundary.set(familyDelimiter);
    frameWith(1);
    headLength = 0;
    scanned = 0;
    partKnown = false;
    own.reset();
    ownedBy = nullptr;
}
