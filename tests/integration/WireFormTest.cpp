// The forms real cameras, servers and muxers put a stream and a reply in,
// played by the simulator (its wire forms, tools/tavcam/README.md), against
// the plug-in in this process on the stepped clock: one CR LF before the
// boundary line, extra line ends behind a payload, boundaries named in the
// response in the spellings servers use, payloads that end in "-", CR, LF
// or NUL (also with the read ending right at the payload's end), chunked
// transfer coding with chunks across parts, control connections kept alive,
// and streams ended in order right after a part. Every part the camera sent
// whole is delivered once, byte for byte and in order (the frame ledger),
// whatever the form.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reliability/FrameLedger.h"
#include "reliability/InProcessPlugin.h"
#include "support/HttpServerProcess.h"
#include "support/TavcamProcess.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kFps = 30;
constexpr size_t kFrames = 40;

enum class Stream {
    Jpeg,
    Mpeg4,
    H264
};

struct FramingCase {
    const char* name;
    Stream stream;
    std::vector<std::string> settings; // the camera's wire form, "NAME VALUE"
    const char* rule;                  // a fault for a stream once the camera streams, or ""
    // The camera ends its first stream: its parts are delivered to the last
    // one, and the next connection streams too.
    bool ends;
};

std::ostream& operator<<(std::ostream& out, const FramingCase& c) { return out << c.name; }

std::vector<std::string> cameraArguments(const FramingCase& c)
{
    std::vector<std::string> args;
    if (c.stream == Stream::H264)
        args = {"--kind", "multiprofile", "--fps", std::to_string(kFps), "--log-parts", "--stamp-h264"};
    else if (c.stream == Stream::Mpeg4)
        args = {"--kind", "mpeg4", "--fps", std::to_string(kFps), "--log-parts"};
    else
        args = {"--fps", std::to_string(kFps), "--picture", "160x120", "--log-parts"};
    for (const std::string& s : c.settings)
        args.insert(args.end(), {"--set", "1 " + s});
    return args;
}

class WireForms : public ::testing::TestWithParam<FramingCase>, public InProcessPlugin { };

TEST_P(WireForms, EveryWholePartArrivesOnceByteForByte)
{
    const FramingCase& c = GetParam();
    TavcamProcess tavcam(cameraArguments(c));
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, tavcam.port(1), kFps)));
    if (c.rule[0] != '\0') {
        // The rule meets the stream the plug-in opens once the camera is
        // known: the one it has is dropped.
        ASSERT_TRUE(loop.runUntil([&] { return settled(1) && host.frameCount(1) >= 10; }, kWaitMs));
        ASSERT_TRUE(tavcam.ok(std::string("fault 1 ") + c.rule + " count=1"));
        ASSERT_TRUE(tavcam.ok("drop 1"));
    }
    // An ended stream: a connection after it streams as well.
    auto reopened = [&] {
        std::vector<TavcamLogLine> faults = tavcam.log(1, "fault");
        if (faults.empty())
            return false;
        for (const TavcamLogLine& stream : tavcam.log(1, "stream"))
            if (stream.connection > faults.front().connection)
                return true;
        return false;
    };
    // Time passes with the frames, so that what is paced comes due.
    size_t framesAtStep = 0;
    const bool streamed = loop.runUntil(
        [&] { return settled(1) && host.frameCount(1) >= kFrames && (!c.ends || reopened()); }, kWaitMs,
        [&] {
            if (host.frameCount(1) >= framesAtStep + kFps) {
                framesAtStep = host.frameCount(1);
                loop.step(1);
            }
        });
    EXPECT_TRUE(streamed) << host.frameCount(1) << " frames, " << tavcam.log(1, "stream").size()
                          << " stream connections";
    if (!c.ends) {
        EXPECT_EQ(host.logsContaining("broken stream"), 0u);
        EXPECT_EQ(host.logsContaining("timeout"), 0u);
    }
    ASSERT_TRUE(tavcam.stop());
    LedgerOptions options;
    options.leadingSkip = c.stream != Stream::Jpeg;
    LedgerResult ledger = checkLedger(tavcam, 1, host.framesOf(1), options);
    EXPECT_TRUE(ledger.clean()) << ledger.describe();
    EXPECT_GE(ledger.delivered, kFrames) << ledger.describe();
    if (c.ends) {
        ASSERT_FALSE(ledger.connections.empty());
        EXPECT_EQ(ledger.partsBeforeFault, ledger.deliveredBeforeFault) << "the last part before the end arrived";
    }
}

constexpr Stream J = Stream::Jpeg;
constexpr Stream M = Stream::Mpeg4;
constexpr Stream H = Stream::H264;

const FramingCase framingCases[] = {
    // name, stream, the camera's wire form, a fault, whether the stream ends
    // One CR LF before the boundary line, as FFmpeg and GStreamer write it.
    {"oneLineEnd", J, {"separator crlf"}, "", false},
    {"oneLineEndMpeg4", M, {"separator crlf"}, "", false},
    {"oneLineEndReadEndingAtThePayload", J, {"separator crlf", "pause-after-payload 5"}, "", false},
    // More line ends between a payload and its boundary line.
    {"extraLineEnd", H, {"extra-line-ends 1"}, "", false},
    {"extraLineEnds", H, {"extra-line-ends 3"}, "", false},
    {"extraLineEndJpeg", J, {"extra-line-ends 2", "separator crlf"}, "", false},
    // Payloads ending in "-", CR, LF, NUL; the read ends right behind them.
    {"payloadsEndingInADash", J, {"part-tail 2d", "pause-after-payload 5"}, "", false},
    {"payloadsEndingInLineBytes", J, {"part-tail 2d,0d,0a,00,2d2d,0d0a", "pause-after-payload 5"}, "", false},
    {"h264UnitsEndingInADash", H, {"part-tail 2d", "pause-after-payload 5"}, "", false},
    {"h264UnitsEndingInLineBytes", H, {"part-tail 2d,0d,0a,00,2d2d", "pause-after-payload 5"}, "", false},
    {"mpeg4FramesEndingInADash", M, {"part-tail 2d", "pause-after-payload 5"}, "", false},
    // A boundary named in the response, in the spellings servers use.
    {"namedBoundaryBare", J, {"boundary cam-7f", "boundary-header bare"}, "", false},
    {"namedBoundaryQuoted", J, {"boundary cam-7f", "boundary-header quoted"}, "", false},
    {"namedBoundaryWithDashes", J, {"boundary cam-7f", "boundary-header dashes"}, "", false},
    {"namedBoundaryQuotedWithDashes", H, {"boundary cam-7f", "boundary-header quoted-dashes"}, "", false},
    {"namedBoundaryCapitalised", H, {"boundary Cam7F", "boundary-header capital"}, "", false},
    {"boundaryNotNamed", J, {"boundary-header none"}, "", false},
    // Chunked transfer coding, chunks of their own size across parts, on
    // the stream and the control replies.
    {"chunked", J, {"transfer chunked", "chunk-bytes 1000", "chunk-extension ;n=1"}, "", false},
    {"chunkedSmallChunks", H, {"transfer chunked", "chunk-bytes 97"}, "", false},
    {"chunkedOneLineEnd", M, {"transfer chunked", "chunk-bytes 4096", "separator crlf"}, "", false},
    // Control replies with Content-Length on connections kept alive longer
    // than the reply time-out.
    {"keepAlive", J, {"keep-alive 15"}, "", false},
    {"keepAliveChunked", H, {"keep-alive 15", "transfer chunked"}, "", false},
    // The stream ends in order right after a whole part.
    {"endAfterAPart", H, {}, "end 20 bare", true},
    {"endAfterAPartOneLineEnd", J, {"separator crlf"}, "end 20 bare", true},
    {"endAfterAPartBehindItsLineEnd", J, {"separator crlf"}, "end 20", true},
    {"endWithTheLastChunk", J, {"transfer chunked", "chunk-bytes 1000", "chunk-trailer X-Parts: 20"}, "end 20", true},
    {"endWithTheLastChunkAfterAPayload", H, {"transfer chunked", "chunk-bytes 500"}, "end 20 bare", true},
};

INSTANTIATE_TEST_SUITE_P(Forms, WireForms, ::testing::ValuesIn(framingCases),
                         [](const ::testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

class KeepAliveCamera : public ::testing::Test, public InProcessPlugin { };

// A camera that keeps its control connection open for 15 s after every
// reply: each command is answered in its round trip, with no time-out to
// wait for, and the plug-in closes the connection itself.
TEST_F(KeepAliveCamera, EveryCommandIsAnsweredInItsRoundTrip)
{
    TavcamProcess tavcam({"--fps", "10", "--picture", "160x120", "--set", "1 keep-alive 15"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, tavcam.port(1), 10)));
    ASSERT_TRUE(loop.runUntil([&] { return settled(1); }, kWaitMs))
        << tavcam.requests(1).size() << " requests, " << loop.idleSteps() << " idle steps";
    for (int percent : {10, 20, 30, 40, 50}) {
        const size_t requests = tavcam.requests(1).size();
        post(ConfigurationMessage, brightnessDocument(1, percent));
        ASSERT_TRUE(loop.runUntil([&] { return tavcam.requests(1).size() > requests && settled(1); }, kWaitMs));
    }
    EXPECT_EQ(loop.idleSteps(), 0u) << "no reply waited for a time-out";
    EXPECT_EQ(host.logsContaining("timeout"), 0u);
    ASSERT_TRUE(tavcam.stop());
    // The plug-in closed every control connection; none waited for the idle time-out.
    for (const TavcamLogLine& close : tavcam.log(1, "close"))
        EXPECT_EQ(close.text.find("idle"), std::string::npos) << close.text;
}

} // namespace

struct UnreadableCase {
    const char* name;
    const char* rule; // on every stream connection
    bool behindLighttpd;
};

std::ostream& operator<<(std::ostream& out, const UnreadableCase& c) { return out << c.name; }

class UnreadableStreams : public ::testing::TestWithParam<UnreadableCase>, public InProcessPlugin { };

// Whatever a stream is given up for, the plug-in does not open it again in
// a loop: a camera (or a server in front of it) whose every stream is given
// up is tried at the pace of a failed connect, not at the loop's.
TEST_P(UnreadableStreams, AStreamGivenUpEachTimeIsNotReopenedInALoop)
{
    const UnreadableCase& c = GetParam();
    if (c.behindLighttpd && !HttpServerProcess::installed(HttpServer::Lighttpd))
        GTEST_SKIP() << "lighttpd is not installed (./tav deps installs it)";
    TavcamProcess tavcam({"--fps", "10", "--picture", "160x120", "--fault", std::string("1 ") + c.rule});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    std::unique_ptr<HttpServerProcess> server;
    if (c.behindLighttpd) {
        const std::string port = std::to_string(tavcam.port(1));
        server = std::make_unique<HttpServerProcess>(
            HttpServer::Lighttpd,
            std::map<std::string, std::string> {{"CAMERA_PORT", port}, {"STREAM_PORT", port}, {"KEEPALIVE", "15"}});
        ASSERT_TRUE(server->ready()) << server->error();
    }
    post(ConfigurationMessage, devicesDocument(cameraElement(1, server ? server->port() : tavcam.port(1), 10)));
    ASSERT_TRUE(
        loop.runUntil([&] { return tavcam.log(1, "stream").size() >= 3 || host.frameCount(1) >= 20; }, kWaitMs));
    const size_t streamsBefore = tavcam.log(1, "stream").size();
    const int64_t from = clock.nowMilliseconds();
    // A minute of the plug-in's time; a stream that is read after all moves
    // the clock with its frames.
    size_t framesAtStep = host.frameCount(1);
    loop.runUntil([&] { return clock.nowMilliseconds() - from >= 60000; }, 10000,
                  [&] {
                      if (host.frameCount(1) >= framesAtStep + 10) {
                          framesAtStep = host.frameCount(1);
                          loop.step(1);
                      }
                  });
    const int64_t seconds = (clock.nowMilliseconds() - from) / 1000;
    const size_t streams = tavcam.log(1, "stream").size() - streamsBefore;
    EXPECT_GE(seconds, 60);
    EXPECT_LE(static_cast<int64_t>(streams), seconds + 1) << streams << " stream connections in " << seconds << " s";
    ASSERT_TRUE(tavcam.stop());
}

const UnreadableCase unreadableCases[] = {
    {"boundaryChangingEveryTime", "boundary 1", false},
    {"boundaryChangingEveryTimeBehindLighttpd", "boundary 1", true},
};

INSTANTIATE_TEST_SUITE_P(Unreadable, UnreadableStreams, ::testing::ValuesIn(unreadableCases),
                         [](const ::testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });
