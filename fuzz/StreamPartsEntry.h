// The stream parsers fed in reads of arbitrary size, called directly over a
// receive buffer kept by the input's own rules (ReceiveBuffer). The first
// byte picks the row of the forms' table (bits 0-1 and 4-5, the row's number
// modulo the rows; its parts are built from the form's fixture), whether the
// reads that start between parts go through the shared read buffer (bit 6)
// and what the rest is (bit 7): a raw stream, or a script that builds a
// stream from known parts and corruptions of them. The second byte gives the
// buffer size (256 bytes per step, from 256); the third the count of read
// sizes that follow (0 to 15), each read one to 256 bytes, used in turn until
// the stream is used up (without any, the stream comes in one read).
//
// The script is pairs of bytes (operation, argument): operations 0 to 5 add
// a video part of argument + 1 payload bytes, 6 an audio part; the others
// spoil the part that comes next (its length off by the signed argument, a
// second length, none, a length that is not digits, an empty part, no line
// end after it, a changed boundary in front of it, an audio part without its
// tag) or put argument + 1 bytes of noise between two parts. Every payload
// is unique; a delivered part must be a good one, delivered whole and in
// order, whatever the reads.
#ifndef TAVPI_FUZZ_STREAMPARTSENTRY_H
#define TAVPI_FUZZ_STREAMPARTSENTRY_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "FuzzHost.h"
#include "media/ReceiveBuffer.h"
#include "media/StreamParts.h"
#include "support/StreamFormFixtures.h"

namespace fuzzing {

struct Delivered {
    bool video;
    std::string payload;
    bool operator==(const Delivered& o) const { return video == o.video && payload == o.payload; }
};

struct StreamPartsOutcome {
    std::vector<Delivered> frames;
    std::vector<Delivered> wholeFrames;
    // False when a clean stream (no broken part either way) that fitted the
    // buffer reached the host differently in reads than at once. Reads may
    // deliver a last part that the stream at once still holds (a part goes
    // out on its closing line end, before what follows it is judged), so the
    // frames at once must be where the frames in reads begin.
    bool sameAsWhole = true;
    // False when a built stream delivered something that was not one of its
    // good parts, whole and in order.
    bool onlyGoodParts = true;
    size_t goodParts = 0;
    bool spoiled = false;
};

namespace detail {

// The row of the forms' table the first byte's bits 0-1 and 4 number.
inline const StreamForm* formOf(uint8_t mode)
{
    unsigned count = 0;
    const StreamForm* forms = streamForms(count);
    const unsigned index = (mode & 3u) | ((mode >> 2) & 4u);
    return count ? &forms[index % count] : nullptr;
}

struct FeedResult {
    std::vector<Delivered> frames;
    bool broken = false;
};

// The stream's bytes kept by the input's own buffer rules (ReceiveBuffer),
// reads through the shared buffer among them when shareReads is set, a
// chunked body decoded as the input decodes it, and parsed as the input
// parses them, to the stream's orderly end.
inline FeedResult feed(const StreamForm& form, uint32_t bufferSize, bool shareReads, const std::vector<uint32_t>& reads,
                       const char* stream, size_t length)
{
    FeedResult out;
    // The shared buffer takes the size of its first claim: the largest any
    // input here asks for.
    static const bool sharedSized = [] {
        if (claimSharedReadBuffer(1u << 20))
            releaseSharedReadBuffer();
        return true;
    }();
    (void)sharedSized;
    struct Memory {
        explicit Memory(uint32_t size) : size(size), data(allocateReceiveBuffer(size)) { }
        ~Memory() { releaseReceiveBuffer(data, size); }
        uint32_t size;
        char* data;
    } memory(bufferSize);
    if (!memory.data)
        return out;
    char* data = memory.data;
    uint32_t received = 0;
    ReceiveBuffer held(data, received, bufferSize);
    held.restart();
    StreamState state;
    state.reset();
    state.scanLimit = bufferSize;
    state.arrivalMilliseconds = 1300000000000;
    // One pass of the parser over what is held; false when the stream is
    // given up.
    auto parse = [&]() {
        if (held.bodyStatus() == ChunkedBody::Status::Done)
            state.endOfStream = true;
        for (int still = 0; held.unparsedLength() > 0 && still < 8;) {
            StreamPart part;
            const char* begin = data + held.parseStart();
            StreamStep step = form.step(state, begin, data + received, part);
            if (step.kind == StepKind::NeedMore)
                break;
            if (step.consumed > held.unparsedLength())
                std::abort(); // a parser consumed bytes it was not given
            if (step.kind == StepKind::Video || step.kind == StepKind::Audio) {
                if (part.payload > step.consumed || part.length > step.consumed - part.payload)
                    std::abort(); // a payload outside the part
                out.frames.push_back({step.kind == StepKind::Video, std::string(begin + part.payload, part.length)});
                held.notePartSize(step.consumed);
            }
            if (step.kind == StepKind::Broken)
                out.broken = true;
            if (step.kind == StepKind::Refused) {
                out.broken = true;
                return false;
            }
            still = step.consumed ? 0 : still + 1;
            held.consume(step.consumed);
            if (state.chunked && !held.decodesChunked()) {
                held.decodeChunked(held.parseStart());
                if (held.bodyStatus() == ChunkedBody::Status::Done)
                    state.endOfStream = true;
            }
        }
        if (held.bodyStatus() == ChunkedBody::Status::Broken) {
            out.broken = true;
            return false;
        }
        return held.bodyStatus() != ChunkedBody::Status::Done;
    };
    size_t at = 0;
    bool open = true;
    for (size_t turn = 0; open && at < length; ++turn) {
        if (!held.beginRead(shareReads && held.unparsedLength() <= ReceiveBuffer::SmallRemainder))
            return out; // a full buffer: the input closes the stream
        const uint32_t asked = held.readRoom(held.decodesChunked() ? 0 : state.partExtent());
        size_t want = reads.empty() ? length - at : reads[turn % reads.size()];
        want = std::min<size_t>(std::min<size_t>(want, length - at), asked);
        iovec slices[ReceiveBuffer::MostSlices];
        fillSlices(slices, held.planRead(asked, slices), stream + at, want);
        at += want;
        held.noteRead(static_cast<uint32_t>(want), asked, static_cast<int64_t>(turn) * 500);
        held.appended(static_cast<uint32_t>(want));
        open = parse();
        const bool full = held.afterParse();
        held.endRead();
        if (full)
            return out;
    }
    // The camera ended the stream in order: what it sent whole is read.
    if (open) {
        state.endOfStream = true;
        parse();
    }
    return out;
}

// A built stream and its good parts.
struct Script {
    std::string stream;
    std::vector<Delivered> good;
    bool spoiled = false;
};

enum Spoil {
    None,
    Longer,
    TwoLengths,
    NoLength,
    NotDigits,
    Empty,
    NoLineEnd,
    OtherBoundary,
    UntaggedAudio
};

using formfixture::FormFixture;

// How the built stream is framed (the first byte's bits 2-3): the family's
// way, one line end before the boundary with a boundary named the standard
// way, extra line ends, or a boundary of its own named in quotes.
struct BuiltFraming {
    const char* contentType;
    const char* delimiter;
    // Line ends between a part's closing line end and the boundary line;
    // null: the family's (a blank line in the single-profile streams).
    const char* extraLineEnds;
};

inline const BuiltFraming builtFramings[4] = {
    {"multipart/x-mixed-replace;boundary=--myboundary", "--myboundary", nullptr},
    {"multipart/x-mixed-replace;boundary=myboundary", "--myboundary", ""},
    {"multipart/x-mixed-replace;boundary=--myboundary", "--myboundary", "\r\n\r\n"},
    {"multipart/x-mixed-replace; boundary=\"cam 7\"", "--cam 7", ""},
};

struct Builder {
    const FormFixture& form;
    const BuiltFraming& framing;
    bool chunked;
    Script script;

    std::string extra() const
    {
        return framing.extraLineEnds ? framing.extraLineEnds : form.singleProfile ? "\r\n" : "";
    }
    // The parser takes the stream's line ends from the first separator it
    // reads: the one behind the first part it delivers. countRead: that
    // part went before; countRight: its separator was as every other.
    bool countRead = false;
    bool countRight = false;
    // The line ends the parser goes by are not the stream's: before the
    // first separator, in a stream whose line ends differ from what its
    // cameras are taken to write; after an odd first separator, for good.
    bool countUnknown() const { return countRead ? !countRight : framing.extraLineEnds && *framing.extraLineEnds; }
};

inline std::string payloadBytes(const FormFixture& form, bool video, size_t index, size_t length, uint8_t arg,
                                bool lineEndTail)
{
    // A start that makes the part a frame the form delivers, then bytes that
    // are neither CR, LF nor '-', with the part's number in them; the last
    // byte any, and some payloads end in a line end or two dashes.
    std::string out = video ? form.plainFrame("") : std::string();
    out += "P" + std::to_string(index) + ":";
    uint32_t x = static_cast<uint32_t>(index) * 2654435761u + 7;
    while (out.size() + 1 < length) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out += static_cast<char>(0x80 | (x & 0x7F));
    }
    out += static_cast<char>(arg);
    if (arg % 16 == 15 && lineEndTail)
        out += "\r\n";
    else if (arg % 16 == 14)
        out += "--";
    return out;
}

inline void addPart(Builder& b, bool video, size_t length, Spoil spoil, uint8_t arg, size_t index, uint8_t bodyArg)
{
    Script& s = b.script;
    const FormFixture& form = b.form;
    // A length short by exactly the line ends a payload ends in cannot be
    // told from a right one before the separator, which a part is not held
    // back for; nor can a payload's own line ends while the stream's
    // separators are not known. Such payloads end in no line end.
    const bool lineEndTail = !(spoil == Longer && static_cast<int8_t>(arg) < 0) && !b.countUnknown();
    std::string payload = spoil == Empty ? std::string()
                                         : payloadBytes(form, video, index, length, bodyArg, lineEndTail);
    std::string type = video ? form.videoType : form.audioType;
    std::string declared = std::to_string(payload.size());
    if (spoil == Longer) {
        long long delta = static_cast<int8_t>(arg);
        if (delta == 0)
            delta = 1;
        // A length that runs onto the line ends of a stream whose separators
        // are not known yet cannot be told from a right one.
        if (b.countUnknown() && delta % 2 == 0)
            delta += 1;
        long long value = static_cast<long long>(payload.size()) + delta;
        declared = std::to_string(value < 0 ? -value : value);
        if (value == 0 || static_cast<size_t>(value < 0 ? -value : value) == payload.size())
            declared = std::to_string(payload.size() + 1);
    }
    static const char* const notDigits[] = {"0x10", "+", "1a", "", "-1", "1 2", "one"};
    if (spoil == NotDigits)
        declared = notDigits[arg % 7] + (arg % 7 < 3 ? declared : std::string());
    std::string head = "Content-Type: " + type + "\r\n";
    if (spoil != NoLength)
        head += "Content-Length: " + declared + "\r\n";
    if (spoil == TwoLengths)
        head += "Content-Length: " + std::to_string(payload.size() + 1 + arg) + "\r\n";
    if (spoil != UntaggedAudio)
        head += form.lines(true, !video, index + 1);
    head += "\r\n";
    const char* closing = spoil == NoLineEnd ? "" : "\r\n";
    // The boundary line in front of the part changes.
    if (spoil == OtherBoundary && s.stream.size() >= 3)
        s.stream.replace(s.stream.size() - 3, 1, "X");
    s.stream += head + payload + closing + b.extra() + b.framing.delimiter + "\r\n";
    // Any part's true payload may arrive (a spoiled neighbour may cost a
    // good part, never make a false one); a wrong length never gives one.
    if (!payload.empty())
        s.good.push_back({video, payload});
    if (spoil != None)
        s.spoiled = true;
    // A part without its closing line end in a stream with more line ends
    // before its boundary is a part framed right, with one line end less.
    const bool delivered = spoil == None || (spoil == NoLineEnd && !b.extra().empty());
    if (delivered && !b.countRead) {
        b.countRead = true;
        b.countRight = spoil == None;
    }
}

// The body after the head in chunks whose sizes follow from seed, some with
// extensions, and the last chunk with a trailer. For some seeds the chunks
// have one size, now and then one of another size or with an extension, as
// a server that cuts the body evenly sends them: the input's spread reads
// foretell where their framing stands, and these are where it is not.
inline std::string chunkCoded(const std::string& body, uint8_t seed)
{
    std::string out;
    const bool even = (seed & 0x40) != 0;
    size_t turn = 0;
    for (size_t at = 0; at < body.size(); ++turn) {
        const size_t chunk = !even ? 1 + (turn * 37 + seed) % 300 : turn % 11 == 10 ? 1 + seed % 13 : 16 + seed % 61;
        const size_t n = std::min<size_t>(chunk, body.size() - at);
        const bool extension = even ? turn % 13 == 12 : turn % 5 == 4;
        char size[24];
        std::snprintf(size, sizeof size, turn % 3 ? "%zx" : "%zX", n);
        out += std::string(size) + (extension ? ";ext=1" : "") + "\r\n" + body.substr(at, n) + "\r\n";
        at += n;
    }
    return out + "0\r\nX-Trailer: end\r\n\r\n";
}

inline Script build(const FormFixture& form, uint8_t mode, FuzzBytes& bytes)
{
    Builder b {form, builtFramings[(mode >> 2) & 3], (mode & 0x20) != 0, {}};
    Script& s = b.script;
    const uint8_t chunking = b.chunked ? bytes.take() : 0;
    const bool single = form.singleProfile;
    std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + b.framing.contentType + "\r\n" +
                       (b.chunked ? "Transfer-Encoding: chunked\r\n" : "") + "\r\n";
    s.stream = b.framing.delimiter + std::string("\r\n");
    Spoil next = None;
    uint8_t nextArg = 0;
    size_t index = 0;
    while (bytes.remaining() >= 2 && s.stream.size() < 16384) {
        uint8_t op = bytes.take() % 16;
        uint8_t arg = bytes.take();
        if (op <= 6) {
            bool video = op < 6;
            Spoil spoil = next;
            if (spoil == UntaggedAudio && (!single || video))
                spoil = None;
            addPart(b, video, static_cast<size_t>(arg) + 1 + (video ? 5 : 0), spoil, nextArg, index++, arg);
            next = None;
        } else if (op == 15) {
            uint32_t x = 0x9E3779B9u ^ arg;
            for (int i = 0; i <= arg; ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                s.stream += static_cast<char>(x & 0xFF);
            }
            s.spoiled = true;
        } else {
            next = static_cast<Spoil>(op - 6);
            nextArg = arg;
        }
    }
    s.stream = head + (b.chunked ? chunkCoded(s.stream, chunking) : s.stream);
    return s;
}

// Every delivered part is a good one, none twice, in the order sent.
inline bool onlyGood(const std::vector<Delivered>& frames, const std::vector<Delivered>& good)
{
    size_t next = 0;
    for (const Delivered& f : frames) {
        size_t i = next;
        while (i < good.size() && !(good[i] == f))
            ++i;
        if (i == good.size())
            return false;
        next = i + 1;
    }
    return true;
}

} // namespace detail

inline StreamPartsOutcome streamParts(const uint8_t* data, size_t size)
{
    FuzzBytes bytes(data, size);
    const uint8_t mode = bytes.take();
    const uint32_t bufferSize = 256u * (1u + bytes.take());
    std::vector<uint32_t> reads(bytes.take() % 16);
    for (uint32_t& read : reads)
        read = 1u + bytes.take();
    const StreamForm* form = detail::formOf(mode);
    const formfixture::FormFixture* fixture = form ? formfixture::fixtureOf(*form) : nullptr;
    const bool shareReads = (mode & 0x40) != 0;
    StreamPartsOutcome outcome;
    if (!form || !fixture)
        return outcome;
    // The parsers read no clock but an unreadable time stamp's.
    FuzzHost host;

    if (mode & 0x80) {
        detail::Script script = detail::build(*fixture, mode, bytes);
        outcome.goodParts = script.good.size();
        outcome.spoiled = script.spoiled;
        detail::FeedResult fed = detail::feed(*form, bufferSize, shareReads, reads, script.stream.data(),
                                              script.stream.size());
        outcome.frames = fed.frames;
        outcome.onlyGoodParts = detail::onlyGood(fed.frames, script.good);
        // Nothing spoiled and everything fits: every good part arrives.
        if (!script.spoiled && script.stream.size() < bufferSize / 2 && fed.frames.size() != script.good.size())
            outcome.onlyGoodParts = false;
        return outcome;
    }
    detail::FeedResult fed = detail::feed(*form, bufferSize, shareReads, reads, bytes.rest(), bytes.remaining());
    outcome.frames = fed.frames;
    if (!reads.empty() && bytes.remaining() < bufferSize - 1) {
        detail::FeedResult whole = detail::feed(*form, bufferSize, false, {}, bytes.rest(), bytes.remaining());
        outcome.wholeFrames = whole.frames;
        if (!fed.broken && !whole.broken)
            outcome.sameAsWhole = whole.frames.size() <= fed.frames.size() &&
                                  std::equal(whole.frames.begin(), whole.frames.end(), fed.frames.begin());
    }
    return outcome;
}

} // namespace fuzzing

#endif
