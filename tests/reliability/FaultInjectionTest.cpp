// One camera misbehaves in one way while the plug-in streams from it. In
// every case the loop goes on, every frame the camera sent whole and framed
// right on a connection the plug-in did not give up is delivered exactly
// once, byte for byte and in order, nothing else is delivered (a part with a
// false length or a missing one never), and the stream recovers once the
// camera behaves again. The books are kept by FrameLedger from the
// simulator's own log of what it sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability/FrameLedger.h"
#include "reliability/InProcessPlugin.h"
#include "support/TavcamProcess.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kFps = 30;
// Frames that must arrive after the fault before the stream counts as
// recovered.
constexpr size_t kRecoveryFrames = 20;
// Clock step while a healthy stream runs and a control request waits on a
// time-out: small enough that a stream delivering a frame between two steps
// never looks silent.
constexpr int kStreamStepSeconds = 3;

enum class Trigger {
    NewStream,        // the rule meets the next stream connection: the camera drops the current one
    NewStreamRefused, // as NewStream; the rule holds until the test clears it
    ControlRequest,   // the rule meets the next camera request: the host changes a setting
};

// The kinds of stream, each with its own parser: single-profile JPEG (parts
// found by their length, 18 bytes assumed behind each), single-profile
// MPEG-4 (the same framing, key frames joined to the configuration header)
// and the H.264 profile stream (parts found by their boundary line, one NAL
// unit each).
enum class Stream {
    Jpeg,
    Mpeg4,
    H264
};

struct FaultScenario {
    const char* name;
    Stream stream;
    const char* rule; // the simulator's fault rule for camera 1
    Trigger trigger;
    // Stream rules: the frames the camera sends whole on the faulted
    // connection before the fault acts.
    uint64_t framesBeforeFault;
    // The first part after the fault: whole, carrying a false
    // "Content-Length", or announced by a boundary line the fault damaged.
    FaultedPart faultedPart;
    // What the plug-in logs to the host about it ("" when nothing in
    // particular).
    const char* logged;
    // Control rules: how often the camera sees the request: twice when the
    // plug-in sends it again after the fault, once when the fault struck
    // before the camera read it or the camera's answer was final.
    size_t requestsSeen;
};

std::ostream& operator<<(std::ostream& out, const FaultScenario& s) { return out << s.name; }

std::vector<std::string> simulatorArguments(Stream stream)
{
    if (stream == Stream::H264)
        return {"--kind", "multiprofile", "--fps", std::to_string(kFps), "--log-parts", "--stamp-h264"};
    if (stream == Stream::Mpeg4)
        return {"--kind", "mpeg4", "--fps", std::to_string(kFps), "--log-parts"};
    return {"--fps", std::to_string(kFps), "--picture", "160x120", "--log-parts"};
}

class FaultInjection : public ::testing::TestWithParam<FaultScenario>, public InProcessPlugin { };

size_t countRequests(const TavcamProcess& tavcam, const std::string& text)
{
    size_t n = 0;
    for (const TavcamRequest& r : tavcam.requests(1))
        if (r.bytes.find(text) != std::string::npos)
            ++n;
    return n;
}

TEST_P(FaultInjection, TheLoopGoesOnAndEveryWholeFrameArrivesOnce)
{
    const FaultScenario& s = GetParam();
    TavcamProcess tavcam(simulatorArguments(s.stream));
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, tavcam.port(1), kFps)));
    ASSERT_TRUE(loop.runUntil([&] { return settled(1) && host.frameCount(1) >= 10; }, kWaitMs));

    const size_t framesAtFault = host.frameCount(1);
    const std::vector<TavcamLogLine> streamsBefore = tavcam.log(1, "stream");
    ASSERT_FALSE(streamsBefore.empty());
    const uint64_t streamBefore = streamsBefore.back().connection;
    bool cleared = false;
    ASSERT_TRUE(tavcam.ok(std::string("fault 1 ") + s.rule));
    if (s.trigger == Trigger::ControlRequest)
        post(ConfigurationMessage, brightnessDocument(1, 60));
    else
        ASSERT_TRUE(tavcam.ok("drop 1"));

    // A refusing camera has nothing to log: its fault is over once cleared.
    auto faultActed = [&] {
        return s.trigger == Trigger::NewStreamRefused ? cleared : tavcam.waitForLog(1, "fault", 1, 0);
    };
    const std::string brightness = "brightness=153";
    size_t framesAtStep = 0;
    auto stepWhileStreaming = [&] {
        // A control request waits on a time-out while the stream runs: the
        // clock moves on a little each time the stream has moved on.
        if (s.trigger == Trigger::ControlRequest && faultActed() && host.frameCount(1) > framesAtStep) {
            framesAtStep = host.frameCount(1);
            loop.step(kStreamStepSeconds);
        }
    };

    if (s.trigger == Trigger::NewStreamRefused) {
        // While the camera refuses, the plug-in keeps trying at its own pace.
        ASSERT_TRUE(loop.runUntil([&] { return host.logsContaining(s.logged) >= 3; }, kWaitMs));
        size_t attempts = host.logsContaining("input socket connecting.");
        EXPECT_LE(attempts, loop.idleSteps() + 3) << "one attempt per reconnect interval";
        ASSERT_TRUE(tavcam.ok("clear 1"));
        cleared = true;
    }
    bool recovered = loop.runUntil(
        [&] {
            bool requestDone = s.trigger != Trigger::ControlRequest ||
                               countRequests(tavcam, brightness) >= s.requestsSeen;
            return faultActed() && requestDone &&
                   host.frameCount(1) >= framesAtFault + 2 * s.framesBeforeFault + kRecoveryFrames;
        },
        kWaitMs, stepWhileStreaming);
    EXPECT_TRUE(recovered) << "no recovery: " << host.frameCount(1) - framesAtFault << " frames since the fault";
    if (s.logged[0] != '\0') {
        EXPECT_GE(host.logsContaining(s.logged), 1u) << s.logged;
    }

    ASSERT_TRUE(tavcam.stop());
    LedgerOptions options;
    options.faultedPart = s.faultedPart;
    // Coded streams are delivered from their first key frame on.
    options.leadingSkip = s.stream != Stream::Jpeg;
    LedgerResult ledger = checkLedger(tavcam, 1, host.framesOf(1), options);
    EXPECT_TRUE(ledger.clean()) << ledger.describe();
    if (s.trigger == Trigger::ControlRequest) {
        // A fault on the control connection leaves the stream alone.
        EXPECT_EQ(ledger.connectionsAfter(streamBefore), 0u) << ledger.describe();
        EXPECT_GE(ledger.connections.back().delivered, kRecoveryFrames) << ledger.describe();
        EXPECT_EQ(countRequests(tavcam, brightness), s.requestsSeen);
        std::vector<std::string> heads;
        for (const TavcamRequest& r : tavcam.requests(1))
            if (r.bytes.find(brightness) != std::string::npos)
                heads.push_back(r.bytes);
        for (const std::string& head : heads)
            EXPECT_EQ(head, heads.front()) << "the same request again";
        return;
    }
    // The frames before the fault (coded streams: from the first key frame
    // on; H.264: at least one part a picture) all arrived; and the stream
    // recovered.
    if (s.stream == Stream::Jpeg)
        EXPECT_EQ(ledger.partsBeforeFault, s.framesBeforeFault) << ledger.describe();
    else
        EXPECT_GE(ledger.partsBeforeFault + 1, s.framesBeforeFault) << ledger.describe();
    EXPECT_GE(ledger.deliveredAfter(streamBefore), ledger.partsBeforeFault + kRecoveryFrames) << ledger.describe();
}

using T = Trigger;
constexpr Stream J = Stream::Jpeg;
constexpr Stream M = Stream::Mpeg4;
constexpr Stream H = Stream::H264;
constexpr FaultedPart whole = FaultedPart::Whole;
constexpr FaultedPart falseLength = FaultedPart::Undeliverable;
// A part opens behind its separator: garbage sent between one part's
// closing line end and the next part's separator leaves that part without
// its delimiter.
constexpr FaultedPart unannounced = FaultedPart::MayBeLost;

const FaultScenario scenarios[] = {
    // name, stream, rule, trigger, frames before the fault, the part after it, logged, requests seen
    {"refuse", J, "refuse", T::NewStreamRefused, 0, whole, "video socket error", 0},
    {"resetAtAccept", J, "reset scope=stream count=1", T::NewStream, 0, whole, "", 0},
    {"acceptAndNeverAnswer", J, "silent scope=stream count=1", T::NewStream, 0, whole, "timeout receiving", 0},
    {"closeWithoutAnswer", J, "empty scope=stream count=1", T::NewStream, 0, whole, "socket closed by peer", 0},
    {"answer401", J, "status 401 scope=stream count=1", T::NewStream, 0, whole, "socket closed by peer", 0},
    {"answer500", J, "status 500 scope=stream count=1", T::NewStream, 0, whole, "socket closed by peer", 0},
    {"endAfterFrames", J, "end 5 count=1", T::NewStream, 5, whole, "socket closed by peer", 0},
    {"dropMidPart", J, "drop 5 count=1", T::NewStream, 5, whole, "socket closed by peer", 0},
    {"stallAfterFrames", J, "stall 5 count=1", T::NewStream, 5, whole, "timeout receiving", 0},
    {"stallMidHeader", J, "stall-header 5 count=1", T::NewStream, 5, whole, "timeout receiving", 0},
    {"dribbleOneByteAtATime", J, "dribble 100 1500 scope=stream count=1", T::NewStream, 0, whole, "", 0},
    {"garbage", J, "garbage 5 count=1", T::NewStream, 5, unannounced, "no header line", 0},
    {"partLargerThanTheBuffer", J, "big 5 count=1", T::NewStream, 5, whole, "broken stream", 0},
    {"partJustFittingTheBuffer", J, "big 5 980000 count=1", T::NewStream, 5, whole, "", 0},
    {"lengthNegative", J, "length 5 negative count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"lengthHuge", J, "length 5 huge count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"lengthOverflow", J, "length 5 overflow count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"lengthWraps", J, "length 5 wrap count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    // Lengths that are wrong by a little, or not plain digits: the part
    // never arrives, the next one does, on the same connection.
    {"lengthOneShort", J, "length-off 5 -1 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"lengthMuchShort", J, "length-off 5 -2500 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"lengthOneLong", J, "length-off 5 +1 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"lengthMuchLong", J, "length-off 5 +1000 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"lengthTwice", J, "length-twice 5 100 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"lengthHexadecimal", J, "length 5 0x1388 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"lengthSigned", J, "length 5 +5000 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"lengthTrailingLetters", J, "length 5 5000abc count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"lengthMissing", J, "no-length 5 count=1", T::NewStream, 5, falseLength, "no Content-Length", 0},
    {"emptyPart", J, "empty-part 5 count=1", T::NewStream, 5, falseLength, "empty part", 0},
    // The separator behind the part changes: that part may arrive or not.
    {"boundaryChanges", J, "boundary 5 count=1", T::NewStream, 5, unannounced, "the boundary changed", 0},
    {"chunkedAnswer", J, "chunked count=1", T::NewStream, 0, whole, "", 0},
    {"separatorAtThePartStart", J, "lead-separator count=1", T::NewStream, 0, whole, "", 0},
    {"mpeg4DropMidPart", M, "drop 5 count=1", T::NewStream, 5, whole, "socket closed by peer", 0},
    {"mpeg4StallMidHeader", M, "stall-header 5 count=1", T::NewStream, 5, whole, "timeout receiving", 0},
    {"mpeg4DribbleOneByteAtATime", M, "dribble 100 1500 scope=stream count=1", T::NewStream, 0, whole, "", 0},
    {"mpeg4Garbage", M, "garbage 5 count=1", T::NewStream, 5, unannounced, "no header line", 0},
    {"mpeg4PartLargerThanTheBuffer", M, "big 5 count=1", T::NewStream, 5, whole, "broken stream", 0},
    {"mpeg4LengthNegative", M, "length 5 negative count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"mpeg4LengthOverflow", M, "length 5 overflow count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264Answer500", H, "status 500 scope=stream count=1", T::NewStream, 0, whole, "socket closed by peer", 0},
    {"h264EndAfterFrames", H, "end 5 count=1", T::NewStream, 5, whole, "socket closed by peer", 0},
    {"h264DropMidPart", H, "drop 5 count=1", T::NewStream, 5, whole, "socket closed by peer", 0},
    {"h264StallMidHeader", H, "stall-header 5 count=1", T::NewStream, 5, whole, "timeout receiving", 0},
    {"h264DribbleOneByteAtATime", H, "dribble 100 1500 scope=stream count=1", T::NewStream, 0, whole, "", 0},
    {"h264Garbage", H, "garbage 5 count=1", T::NewStream, 5, unannounced, "", 0},
    {"h264PartLargerThanTheBuffer", H, "big 5 count=1", T::NewStream, 5, whole, "broken stream", 0},
    {"h264PartJustFittingTheBuffer", H, "big 5 1048400 count=1", T::NewStream, 5, whole, "", 0},
    {"h264LengthNegative", H, "length 5 negative count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264LengthHuge", H, "length 5 huge count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264LengthOverflow", H, "length 5 overflow count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264LengthWraps", H, "length 5 wrap count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264LengthOneShort", H, "length-off 5 -1 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264LengthMuchShort", H, "length-off 5 -2500 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264LengthOneLong", H, "length-off 5 +1 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264LengthMuchLong", H, "length-off 5 +1000 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264LengthTwice", H, "length-twice 5 100 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264LengthHexadecimal", H, "length 5 0x1388 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264LengthSigned", H, "length 5 +5000 count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264LengthTrailingLetters", H, "length 5 5000abc count=1", T::NewStream, 5, falseLength, "broken stream", 0},
    {"h264LengthMissing", H, "no-length 5 count=1", T::NewStream, 5, falseLength, "no Content-Length", 0},
    {"h264EmptyPart", H, "empty-part 5 count=1", T::NewStream, 5, falseLength, "empty part", 0},
    {"h264BoundaryChanges", H, "boundary 5 count=1", T::NewStream, 5, falseLength, "the boundary changed", 0},
    {"h264ChunkedAnswer", H, "chunked count=1", T::NewStream, 0, whole, "", 0},
    {"h264SeparatorAtThePartStart", H, "lead-separator count=1", T::NewStream, 0, whole, "", 0},
    {"controlNeverAnswered", J, "silent scope=control count=1", T::ControlRequest, 0, whole, "timeout receiving", 2},
    // The answer ends at its Content-Length: taken in its round trip, however
    // long the camera holds the connection.
    {"controlHeldOpen", J, "hold scope=control count=1", T::ControlRequest, 0, whole, "", 1},
    {"controlClosedWithoutAnswer", J, "empty scope=control count=1", T::ControlRequest, 0, whole,
     "config socket closed without a reply", 2},
    {"controlReset", J, "reset scope=control count=1", T::ControlRequest, 0, whole, "", 1},
    {"control401", J, "status 401 scope=control count=1", T::ControlRequest, 0, whole, "401 Unauthorized", 1},
    {"control500", J, "status 500 scope=control count=1", T::ControlRequest, 0, whole, "500 Internal", 1},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultInjection, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<FaultScenario>& info) { return info.param.name; });

class FaultInjectionAddress : public ::testing::Test, public InProcessPlugin { };

TEST_F(FaultInjectionAddress, ACameraWhoseNameDoesNotResolveLeavesTheOthersAlone)
{
    TavcamProcess tavcam({"--fps", std::to_string(kFps), "--picture", "160x120", "--log-parts"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage,
         devicesDocument("<Device Number=\"1\" Enabled=\"1\" ipAddress=\"camera.invalid\" Port=\"80\">"
                         "<Video Inputs=\"1\"/></Device>" +
                         cameraElement(2, tavcam.port(1), kFps)));
    ASSERT_TRUE(loop.runUntil([&] { return settled(2) && host.frameCount(2) >= 10; }, kWaitMs));
    const uint64_t streamBefore = tavcam.log(1, "stream").back().connection;
    const size_t failuresBefore = host.logsContaining("camera.invalid getaddrinfo() error");
    EXPECT_GE(failuresBefore, 1u);

    // Time passes while the good camera streams: the other is tried again at
    // the reconnect interval, no faster, and nothing of it reaches the host.
    int steps = 0;
    size_t framesAtStep = host.frameCount(2);
    ASSERT_TRUE(loop.runUntil([&] { return steps >= 12; }, kWaitMs,
                              [&] {
                                  if (host.frameCount(2) > framesAtStep) {
                                      framesAtStep = host.frameCount(2);
                                      loop.step(kStreamStepSeconds);
                                      ++steps;
                                  }
                              }));
    // The control connection and the stream each try once per interval.
    const size_t failures = host.logsContaining("camera.invalid getaddrinfo() error") - failuresBefore;
    const size_t intervals = static_cast<size_t>(steps * kStreamStepSeconds / SteppedLoop::kReconnectSeconds);
    EXPECT_GE(failures, 2u);
    EXPECT_LE(failures, 2 * (intervals + 1));
    EXPECT_EQ(host.frameCount(1), 0u);

    ASSERT_TRUE(tavcam.stop());
    LedgerResult ledger = checkLedger(tavcam, 1, host.framesOf(2));
    EXPECT_TRUE(ledger.clean()) << ledger.describe();
    EXPECT_EQ(ledger.connectionsAfter(streamBefore), 0u) << "the good stream was never interrupted";
}

} // namespace
