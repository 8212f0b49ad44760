// Streams behind an HTTP/1.1 server or proxy come in chunked transfer
// coding: the body is decoded as it arrives and read with every rule of the
// multipart framing; its last chunk ends the stream in order; a coding that
// cannot be read is refused with one line.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "host/HostRecords.h"
#include "media/TavInput.h"
#include "support/StreamFormFixtures.h"

using namespace mediatest;
using formfixture::FormFixture;
using formfixture::ServerFraming;

namespace {

std::vector<std::string> payloads(const HostCapture& host)
{
    std::vector<std::string> out;
    for (const HostRecord& r : host.frames())
        out.push_back(r.payload);
    return out;
}

std::string hex(size_t n, bool upper)
{
    char text[24];
    std::snprintf(text, sizeof text, upper ? "%zX" : "%zx", n);
    return text;
}

// The body in chunks of the given sizes in turn, some with extensions or
// upper-case digits, then the last chunk with a trailer.
std::string chunked(const std::string& body, const std::vector<size_t>& sizes)
{
    std::string out;
    size_t turn = 0;
    for (size_t at = 0; at < body.size(); ++turn) {
        const size_t n = std::min(sizes[turn % sizes.size()], body.size() - at);
        out += hex(n, turn % 3 == 1) + (turn % 4 == 2 ? ";part=\"a;b\"; x" : "") + "\r\n" + body.substr(at, n) + "\r\n";
        at += n;
    }
    return out + "0\r\nX-Trailer: done\r\n\r\n";
}

// A stream of the form as the server frames it, its parts' payloads, and
// the response head with and without chunked coding.
struct Served {
    std::string plainHead, chunkedHead, body;
    std::vector<std::string> delivered;
};

Served serve(const FormFixture& form, const ServerFraming& framing, size_t parts)
{
    Served s;
    s.plainHead = formfixture::serverHead(framing);
    s.chunkedHead = formfixture::serverHead(framing, true);
    s.body = formfixture::serverFirstLine(framing);
    for (size_t n = 1; n <= parts; ++n) {
        const std::string picture = form.plainFrame("picture-" + std::to_string(n) + std::string(n * 37, 'c'));
        s.body += formfixture::serverPart(framing, form.videoType, picture, form.lines(true, false, n));
        s.delivered.push_back(picture);
    }
    return s;
}

class ChunkedStream : public ::testing::Test {
protected:
    FakeClock clock;
    ClockGuard guard {clock};
    HostCapture host;
};

} // namespace

TEST_F(ChunkedStream, AChunkedBodyGivesTheFramesOfThePlainOneWhateverTheChunksAndReads)
{
    const std::vector<std::vector<size_t>> chunkings = {{1}, {2, 3, 7}, {64, 1, 1000}, {4096}, {100000}};
    for (const FormFixture* form : formfixture::everyForm()) {
        for (const ServerFraming* framing : {&formfixture::serverFramings[0], &formfixture::serverFramings[3]}) {
            SCOPED_TRACE(std::string(form->form) + " " + framing->name);
            const Served served = serve(*form, *framing, 12);
            for (const std::vector<size_t>& sizes : chunkings) {
                for (size_t read : {size_t(0), size_t(1), size_t(7), size_t(1448)}) {
                    host.clear();
                    auto input = makeFormInput(*form);
                    feedInReads(*input, served.chunkedHead + chunked(served.body, sizes), read);
                    EXPECT_EQ(payloads(host), served.delivered) << "chunks of " << sizes[0] << ", reads of " << read;
                    EXPECT_EQ(host.logsContaining("broken stream"), 0);
                    // The last chunk ended the stream.
                    EXPECT_EQ(host.logsContaining("stream ended by the camera"), 1);
                }
            }
        }
    }
}

TEST_F(ChunkedStream, TheLastChunkEndsTheStreamAndThePartCompleteBeforeItArrives)
{
    const FormFixture& form = formfixture::fixtureNamed("profile-h264");
    const ServerFraming& framing = formfixture::serverFramings[3];
    Served served = serve(form, framing, 3);
    // The last part's payload right before the last chunk, without the line
    // end that would close it; then what a server would send next.
    served.body.resize(served.body.size() - std::string(framing.beforeBoundary).size() - 14);
    auto input = makeFormInput(form);
    feedInReads(*input,
                served.chunkedHead + chunked(served.body, {50}) + "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(payloads(host), served.delivered);
    EXPECT_EQ(host.logsContaining("stream ended by the camera"), 1);
    EXPECT_EQ(host.logsContaining("broken stream"), 0);
}

TEST_F(ChunkedStream, ACodingThatCannotBeReadIsRefusedWithOneLine)
{
    const FormFixture& form = formfixture::fixtureNamed("mjpeg");
    const ServerFraming& framing = formfixture::serverFramings[0];
    const Served served = serve(form, framing, 4);
    const std::string good = chunked(served.body.substr(0, served.body.size() / 2), {333});
    const std::string goodChunks = good.substr(0, good.rfind("0\r\n"));
    struct Bad {
        const char* name;
        std::string chunks;
        const char* rule;
    } bads[] = {
        {"size not hexadecimal", "zz\r\nabc\r\n", "chunk size is not hexadecimal"},
        {"size past any body", "10000000000000000\r\n", "chunk size too large"},
        {"data without its line end", "3\r\nabcX", "no line end after the chunk data"},
        {"size line without end", "5;" + std::string(5000, 'e'), "chunk size line too long"},
    };
    // What the good chunks hold whole arrives, whether the bad ones come in
    // the same read or later.
    host.clear();
    {
        auto input = makeFormInput(form);
        feedInReads(*input, served.chunkedHead + goodChunks);
    }
    const std::vector<std::string> before = payloads(host);
    ASSERT_GE(before.size(), 1u);
    for (const Bad& bad : bads) {
        for (size_t read : {size_t(0), size_t(7), size_t(50), size_t(100), size_t(500)}) {
            SCOPED_TRACE(std::string(bad.name) + ", reads of " + std::to_string(read));
            host.clear();
            auto input = makeFormInput(form);
            feedInReads(*input, served.chunkedHead + goodChunks + bad.chunks + chunked(served.body, {100}), read);
            EXPECT_EQ(payloads(host), before);
            EXPECT_EQ(host.logsContaining(std::string("broken stream: ") + bad.rule), 1);
            EXPECT_EQ(host.logsContaining("broken stream"), 1);
        }
    }
    // The bytes that complete a part and a coding that breaks, in one read:
    // the part arrives, then the stream is refused.
    for (size_t tail : {size_t(5), size_t(30), size_t(200)}) {
        SCOPED_TRACE("the break read with the last " + std::to_string(tail) + " bytes of the good chunks");
        host.clear();
        auto input = makeFormInput(form);
        const std::string coded = served.chunkedHead + goodChunks;
        feedInReads(*input, coded.substr(0, coded.size() - tail));
        feedInReads(*input, coded.substr(coded.size() - tail) + bads[0].chunks);
        EXPECT_EQ(payloads(host), before);
        EXPECT_EQ(host.logsContaining("broken stream"), 1);
    }
    // A coding the plug-in does not read is refused at the head.
    host.clear();
    auto input = makeFormInput(form);
    std::string head = served.plainHead;
    head.insert(head.size() - 2, "Transfer-Encoding: gzip, chunked\r\n");
    feedInReads(*input, head + chunked(served.body, {100}));
    EXPECT_TRUE(payloads(host).empty());
    EXPECT_EQ(host.logsContaining("broken stream: a transfer coding other than chunked is not read"), 1);
}

TEST_F(ChunkedStream, ChunksReadFromTheSocketBetweenPartsArriveWhole)
{
    // Each part comes in a chunk of its own, each read starts between two
    // parts (through the buffer the inputs share) or halfway into one.
    const FormFixture& form = formfixture::fixtureNamed("mjpeg");
    const Served served = serve(form, formfixture::serverFramings[3], 20);
    auto input = makeFormInput(form);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    input->fd = ends[0];
    input->setPhase(SocketBase::Phase::Receiving);
    std::vector<std::string> writes = {served.chunkedHead};
    std::string body = served.body;
    for (size_t at = 0; at < body.size();) {
        size_t next = body.find("Content-Type", at + 1);
        if (next == std::string::npos)
            next = body.size();
        const std::string chunk = hex(next - at, false) + "\r\n" + body.substr(at, next - at) + "\r\n";
        writes.push_back(chunk.substr(0, chunk.size() / 2));
        writes.push_back(chunk.substr(chunk.size() / 2));
        at = next;
    }
    writes.push_back("0\r\n\r\n");
    for (const std::string& w : writes) {
        ASSERT_EQ(::write(ends[1], w.data(), w.size()), static_cast<ssize_t>(w.size()));
        input->receive();
    }
    EXPECT_EQ(payloads(host), served.delivered);
    EXPECT_EQ(input->fd, -1);
    ::close(ends[1]);
}
