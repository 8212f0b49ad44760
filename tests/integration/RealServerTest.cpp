// The plug-in through real HTTP servers from Debian in front of the camera
// simulator, as customers put cameras behind them: lighttpd (Digest from an
// htdigest file, the stream passed on as it arrives) and Apache httpd
// (mod_auth_digest checking every nonce count, mod_proxy_http). Both answer
// an HTTP/1.1 client's stream in chunked transfer coding and keep the
// control connection alive after a reply with its Content-Length, with an
// idle time-out longer than the plug-in's reply time-out. The plug-in runs
// in this process on the stepped clock, so a reply that ended only when a
// time-out passed shows as an idle step; the frames are checked against
// what the camera sent, byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "device/TavDevice.h"
#include "media/TavInput.h"
#include "reliability/FrameLedger.h"
#include "reliability/InProcessPlugin.h"
#include "support/HttpServerProcess.h"
#include "support/TavcamProcess.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kFps = 10;
// Longer than the plug-in's 10 s reply time-out: a reply read until the
// server closes is a reply that times out.
const char kKeepAliveSeconds[] = "15";

enum class Media {
    Jpeg,
    H264
};

struct ServerCase {
    const char* name;
    HttpServer server;
    Media media;
};

std::ostream& operator<<(std::ostream& out, const ServerCase& c) { return out << c.name; }

std::vector<std::string> cameraArguments(Media media)
{
    if (media == Media::H264)
        return {"--kind", "multiprofile", "--fps", std::to_string(kFps), "--log-parts", "--stamp-h264"};
    return {"--fps", std::to_string(kFps), "--picture", "160x120", "--log-parts"};
}

std::map<std::string, std::string> serverWords(int cameraPort, int streamPort)
{
    return {{"CAMERA_PORT", std::to_string(cameraPort)},
            {"STREAM_PORT", std::to_string(streamPort)},
            {"KEEP_ALIVE", "On"},
            {"KEEPALIVE", kKeepAliveSeconds},
            {"NC_CHECK", "On"},
            {"EXTRA", ""}};
}

class BehindARealServer : public ::testing::TestWithParam<ServerCase>, public InProcessPlugin {
protected:
    bool controlIdle()
    {
        auto* device = dynamic_cast<TavDevice*>(manager.device(1));
        return device && device->control.sendQueue.empty() && device->control.fd == -1;
    }
};

TEST_P(BehindARealServer, TheCameraIsIdentifiedAtOnceAndEveryWholeFrameArrives)
{
    const ServerCase& c = GetParam();
    if (!HttpServerProcess::installed(c.server))
        GTEST_SKIP() << HttpServerProcess::program(c.server) << " is not installed (./tav deps installs it)";
    TavcamProcess tavcam(cameraArguments(c.media));
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    HttpServerProcess server(c.server, serverWords(tavcam.port(1), tavcam.port(1)));
    ASSERT_TRUE(server.ready()) << server.error();

    post(ConfigurationMessage, devicesDocument(cameraElement(1, server.port(), kFps)));
    const bool identified = loop.runUntil([&] { return settled(1) && host.frameCount(1) >= 20; }, kWaitMs);
    EXPECT_TRUE(identified) << host.frameCount(1)
                            << " frames; control requests seen by the camera: " << tavcam.requests(1).size();
    // Every reply ended where its framing said: no time-out had to pass.
    EXPECT_EQ(loop.idleSteps(), 0u);
    EXPECT_EQ(host.logsContaining("timeout"), 0u);
    EXPECT_EQ(host.logsContaining("chunked"), 0u);

    // A setting reaches the camera in its round trip, and the connection is
    // closed by the plug-in once the reply is in.
    if (identified) {
        const size_t known = tavcam.requests(1).size();
        post(ConfigurationMessage, brightnessDocument(1, 60));
        EXPECT_TRUE(loop.runUntil(
            [&] {
                std::vector<TavcamRequest> requests = tavcam.requests(1);
                for (size_t i = known; i < requests.size(); ++i)
                    if (requests[i].bytes.find("brightness") != std::string::npos)
                        return controlIdle();
                return false;
            },
            kWaitMs));
        EXPECT_EQ(loop.idleSteps(), 0u);
    }

    // Basic once on each connection kind, then Digest with counts in order.
    EXPECT_LE(server.answered(401), 2u);
    EXPECT_EQ(server.errorLog().find("nonce-count"), std::string::npos) << server.errorLog();
    server.stop();
    ASSERT_TRUE(tavcam.stop());
    LedgerOptions options;
    options.leadingSkip = c.media == Media::H264;
    LedgerResult ledger = checkLedger(tavcam, 1, host.framesOf(1), options);
    EXPECT_TRUE(ledger.clean()) << ledger.describe();
    EXPECT_GE(ledger.delivered, 20u) << ledger.describe();
}

const ServerCase serverCases[] = {
    {"lighttpdJpeg", HttpServer::Lighttpd, Media::Jpeg},
    {"lighttpdH264", HttpServer::Lighttpd, Media::H264},
    {"apacheJpeg", HttpServer::Apache, Media::Jpeg},
    {"apacheH264", HttpServer::Apache, Media::H264},
};

INSTANTIATE_TEST_SUITE_P(Servers, BehindARealServer, ::testing::ValuesIn(serverCases),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return info.param.name; });

class ApacheCheckingNonceCounts : public ::testing::Test, public InProcessPlugin {
protected:
    bool streaming()
    {
        auto* device = dynamic_cast<TavDevice*>(manager.device(1));
        TavInput* input = device ? device->getInput(0) : nullptr;
        return input && input->connected && input->fd != -1;
    }
};

// The control connection and the stream open at the same moment again and
// again: settings while the stream is reopened. Apache takes a nonce's
// counts only in order, so one count shared by both would, now and then,
// arrive out of order and be refused. Here Apache answers in HTTP/1.0 and
// closes after every reply, so that only the counts are at stake.
TEST_F(ApacheCheckingNonceCounts, ControlAndStreamRequestsNeverMeetACountOutOfOrder)
{
    if (!HttpServerProcess::installed(HttpServer::Apache))
        GTEST_SKIP() << "apache2 is not installed (./tav deps installs it)";
    TavcamProcess tavcam(cameraArguments(Media::Jpeg));
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    std::map<std::string, std::string> words = serverWords(tavcam.port(1), tavcam.port(1));
    words["KEEP_ALIVE"] = "Off";
    words["EXTRA"] = "SetEnv downgrade-1.0 1\nSetEnv force-response-1.0 1";
    HttpServerProcess server(HttpServer::Apache, words);
    ASSERT_TRUE(server.ready()) << server.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, server.port(), kFps)));
    ASSERT_TRUE(loop.runUntil([&] { return settled(1) && host.frameCount(1) >= 5; }, kWaitMs));
    const size_t challenges = server.answered(401);

    for (int round = 0; round < 60; ++round) {
        const size_t streams = tavcam.log(1, "stream").size();
        // One document: a setting the camera is sent, and a rate that
        // reopens the stream.
        post(ConfigurationMessage,
             devicesDocument("<Device Number=\"1\"><Video><Input Number=\"0\" Brightness=\"" +
                             std::to_string(round % 2 ? 40 : 60) +
                             "\"/></Video><Codec><Encoder Number=\"0\"><Channel Number=\"0\" Framerate=\"" +
                             std::to_string(round % 2 ? kFps : 5) + "\"/></Encoder></Codec></Device>"));
        ASSERT_TRUE(loop.runUntil([&] { return tavcam.log(1, "stream").size() > streams && settled(1); }, kWaitMs,
                                  [&] {
                                      // The reopened stream waits out its pause.
                                      if (!streaming())
                                          loop.step(1);
                                  }))
            << "round " << round;
    }
    EXPECT_EQ(server.errorLog().find("nonce-count"), std::string::npos) << server.errorLog();
    EXPECT_EQ(server.answered(401), challenges) << "no request was refused after the first challenges";
    server.stop();
    ASSERT_TRUE(tavcam.stop());
}

} // namespace
