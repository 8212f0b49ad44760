// Where a control reply ends, read from its head as the bytes arrive: each
// reply is fed whole, a byte at a time and split at every point, and must
// end in the same place with the same text every time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/ReplyFraming.h"

namespace {

// One run of feed(). The text is what lies in the buffer at the end, so chunk sizes and skipped
// responses are already gone from it.
struct Framed {
    std::string text;    // the reply as the handler reads it
    bool endedByFraming; // before the camera closed
    bool unread;         // the framing could not be read: logged
};

// Feeds sent in reads of the given sizes (the rest in one last read) into a
// reply buffer, as the control connection does; stops where the framing
// says the reply ended, or at the end of the bytes (the camera's close).
Framed feed(const std::string& sent, const std::vector<size_t>& reads)
{
    // Room for the longest case many times over. std::copy below does not check it, so sent must
    // stay shorter than this.
    std::vector<char> buffer(65536);
    ReplyFraming framing;
    Framed out {std::string(), false, false};
    uint32_t received = 0;
    size_t at = 0;
    for (size_t i = 0; at < sent.size(); ++i) {
        // Reads beyond the given sizes take all that is left, and min keeps a size from running
        // past the end of sent.
        const size_t n = i < reads.size() ? std::min(reads[i], sent.size() - at) : sent.size() - at;
        std::copy(sent.begin() + at, sent.begin() + at + n, buffer.begin() + received);
        at += n;
        const uint32_t from = received;
        received += static_cast<uint32_t>(n);
        const ReplyFraming::Result r = framing.take(buffer.data(), from, received);
        // take() may shorten the buffer in place, so the next read goes in at the end it returns.
        // A chunk of size 5 with hello leaves only hello, and without this line the next bytes
        // would land after a gap.
        received = r.end;
        // The framing may give the reason in one read and not repeat it in the next, so it is
        // gathered over the whole run.
        out.unread |= r.unread != nullptr;
        // Bytes after the end of the reply are cut off by r.end when they came in the same read,
        // and are not fed at all when they did not.
        if (r.status == ReplyFraming::Status::Done) {
            out.endedByFraming = true;
            break;
        }
    }
    out.text.assign(buffer.data(), received);
    return out;
}

struct Case {
    const char* name;
    std::string sent;
    std::string reply;
    bool endedByFraming;
    bool unread;
};

// Ends the status line only; each case adds its headers and the empty line that closes the head.
const std::string ok = "HTTP/1.1 200 OK\r\n";

TEST(ReplyFraming, EachReplyEndsWhereItsFramingSaysWhereverTheReadsEnd)
{
    const std::string chunkedHead = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const std::string challenge = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"
                                  "Content-Length: 10\r\n\r\n";
    // When the framing headers cannot be used, the reply runs to the close with its bytes
    // unchanged and unread is set. A body shorter than a readable length also runs to the close,
    // but unread stays false. Only the broken chunk sets both flags: after the five bytes of hello
    // comes XX in place of the line end, so the text stops there. The chunk size 000A is
    // hexadecimal for the ten digits that follow it.
    const std::vector<Case> cases = {
        {"at its Content-Length, what follows left out", ok + "Content-Length: 5\r\n\r\nhelloEXTRA",
         ok + "Content-Length: 5\r\n\r\nhello", true, false},
        {"a chunked body decoded, extensions and trailers read over",
         chunkedHead + "5;name=value\r\nhello\r\n7\r\n, world\r\n0\r\nX-Trailer: 1\r\n\r\njunk",
         chunkedHead + "hello, world", true, false},
        {"chunk sizes in either case with leading zeros", chunkedHead + "000A\r\n0123456789\r\n00\r\n\r\n",
         chunkedHead + "0123456789", true, false},
        {"chunked outranks a Content-Length",
         ok + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nOK\r\n0\r\n\r\n",
         ok + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nOK", true, false},
        {"an interim response read over", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nOK",
         ok + "Content-Length: 2\r\n\r\nOK", true, false},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\nignored",
         "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", true, false},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", "HTTP/1.1 304 Not Modified\r\n\r\n", true, false},
        {"Content-Length 0 ends at the head", ok + "Content-Length: 0\r\n\r\n", ok + "Content-Length: 0\r\n\r\n", true,
         false},
        {"a 401 with a body from a keep-alive server", challenge + "0123456789", challenge + "0123456789", true, false},
        {"header names in any case, blanks around the value", ok + "content-LENGTH:   2 \r\n\r\nOK",
         ok + "content-LENGTH:   2 \r\n\r\nOK", true, false},
        {"lines ended by LF alone", "HTTP/1.1 200 OK\nContent-Length: 2\n\nOK",
         "HTTP/1.1 200 OK\nContent-Length: 2\n\nOK", true, false},
        {"two equal lengths in one list", ok + "Content-Length: 2, 2\r\n\r\nOK", ok + "Content-Length: 2, 2\r\n\r\nOK",
         true, false},
        {"no length: to the close", "HTTP/1.0 200 OK\r\n\r\nbrightness=3\r\n",
         "HTTP/1.0 200 OK\r\n\r\nbrightness=3\r\n", false, false},
        {"no status line: to the close", "brightness=3\r\n", "brightness=3\r\n", false, false},
        {"a length the body falls short of: to the close", ok + "Content-Length: 50\r\n\r\nshort",
         ok + "Content-Length: 50\r\n\r\nshort", false, false},
        {"two lengths that differ: to the close", ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nOK!",
         ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nOK!", false, true},
        {"a length that is no number: to the close", ok + "Content-Length: 2x\r\n\r\nOK",
         ok + "Content-Length: 2x\r\n\r\nOK", false, true},
        {"a length past any reply: to the close", ok + "Content-Length: 99999999999999999999\r\n\r\nOK",
         ok + "Content-Length: 99999999999999999999\r\n\r\nOK", false, true},
        {"a last coding other than chunked: to the close", ok + "Transfer-Encoding: chunked, gzip\r\n\r\nxyz",
         ok + "Transfer-Encoding: chunked, gzip\r\n\r\nxyz", false, true},
        {"a chunked coding that breaks: the reply ends where it can be read", chunkedHead + "5\r\nhelloXX\r\n0\r\n\r\n",
         chunkedHead + "hello", true, true},
    };
    for (const Case& c : cases) {
        // No sizes means one read, and a size of 1 for every byte means one byte each. With the
        // split points from the next loop a reply of n bytes is fed n+1 times: the 14 bytes of
        // brightness=3 and its line end, 15 times.
        std::vector<std::vector<size_t>> splits = {{}, std::vector<size_t>(c.sent.size(), 1)};
        for (size_t first = 1; first < c.sent.size(); ++first)
            splits.push_back({first});
        for (const std::vector<size_t>& reads : splits) {
            const Framed framed = feed(c.sent, reads);
            const std::string how = reads.empty()      ? "whole"
                                    : reads.size() > 1 ? "byte by byte"
                                                       : "split at " + std::to_string(reads[0]);
            EXPECT_EQ(framed.text, c.reply) << c.name << ", " << how;
            EXPECT_EQ(framed.endedByFraming, c.endedByFraming) << c.name << ", " << how;
            EXPECT_EQ(framed.unread, c.unread) << c.name << ", " << how;
        }
    }
}

// The status is 0 until a head has been read, and the interim 100 does not remain as the answer:
// both heads arrive in one call, and the 401 is kept.
TEST(ReplyFraming, TheStatusIsTheFinalResponses)
{
    const std::string sent = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
    std::vector<char> buffer(sent.begin(), sent.end());
    ReplyFraming framing;
    EXPECT_EQ(framing.status(), 0);
    const ReplyFraming::Result r = framing.take(buffer.data(), 0, static_cast<uint32_t>(buffer.size()));
    EXPECT_EQ(r.status, ReplyFraming::Status::Done);
    EXPECT_EQ(framing.status(), 401);
}

} // namespace
