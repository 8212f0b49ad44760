// Cameras configured by name, through the plug-in's manager in this process:
// a camera whose name server never answers leaves every other camera
// streaming as before, the loop never waiting on the lookup; a camera whose
// name resolves streams like one given by its address.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/NameResolver.h"
#include "reliability/FrameLedger.h"
#include "reliability/InProcessPlugin.h"
#include "support/LocalNameServer.h"
#include "support/TavcamProcess.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kFps = 30;

class NameLookup : public ::testing::Test, public InProcessPlugin {
protected:
    static std::string namedCamera(int number, const std::string& name, int port)
    {
        std::string element = cameraElement(number, port, kFps);
        element.replace(element.find("127.0.0.1"), 9, name);
        return element;
    }
};

TEST_F(NameLookup, ACameraWhoseNameServerNeverAnswersLeavesTheOthersStreaming)
{
    LocalNameServer silent(LocalNameServer::Mode::Silent);
    // Each lookup of the name runs out after its two tries of half a second.
    ResolverServers servers(silent.address(), 500, 2);
    TavcamProcess tavcam({"--fps", std::to_string(kFps), "--picture", "160x120", "--log-parts"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage,
         devicesDocument(namedCamera(1, "camera.test", tavcam.port(1)) + cameraElement(2, tavcam.port(1), kFps)));
    ASSERT_TRUE(loop.runUntil([&] { return settled(2) && host.frameCount(2) >= 10; }, kWaitMs));
    const uint64_t streamBefore = tavcam.log(1, "stream").back().connection;

    // While the named camera's lookups run out and start again, the other
    // camera's pictures keep coming as the camera sends them: no wait for
    // the name server ever holds the loop.
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastFrame = Clock::now();
    Clock::duration longestGap {};
    const size_t framesBefore = host.frameCount(2);
    size_t frames = framesBefore;
    ASSERT_TRUE(loop.runUntil(
        [&] {
            return host.logsContaining("camera.test getaddrinfo() error") >= 2 &&
                   host.frameCount(2) >= framesBefore + 60;
        },
        kWaitMs,
        [&] {
            const Clock::time_point now = Clock::now();
            if (host.frameCount(2) > frames) {
                frames = host.frameCount(2);
                longestGap = std::max(longestGap, now - lastFrame);
                lastFrame = now;
            }
        }));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longestGap).count(), 1000)
        << "pictures waited on the lookup";
    EXPECT_GE(silent.queries(), 4) << "two lookups of two tries each";
    EXPECT_EQ(host.logsContaining("camera.test getaddrinfo() error -3"),
              host.logsContaining("camera.test getaddrinfo() error"));
    EXPECT_EQ(host.frameCount(1), 0u);

    ASSERT_TRUE(tavcam.stop());
    LedgerResult ledger = checkLedger(tavcam, 1, host.framesOf(2));
    EXPECT_TRUE(ledger.clean()) << ledger.describe();
    EXPECT_EQ(ledger.connectionsAfter(streamBefore), 0u) << "the other stream was never interrupted";
}

TEST_F(NameLookup, ACameraGivenByANameItsServerAnswersStreams)
{
    LocalNameServer server;
    server.add("camera.test", "127.0.0.1");
    ResolverServers servers(server.address(), 500, 2);
    TavcamProcess tavcam({"--fps", std::to_string(kFps), "--picture", "160x120", "--log-parts"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(namedCamera(1, "camera.test", tavcam.port(1))));
    ASSERT_TRUE(loop.runUntil([&] { return settled(1) && host.frameCount(1) >= 10; }, kWaitMs));
    EXPECT_GE(server.queries(), 1);
    EXPECT_EQ(host.logsContaining("getaddrinfo() error"), 0u);
    ASSERT_TRUE(tavcam.stop());
    LedgerResult ledger = checkLedger(tavcam, 1, host.framesOf(1));
    EXPECT_TRUE(ledger.clean()) << ledger.describe();
}

} // namespace
