// The simulator's wire forms, read by an HTTP reader of its own
// (support/HttpBodyReader.h): the forms servers, proxies and muxers write
// beside the family's own, connections kept alive between requests, a
// recorded stream played back as it is, and a camera cut off the network.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/HttpBodyReader.h"
#include "support/TavcamProcess.h"
#include "support/TavcamSocket.h"
#include "support/TestEnvironment.h"

namespace {

// An upper limit, not a pause: the waits given it return as soon as what they wait for has
// happened.
constexpr int kWaitMs = 15000;
const char kJpegTarget[] = "/ipcam/sjpeg.cgi?setfps=30";
// Goes only to cameras started with "--kind multiprofile"; the others are asked for kJpegTarget.
const char kProfileJpegTarget[] = "/ipcam/stream.cgi?nowprofileid=3&audiostream=0";

// Reads until done() holds of the bytes, the peer closes or the time is up.
template <typename Done> std::string readWhile(TavcamSocket& socket, Done done, int timeoutMs = kWaitMs)
{
    // done() is asked before the first read, so it must cope with an empty string, and it gets the
    // whole buffer each time, not just the new bytes. The result may fall short of done() when the
    // peer closes or time runs out, so callers check it again.
    std::string bytes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done(bytes)) {
        // Each read gets only what is left of the one deadline, so a peer that sends a little at a
        // time cannot stretch the total wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || socket.readSome(bytes, static_cast<int>(left.count())) != TavcamSocket::Read::Data)
            break;
    }
    return bytes;
}

// A whole reply with Content-Length, read without waiting for a close.
bool replyComplete(const std::string& bytes)
{
    std::string head, body;
    if (!splitResponse(bytes, head, body))
        return false;
    // A reply without Content-Length never counts as complete, so waiting for one with readWhile
    // lasts until the close or the time-out. Bytes beyond the stated length do not matter here.
    std::string length = responseHeader(head, "Content-Length");
    return !length.empty() && body.size() >= std::stoul(length);
}

// Goes from raw response bytes to parts: splits off the head, undoes chunking when the head names
// a transfer encoding, then cuts at the boundary word. Until the head can be split off it returns
// no parts and leaves *head alone, so it can be called on a stream that is still arriving.
MultipartBody streamParts(const std::string& bytes, const std::string& word, std::string* head = nullptr)
{
    std::string h, body;
    if (!splitResponse(bytes, h, body))
        return MultipartBody();
    if (head)
        *head = h;
    // Whether the chunked body is complete is not asked, because a running stream has no last
    // chunk yet.
    if (!responseHeader(h, "Transfer-Encoding").empty())
        body = decodeChunked(body).data;
    return readMultipart(body, word);
}

TEST(TavcamKeepAlive, AnswersRequestAfterRequestOnOneConnectionAndClosesWhenIdle)
{
    TavcamProcess tavcam({"--set", "1 keep-alive 1"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    TavcamSocket socket(tavcam.port(1));
    for (const char* target : {"/vb.htm?getbrightness", "/ini.htm", "/vb.htm?getcontrast"}) {
        ASSERT_TRUE(socket.send(tavcamRequest(target)));
        // The connection stays open after the reply, so its end has to come from Content-Length;
        // reading until the close would use up the connection that the next request needs.
        std::string reply = readWhile(socket, replyComplete);
        ASSERT_TRUE(replyComplete(reply)) << target;
        std::string head, body;
        splitResponse(reply, head, body);
        EXPECT_EQ(responseHeader(head, "Connection"), "") << head;
        EXPECT_EQ(responseHeader(head, "Keep-Alive"), "timeout=1");
        EXPECT_TRUE(socket.quiet()) << "the connection stays open after " << target;
    }
    std::string rest;
    // Nothing more is sent after the third reply, so this close is the camera's own idle time-out.
    // The empty rest shows that it adds no bytes before closing.
    EXPECT_EQ(socket.readUntilClosed(rest, kWaitMs), TavcamSocket::Read::Closed);
    EXPECT_EQ(rest, "");
    // The log is written by another process, so seeing the socket close does not mean that the
    // line is there already.
    ASSERT_TRUE(tavcam.waitForLog(1, "close", 1, kWaitMs));
    std::vector<TavcamLogLine> closes = tavcam.log(1, "close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].text.compare(0, 5, "idle "), 0) << closes[0].text;
    EXPECT_EQ(tavcam.requests(1).size(), 3u);
}

TEST(TavcamKeepAlive, PipelinedRequestsAreAnsweredInTurn)
{
    TavcamProcess tavcam({"--set", "1 keep-alive 5"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    TavcamSocket socket(tavcam.port(1));
    // Both requests leave in one send, so the second is on its way before the first has been
    // answered.
    ASSERT_TRUE(socket.send(tavcamRequest("/vb.htm?getbrightness") + tavcamRequest("/vb.htm?getcontrast")));
    // Stops at the second answer. Were the answers swapped, the read could stop before
    // "brightness=" arrives, and then the check for it fails instead of the order check.
    std::string both = readWhile(socket, [](const std::string& b) { return b.find("contrast=") != std::string::npos; });
    size_t first = both.find("brightness="), second = both.find("contrast=");
    ASSERT_NE(first, std::string::npos) << both;
    ASSERT_NE(second, std::string::npos) << both;
    EXPECT_LT(first, second);
}

TEST(TavcamChunkedReplies, CarryTheSameBodyInChunksWithExtensionsAndATrailer)
{
    TavcamProcess tavcam;
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    std::string plainHead, plain, head, coded;
    // Fetched before the settings change, as the reference that the decoded chunks must equal.
    ASSERT_TRUE(splitResponse(tavcamGet(tavcam.port(1), "/ini.htm"), plainHead, plain));
    for (const char* setting :
         {"transfer chunked", "chunk-bytes 7", "chunk-extension ;n=1", "chunk-trailer X-Check: 1"})
        ASSERT_TRUE(tavcam.ok(std::string("set 1 ") + setting));
    ASSERT_TRUE(splitResponse(tavcamGet(tavcam.port(1), "/ini.htm"), head, coded));
    EXPECT_EQ(responseHeader(head, "Transfer-Encoding"), "chunked");
    EXPECT_EQ(responseHeader(head, "Content-Length"), "");
    ChunkedReading body = decodeChunked(coded);
    ASSERT_TRUE(body.complete) << body.error;
    EXPECT_EQ(body.data, plain);
    // The chunk size divides the body rounding up: 15 bytes would give (15 + 6) / 7 = 3 chunks, of
    // 7, 7 and 1 bytes.
    EXPECT_EQ(body.chunks, (plain.size() + 6) / 7);
    // The closing chunk of size zero carries an extension as well but is not counted in chunks,
    // hence the one more.
    EXPECT_EQ(body.extensions, body.chunks + 1) << "the last chunk too";
    EXPECT_EQ(body.trailer, "X-Check: 1\r\n\r\n");
}

// One row of the table below: the settings given to the camera, then what the wire must show for
// them.
struct WireFormCase {
    const char* name;
    std::vector<std::string> settings; // "NAME VALUE" for camera 1
    bool profile;                      // the profile form (stream.cgi) instead of sjpeg.cgi
    const char* contentType;           // of the stream response
    const char* word;                  // of the boundary lines
    const char* after;                 // between every payload and the next boundary line
    // Part i must end with tails[i % size]. An empty list means that the payloads end as a JPEG
    // does, with the bytes ff d9.
    std::vector<std::string> tails;    // the last bytes of the payloads, in turn
    bool cameraTime;
};

// GoogleTest prints a parameter through this operator, so a failure shows the row's name instead
// of a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const WireFormCase& c) { return out << c.name; }

class TavcamWireForms : public ::testing::TestWithParam<WireFormCase> { };

TEST_P(TavcamWireForms, FrameEveryPartAsSet)
{
    const WireFormCase& c = GetParam();
    std::vector<std::string> args = {"--picture", "160x120"};
    // Replaces the whole list, so the picture size has to be repeated here.
    if (c.profile)
        args = {"--kind", "multiprofile", "--picture", "160x120"};
    for (const std::string& s : c.settings) {
        args.push_back("--set");
        args.push_back("1 " + s);
    }
    TavcamProcess tavcam(args);
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    TavcamSocket socket(tavcam.port(1));
    ASSERT_TRUE(socket.send(tavcamRequest(c.profile ? kProfileJpegTarget : kJpegTarget)));
    // What follows a payload is settled only when the next boundary line has come, so more than
    // five parts are read and just five are checked. Five is also enough to meet each tail of the
    // longest list once.
    const size_t wanted = 5;
    // Every call parses all the bytes again from the start, which stays cheap with small pictures
    // and few parts.
    std::string bytes = readWhile(socket,
                                  [&](const std::string& b) { return streamParts(b, c.word).parts.size() > wanted; });
    std::string head;
    MultipartBody body = streamParts(bytes, c.word, &head);
    ASSERT_GT(body.parts.size(), wanted) << body.error;
    EXPECT_EQ(responseHeader(head, "Content-Type"), c.contentType);
    EXPECT_EQ(body.preamble, "");
    for (size_t i = 0; i < wanted; ++i) {
        const MultipartPart& part = body.parts[i];
        EXPECT_EQ(part.after, c.after) << "part " << i;
        // One branch is a temporary, so the conditional gives a temporary string in both cases;
        // the const reference keeps it alive for this turn of the loop.
        const std::string& tail = c.tails.empty() ? std::string("\xff\xd9", 2) : c.tails[i % c.tails.size()];
        // Must come before the substr below: with a payload shorter than the tail the unsigned
        // subtraction would wrap round.
        ASSERT_GE(part.payload.size(), tail.size());
        EXPECT_EQ(part.payload.substr(part.payload.size() - tail.size()), tail) << "part " << i;
        // The stated length has to include the tail bytes, even where they look like the start of
        // a line end or a boundary line.
        EXPECT_EQ(std::to_string(part.payload.size()), part.header("Content-Length"));
        // The two stream forms name their time header differently, so the row's form decides which
        // one is looked up.
        bool stamped = !part.header(c.profile ? "X-Timestamp" : "X-Time").empty();
        EXPECT_EQ(stamped, c.cameraTime) << "part " << i;
    }
}

// Built from a count because a string made from the literal "\0" would stop at the zero and be
// empty. It must stay above the table, which copies it: objects in one source file are initialized
// in the order they are defined.
const std::string nul(1, '\0');

// The sjpeg.cgi form puts two line ends after a payload, or one with "separator crlf"; the profile
// form puts one. So "extra-line-ends 2" on the profile form is expected to give 1 + 2 = 3.
const WireFormCase wireFormCases[] = {
    {"family", {}, false, "multipart/x-mixed-replace;boundary=--myboundary", "myboundary", "\r\n\r\n", {}, true},
    {"familyProfile", {}, true, "multipart/x-mixed-replace;boundary=--myboundary", "myboundary", "\r\n", {}, true},
    {"oneLineEnd",
     {"separator crlf"},
     false,
     "multipart/x-mixed-replace;boundary=--myboundary",
     "myboundary",
     "\r\n",
     {},
     true},
    {"namedBare",
     {"boundary cam-7f", "boundary-header bare"},
     false,
     "multipart/x-mixed-replace; boundary=cam-7f",
     "cam-7f",
     "\r\n\r\n",
     {},
     true},
    {"namedQuoted",
     {"boundary cam-7f", "boundary-header quoted"},
     true,
     "multipart/x-mixed-replace; boundary=\"cam-7f\"",
     "cam-7f",
     "\r\n",
     {},
     true},
    {"namedQuotedDashes",
     {"boundary cam-7f", "boundary-header quoted-dashes"},
     false,
     "multipart/x-mixed-replace; boundary=\"--cam-7f\"",
     "cam-7f",
     "\r\n\r\n",
     {},
     true},
    {"namedCapital",
     {"boundary Cam7F", "boundary-header capital"},
     false,
     "Multipart/X-Mixed-Replace; Boundary=Cam7F",
     "Cam7F",
     "\r\n\r\n",
     {},
     true},
    {"unnamed", {"boundary-header none"}, false, "multipart/x-mixed-replace", "myboundary", "\r\n\r\n", {}, true},
    {"octetStream", {"boundary-header octet"}, true, "application/octet-stream", "myboundary", "\r\n", {}, true},
    {"extraLineEnds",
     {"extra-line-ends 2"},
     true,
     "multipart/x-mixed-replace;boundary=--myboundary",
     "myboundary",
     "\r\n\r\n\r\n",
     {},
     true},
    {"payloadTails",
     {"part-tail 2d,0d,0a,00,2d2d"},
     false,
     "multipart/x-mixed-replace;boundary=--myboundary",
     "myboundary",
     "\r\n\r\n",
     {"-", "\r", "\n", nul, "--"},
     true},
    {"payloadTailsProfile",
     {"part-tail 2d,0d0a"},
     true,
     "multipart/x-mixed-replace;boundary=--myboundary",
     "myboundary",
     "\r\n",
     {"-", "\r\n"},
     true},
    {"noCameraTime",
     {"camera-time off"},
     false,
     "multipart/x-mixed-replace;boundary=--myboundary",
     "myboundary",
     "\r\n\r\n",
     {},
     false},
    {"noCameraTimeProfile",
     {"camera-time off"},
     true,
     "multipart/x-mixed-replace;boundary=--myboundary",
     "myboundary",
     "\r\n",
     {},
     false},
    {"chunked",
     {"transfer chunked", "chunk-bytes 1000", "separator crlf"},
     false,
     "multipart/x-mixed-replace;boundary=--myboundary",
     "myboundary",
     "\r\n",
     {},
     true},
};

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, TavcamWireForms, ::testing::ValuesIn(wireFormCases),
                         [](const ::testing::TestParamInfo<WireFormCase>& info) { return info.param.name; });

TEST(TavcamWireFormSettings, RefuseWhatNoCameraCouldSend)
{
    TavcamProcess tavcam;
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    // The doubled backslashes send the characters \r\n as text, so the command itself stays on one
    // line.
    for (const char* bad : {"set 1 separator lf", "set 1 boundary two words", "set 1 boundary", "set 1 part-tail 2",
                            "set 1 part-tail zz", "set 1 boundary-header fancy", "set 1 transfer gzip",
                            "set 1 chunk-extension a\\r\\nb", "set 1 keep-alive -1", "set 1 extra-line-ends 9"})
        EXPECT_EQ(tavcam.command(bad).compare(0, 5, "error"), 0) << bad;
    EXPECT_TRUE(tavcam.ok("set 1 part-tail 2d,00"));
    EXPECT_EQ(tavcam.command("get 1 part-tail"), "ok 2d,00");
    // Two attempts to change the boundary were refused above, so the default here shows that a
    // refused command leaves the old value in place.
    EXPECT_EQ(tavcam.command("get 1 boundary"), "ok myboundary");
}

// One row for a stream that the camera ends by itself after three parts. With "bare" in the rule
// the connection must close straight after the last payload, whatever the separator setting;
// without it the usual line ends still come.
struct EndingCase {
    const char* name;
    std::vector<std::string> settings;
    bool profile;
    const char* rule;
    const char* lastAfter; // what follows the last payload before the close
};

std::ostream& operator<<(std::ostream& out, const EndingCase& c) { return out << c.name; }

class TavcamOrderlyEnd : public ::testing::TestWithParam<EndingCase> { };

TEST_P(TavcamOrderlyEnd, EndsRightAfterTheLastWholePart)
{
    const EndingCase& c = GetParam();
    std::vector<std::string> args = {"--picture", "160x120", "--fault", std::string("1 ") + c.rule};
    if (c.profile)
        args.insert(args.begin(), {"--kind", "multiprofile"});
    for (const std::string& s : c.settings) {
        args.push_back("--set");
        args.push_back("1 " + s);
    }
    TavcamProcess tavcam(args);
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    TavcamSocket socket(tavcam.port(1));
    ASSERT_TRUE(socket.send(tavcamRequest(c.profile ? kProfileJpegTarget : kJpegTarget)));
    std::string bytes;
    // The rule ends the stream, so reading until the close collects the whole of it and no count
    // of parts is needed to stop.
    ASSERT_EQ(socket.readUntilClosed(bytes, kWaitMs), TavcamSocket::Read::Closed);
    std::string head, coded;
    ASSERT_TRUE(splitResponse(bytes, head, coded));
    std::string body = coded;
    if (!responseHeader(head, "Transfer-Encoding").empty()) {
        ChunkedReading chunks = decodeChunked(coded);
        EXPECT_TRUE(chunks.complete) << "the last chunk closes the stream: " << chunks.error;
        // The trailer is fixed here, so every chunked row must set "chunk-trailer X-Parts: 3".
        EXPECT_EQ(chunks.trailer, "X-Parts: 3\r\n\r\n");
        EXPECT_GT(chunks.chunks, 3u);
        body = chunks.data;
    }
    // The boundary word is fixed too: a row that set another one would find no parts here.
    MultipartBody parts = readMultipart(body, "myboundary");
    ASSERT_EQ(parts.parts.size(), 3u) << parts.error;
    EXPECT_EQ(parts.parts.back().after, c.lastAfter);
    EXPECT_EQ(parts.parts.back().payload.substr(parts.parts.back().payload.size() - 2), "\xff\xd9");
}

const EndingCase endingCases[] = {
    {"family", {}, false, "end 3", "\r\n\r\n"},
    {"bare", {}, false, "end 3 bare", ""},
    {"oneLineEndBare", {"separator crlf"}, false, "end 3 bare", ""},
    {"profileBare", {}, true, "end 3 bare", ""},
    {"chunkedWithTrailer",
     {"transfer chunked", "chunk-bytes 1000", "chunk-extension ;x=\"a b\"", "chunk-trailer X-Parts: 3"},
     false,
     "end 3",
     "\r\n\r\n"},
    {"chunkedBare", {"transfer chunked", "chunk-bytes 1000", "chunk-trailer X-Parts: 3"}, true, "end 3 bare", ""},
};

INSTANTIATE_TEST_SUITE_P(Endings, TavcamOrderlyEnd, ::testing::ValuesIn(endingCases),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST(TavcamChunkedStream, ChunksTakeNoNoticeOfWherePartsBegin)
{
    TavcamProcess tavcam({"--picture", "160x120", "--set", "1 transfer chunked", "--set", "1 chunk-bytes 999"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    TavcamSocket socket(tavcam.port(1));
    ASSERT_TRUE(socket.send(tavcamRequest(kJpegTarget)));
    std::string bytes = readWhile(socket,
                                  [](const std::string& b) { return streamParts(b, "myboundary").parts.size() > 4; });
    std::string head, coded;
    ASSERT_TRUE(splitResponse(bytes, head, coded));
    // Every size line says 999: a part's boundary line is found inside a chunk.
    size_t sizeLines = 0, at = 0;
    // 3e7 is 999 in hexadecimal. The line ends on both sides are part of the search, so the match
    // is 2 + 3 + 2 = 7 bytes long, which is the step below.
    while ((at = coded.find("\r\n3e7\r\n", at)) != std::string::npos) {
        ++sizeLines;
        at += 7;
    }
    EXPECT_GT(sizeLines, 10u);
    ChunkedReading body = decodeChunked(coded);
    // Only the error is checked, not complete: reading stopped in the middle of a running stream,
    // so the last chunk has not been sent.
    EXPECT_EQ(body.error, "");
    MultipartBody parts = readMultipart(body.data, "myboundary");
    ASSERT_GT(parts.parts.size(), 4u) << parts.error;
    size_t crossing = 0;
    // Each chunk holds 999 bytes, so slicing the decoded data every 999 bytes gives the chunks
    // back. The search starts at 1 because a boundary line at the very start of a slice has no end
    // of a part before it. One cut in two by a slice edge is not counted, so the check below asks
    // for a minimum.
    for (size_t offset = 0; offset < body.data.size(); offset += 999)
        if (body.data.substr(offset, 999).find("\r\n--myboundary", 1) != std::string::npos)
            ++crossing;
    EXPECT_GE(crossing, 3u) << "chunks that hold the end of one part and the start of the next";
}

TEST(TavcamPauseAfterPayload, TheClosingBytesFollowThePayloadLater)
{
    TavcamProcess tavcam({"--picture", "160x120", "--fps", "2", "--set", "1 pause-after-payload 500"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    TavcamSocket socket(tavcam.port(1));
    ASSERT_TRUE(socket.send(tavcamRequest(kJpegTarget)));
    // The head, the boundary line and the first part's headers and payload.
    std::string bytes = readWhile(socket, [](const std::string& b) {
        // Finds the first part's length, then the blank line behind it, and is done when that many
        // payload bytes have followed. 16 is the length of "Content-Length: ", and stoul stops at
        // the line end after the number.
        size_t length = b.find("Content-Length: ");
        size_t blank = length == std::string::npos ? length : b.find("\r\n\r\n", length);
        return blank != std::string::npos && b.size() >= blank + 4 + std::stoul(b.substr(length + 16));
    });
    // Had any closing bytes come along with the payload, the buffer would not end in the JPEG's
    // last two bytes.
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\xff\xd9");
    EXPECT_TRUE(socket.quiet()) << "nothing behind the payload yet";
    std::string later;
    // 18 bytes are two line ends (4), "--myboundary" (12) and its line end (2).
    ASSERT_EQ(socket.readAtLeast(later, 18, kWaitMs), TavcamSocket::Read::Data);
    EXPECT_EQ(later.substr(0, 18), "\r\n\r\n--myboundary\r\n");
}

TEST(TavcamReplay, StreamsAFileAsItIsAndEndsInOrder)
{
    // Declared before the simulator, so it is destroyed after it and the file outlasts the process
    // that plays it.
    ScratchDirectory scratch;
    std::string recorded;
    // A fixed pattern with zero and high bytes in it: byte 0 is 0, and byte 1 is 7919 >> 3 = 989,
    // cut to 0xdd. The largest product, 29999 * 7919, still fits in an int.
    for (int i = 0; i < 30000; ++i)
        recorded += static_cast<char>((i * 7919) >> 3);
    // The stream object is a temporary, so the file is flushed and closed at the end of this
    // statement, before the simulator starts.
    std::ofstream(scratch.file("stream.bin"), std::ios::binary) << recorded;
    TavcamProcess tavcam({"--cameras", "2", "--set", "all replay " + scratch.file("stream.bin"), "--set",
                          "all replay-piece 700", "--set", "all boundary-header octet", "--set", "2 transfer chunked"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    for (int camera : {1, 2}) {
        TavcamSocket socket(tavcam.port(camera));
        ASSERT_TRUE(socket.send(tavcamRequest(kJpegTarget)));
        std::string bytes, head, body;
        ASSERT_EQ(socket.readUntilClosed(bytes, kWaitMs), TavcamSocket::Read::Closed);
        ASSERT_TRUE(splitResponse(bytes, head, body));
        EXPECT_EQ(responseHeader(head, "Content-Type"), "application/octet-stream");
        if (camera == 2) {
            ChunkedReading chunks = decodeChunked(body);
            EXPECT_TRUE(chunks.complete);
            // 30000 / 700 is 42 in whole numbers, so at least 43 chunks are required, as many as
            // the pieces of 700 bytes needed for the file.
            EXPECT_GT(chunks.chunks, 30000u / 700);
            body = chunks.data;
        }
        // Compared inside EXPECT_TRUE so that a failure prints the size and not two long binary
        // strings.
        EXPECT_TRUE(body == recorded) << "camera " << camera << ": " << body.size() << " bytes";
    }
}

// A non-blocking connect to 127.0.0.1:port; the socket, or -1.
int startConnect(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // EINPROGRESS is the normal answer of a non-blocking connect. Any other error closes the
    // socket at once; otherwise the caller owns it and must close it.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the connect finished (either way) within the time.
bool connectFinishes(int fd, int timeoutMs)
{
    // poll reports errors and hang-ups without being asked, so a refused connect counts as
    // finished too. A time-out gives 0 and leaves the socket as it was, so the same connect can be
    // asked about again.
    pollfd p {fd, POLLOUT, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

TEST(TavcamUnreachable, TakesNoConnectionAndSaysNothingUntilCleared)
{
    TavcamProcess tavcam({"--picture", "160x120", "--fps", "10"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    TavcamSocket stream(tavcam.port(1));
    ASSERT_TRUE(stream.send(tavcamRequest(kJpegTarget)));
    std::string bytes = readWhile(stream,
                                  [](const std::string& b) { return b.find("X-Tag: 2\r\n") != std::string::npos; });
    ASSERT_NE(bytes.find("X-Tag: 2\r\n"), std::string::npos);

    ASSERT_TRUE(tavcam.ok("fault 1 unreachable"));
    // Bytes sent before the fault can still arrive and would break the silence check below. They
    // are drained until a read brings nothing for 100 ms, with 20 reads at most.
    for (int i = 0; i < 20 && stream.readSome(bytes, 100) == TavcamSocket::Read::Data; ++i) {
        // what was on its way
    }
    std::string during;
    // At 10 pictures a second, 1500 ms would have brought about 15 of them.
    EXPECT_EQ(stream.readSome(during, 1500), TavcamSocket::Read::Timeout) << "the stream goes silent";
    // Non-blocking, so that the test can go on while this connect hangs and look at it again after
    // the clear.
    int waiting = startConnect(tavcam.port(1));
    ASSERT_GE(waiting, 0);
    EXPECT_FALSE(connectFinishes(waiting, 1500)) << "no SYN is answered";

    ASSERT_TRUE(tavcam.ok("clear 1"));
    EXPECT_EQ(stream.readSome(during, kWaitMs), TavcamSocket::Read::Data) << "the stream goes on";
    TavcamSocket fresh(tavcam.port(1));
    EXPECT_TRUE(fresh.connected());
    // The system repeats the SYN by itself after a pause, so this can come well after the clear,
    // and later than the fresh connect.
    EXPECT_TRUE(connectFinishes(waiting, kWaitMs)) << "the waiting connect is taken at its next SYN";
    ::close(waiting);
    ASSERT_TRUE(tavcam.stop());
    // The stream and the fresh socket make two. The waiting connect is closed as soon as it
    // finishes, so it may or may not be logged as a third.
    size_t connects = tavcam.log(1, "connect").size();
    EXPECT_GE(connects, 2u);
    EXPECT_LE(connects, 3u) << "the plug that held the queue is never a connection";
}

} // namespace
