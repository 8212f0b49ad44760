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

// The row of the forms' table the first byte's bits 0-1 and 4-5 number.
inline const StreamForm* formOf(uint8_t mode)
{
    unsigned count = 0;
    const StreamForm* forms = streamForms(count);
    const unsigned index = (mode & 3u) | ((mode >> 2) & 0x0Cu);
    return count ? &forms[index % count] : nullptr;
}

struct FeedResult {
    std::vector<Delivered> frames;
    bool broken = false;
};

// The stream's bytes kept by the input's own buffer rules (ReceiveBuffer),
// reads through the shared buffer among them when shareReads is set, and
// parsed as the input parses them.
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
    state.reset(1300000000);
    state.scanLimit = bufferSize;
    size_t at = 0;
    for (size_t turn = 0; at < length; ++turn) {
        if (!held.beginRead(shareReads && held.unparsedLength() <= ReceiveBuffer::SmallRemainder))
            break; // a full buffer: the input closes the stream
        const uint32_t asked = held.readRoom(state.partExtent());
        size_t want = reads.empty() ? length - at : reads[turn % reads.size()];
        want = std::min<size_t>(std::min<size_t>(want, length - at), asked);
        std::memcpy(data + received, stream + at, want);
        at += want;
        held.noteRead(static_cast<uint32_t>(want), want >= asked);
        held.appended(static_cast<uint32_t>(want));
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
                held.endRead();
                return out;
            }
            still = step.consumed ? 0 : still + 1;
            held.consume(step.consumed);
        }
        const bool full = held.afterParse();
        held.endRead();
        if (full)
            break;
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

inline std::string payloadBytes(const FormFixture& form, bool video, size_t index, size_t length)
{
    // A start that makes the part a frame the form delivers, then bytes that
    // are neither CR, LF nor '-', with the part's number in them.
    std::string out = video ? form.plainFrame("") : std::string();
    out += "P" + std::to_string(index) + ":";
    uint32_t x = static_cast<uint32_t>(index) * 2654435761u + 7;
    while (out.size() < length) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out += static_cast<char>(0x80 | (x & 0x7F));
    }
    return out;
}

inline void addPart(Script& s, const FormFixture& form, bool video, size_t length, Spoil spoil, uint8_t arg,
                    size_t index)
{
    const bool single = form.singleProfile;
    std::string payload = spoil == Empty ? std::string() : payloadBytes(form, video, index, length);
    std::string type = video ? form.videoType : form.audioType;
    std::string declared = std::to_string(payload.size());
    if (spoil == Longer) {
        long long delta = static_cast<int8_t>(arg);
        if (delta == 0)
            delta = 1;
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
    if (single) {
        // The separator in front of the part belongs to the one before.
        if (spoil == OtherBoundary && s.stream.size() >= 14)
            s.stream.replace(s.stream.size() - 3, 1, "X");
        s.stream += head + payload + closing + "\r\n" + formfixture::boundaryLine;
    } else {
        s.stream += (spoil == OtherBoundary ? std::string("--myboundarX\r\n") : formfixture::boundaryLine) + head +
                    payload + closing;
    }
    // Any part's true payload may arrive (a spoiled neighbour may cost a
    // good part, never make a false one); a wrong length never gives one.
    if (!payload.empty())
        s.good.push_back({video, payload});
    if (spoil != None)
        s.spoiled = true;
}

inline Script build(const FormFixture& form, FuzzBytes& bytes)
{
    Script s;
    const bool single = form.singleProfile;
    s.stream = formfixture::head(form);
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
            addPart(s, form, video, static_cast<size_t>(arg) + 1 + (video ? 5 : 0), spoil, nextArg, index++);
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
        detail::Script script = detail::build(*fixture, bytes);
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
