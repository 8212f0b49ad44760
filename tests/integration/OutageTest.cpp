// A camera cut off the network for longer than the kernel's connect retries
// (about two minutes of the plug-in's time), then back: its SYNs vanish, its
// open connections go silent, nothing answers with an error. Two ways of
// cutting: a network namespace of the test's own whose link goes down (root
// with CAP_NET_ADMIN; skipped without), and the simulator's own "unreachable"
// camera on loopback, whose full accept queue drops every SYN. The plug-in
// runs on the stepped clock; the kernel's retries run on the real one, so a
// connect that waits for them shows as seconds of real time, and as many
// idle steps of the plug-in's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/PluginInstance.h"
#include "device/TavDevice.h"
#include "media/TavInput.h"
#include "reliability/FrameLedger.h"
#include "reliability/InProcessPlugin.h"
#include "support/NetworkNamespace.h"
#include "support/TavcamProcess.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kFps = 10;
// The plug-in's time the camera stays away: past the kernel's connect
// retries (127 s with its six SYN retries).
constexpr int64_t kOutageMillis = 130000;
// Seconds the clock moves after each pass while the camera is away, on top
// of the loop's own idle steps, so that the outage takes a few seconds of
// real time.
constexpr int kOutageStepSeconds = 19;
// The host's connect interval, as recorders run it (the default).
constexpr int kConnectIntervalSeconds = 300;
// The stream is back, and a stop reaches the head, within this much of the
// plug-in's time after the camera returned: well within the connect
// interval that a camera which did not answer used to wait out.
constexpr int64_t kBackWithinMillis = 120000;

enum class Cut {
    Namespace,
    Loopback
};

struct OutageCase {
    const char* name;
    Cut cut;
};

std::ostream& operator<<(std::ostream& out, const OutageCase& c) { return out << c.name; }

std::string ptzDocument(int opcode, int parm)
{
    return "<Ostrel><PTZ ID=\"2490368\"><Devices ID=\"2490368\"><Device Number=\"1\"><Video><Input Number=\"0\" "
           "Opcode=\"" +
           std::to_string(opcode) + "\" Parm=\"" + std::to_string(parm) +
           "\"/></Video></Device></Devices></PTZ></Ostrel>";
}

class CameraOutage : public ::testing::TestWithParam<OutageCase>, public InProcessPlugin {
protected:
    CameraOutage() { pluginInstance().secondsPerConnect = kConnectIntervalSeconds; }

    // Starts the camera where the case puts it; false (with the test
    // skipped or failed) when that cannot be had.
    bool startCamera()
    {
        const std::vector<std::string> args = {"--fps", std::to_string(kFps), "--picture", "160x120", "--log-parts",
                                               "--set", "1 oemmodel ZT-9150"};
        if (GetParam().cut == Cut::Namespace) {
            network = std::make_unique<NetworkNamespace>();
            if (!network->ready())
                return false;
            TavcamPlace place;
            place.launcher = network->launcher();
            place.address = network->cameraAddress();
            tavcam = std::make_unique<TavcamProcess>(args, 30000, place);
        } else {
            tavcam = std::make_unique<TavcamProcess>(args);
        }
        return true;
    }
    std::string cameraDocument()
    {
        std::string element = cameraElement(1, tavcam->port(1), kFps);
        element.replace(element.find("127.0.0.1"), 9, tavcam->address());
        return devicesDocument(element);
    }
    bool cut() { return GetParam().cut == Cut::Namespace ? network->cut() : tavcam->ok("fault 1 unreachable"); }
    bool heal() { return GetParam().cut == Cut::Namespace ? network->heal() : tavcam->ok("clear 1"); }
    int64_t now() { return clock.nowMilliseconds(); }
    // The plug-in's last log lines, for a failure's message.
    std::string lastLogs(size_t count = 12)
    {
        std::vector<std::string> logs = host.documents(TAV_RECORD_LOG_XML);
        std::string out = std::to_string(host.frameCount(1)) + " frames; the camera's last lines:";
        std::vector<TavcamLogLine> lines = tavcam->log(1);
        for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
            out += "\n  " + std::to_string(lines[i].seconds) + " " + lines[i].what + " " +
                   std::to_string(lines[i].connection) + " " + lines[i].text.substr(0, 100);
        out += "\nthe plug-in's:";
        for (size_t i = logs.size() > count ? logs.size() - count : 0; i < logs.size(); ++i)
            out += "\n  " + logs[i];
        return out;
    }

    // The camera away for kOutageMillis of the plug-in's time; during(ms)
    // runs after every pass with the time the camera has been away.
    void stayAway(const std::function<void(int64_t)>& during)
    {
        const int64_t from = now();
        loop.runUntil([&] { return now() - from >= kOutageMillis; }, kWaitMs,
                      [&] {
                          loop.step(kOutageStepSeconds);
                          during(now() - from);
                      });
    }

    // Passes until done() holds; while the stream delivers, the clock moves
    // as fast as its frames say time passes (10 a second).
    bool runStreaming(const std::function<bool()>& done, const std::function<void()>& onPass = nullptr)
    {
        size_t framesAtStep = host.frameCount(1);
        return loop.runUntil(done, kWaitMs, [&] {
            if (host.frameCount(1) >= framesAtStep + kFps) {
                framesAtStep = host.frameCount(1);
                loop.step(1);
            }
            if (onPass)
                onPass();
        });
    }

    std::unique_ptr<NetworkNamespace> network;
    std::unique_ptr<TavcamProcess> tavcam;
};

TEST_P(CameraOutage, TheStreamAndAStopReachTheCameraSoonAfterItReturns)
{
    if (!startCamera())
        GTEST_SKIP() << "no network namespace: " << network->error();
    ASSERT_TRUE(tavcam->ready()) << tavcam->error();
    post(ConfigurationMessage, cameraDocument());
    ASSERT_TRUE(loop.runUntil([&] { return settled(1) && host.frameCount(1) >= 10; }, kWaitMs));
    const size_t moves = tavcam->rs485(1).size();

    ASSERT_TRUE(cut());
    // The head is told to pan as the camera drops off, and to stop while it
    // is away.
    post(CommandMessage, ptzDocument(34, 20));
    bool stopped = false;
    stayAway([&](int64_t away) {
        if (!stopped && away >= kOutageMillis / 2) {
            post(CommandMessage, ptzDocument(32, 0));
            stopped = true;
        }
    });
    const size_t framesAway = host.frameCount(1);
    const int64_t returned = now();
    const auto returnedReal = std::chrono::steady_clock::now();
    ASSERT_TRUE(heal());

    int64_t videoBack = -1, stopBack = -1;
    const bool back = runStreaming([&] { return videoBack >= 0 && stopBack >= 0; },
                                   [&] {
                                       if (videoBack < 0 && host.frameCount(1) > framesAway)
                                           videoBack = now() - returned;
                                       if (stopBack < 0 && tavcam->rs485(1).size() > moves)
                                           stopBack = now() - returned;
                                   });
    const double realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - returnedReal).count();
    RecordProperty("videoBackMillis", static_cast<int>(videoBack));
    RecordProperty("stopBackMillis", static_cast<int>(stopBack));
    EXPECT_TRUE(back) << "video back after " << videoBack << " ms, stop after " << stopBack
                      << " ms of the plug-in's time";
    EXPECT_LE(videoBack, kBackWithinMillis) << "the stream came back " << realSeconds << " s (real) after the camera";
    EXPECT_LE(stopBack, kBackWithinMillis);

    // What reached the head after it returned: the stop, and no pan.
    std::vector<TavcamRs485> sent = tavcam->rs485(1);
    ASSERT_GT(sent.size(), moves);
    EXPECT_EQ(sent[moves].meaning, "stop") << sent[moves].hex;
    for (size_t i = moves; i < sent.size(); ++i)
        EXPECT_NE(sent[i].meaning.compare(0, 4, "move"), 0) << "a move executed late: " << sent[i].hex;
    ASSERT_TRUE(runStreaming([&] { return settled(1) && host.frameCount(1) >= framesAway + 10; })) << lastLogs();
    ASSERT_TRUE(tavcam->stop());
    LedgerResult ledger = checkLedger(*tavcam, 1, host.framesOf(1));
    EXPECT_TRUE(ledger.clean()) << ledger.describe();
}

TEST_P(CameraOutage, AMoveThatCouldNotBeSentInTimeIsNotExecutedLate)
{
    if (!startCamera())
        GTEST_SKIP() << "no network namespace: " << network->error();
    ASSERT_TRUE(tavcam->ready()) << tavcam->error();
    post(ConfigurationMessage, cameraDocument());
    ASSERT_TRUE(loop.runUntil([&] { return settled(1) && host.frameCount(1) >= 10; }, kWaitMs));
    const size_t moves = tavcam->rs485(1).size();

    ASSERT_TRUE(cut());
    post(CommandMessage, ptzDocument(34, 20));
    stayAway([](int64_t) {});
    const size_t framesAway = host.frameCount(1);
    ASSERT_TRUE(heal());
    ASSERT_TRUE(runStreaming([&] { return settled(1) && host.frameCount(1) >= framesAway + 10; })) << lastLogs();
    std::vector<TavcamRs485> sent = tavcam->rs485(1);
    for (size_t i = moves; i < sent.size(); ++i)
        EXPECT_NE(sent[i].meaning.compare(0, 4, "move"), 0) << "a move executed minutes late: " << sent[i].hex;
    ASSERT_TRUE(tavcam->stop());
}

const OutageCase outageCases[] = {
    {"networkNamespaceLinkDown", Cut::Namespace},
    {"loopbackCameraTakingNoConnection", Cut::Loopback},
};

INSTANTIATE_TEST_SUITE_P(Cuts, CameraOutage, ::testing::ValuesIn(outageCases),
                         [](const ::testing::TestParamInfo<OutageCase>& info) { return info.param.name; });

} // namespace
