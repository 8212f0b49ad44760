// The plug-in's manager in this process on the stepped clock against a
// camera that asks for Digest: it streams with the camera's nonce, answers a
// stale one at once, and a camera that refuses its answers (wrong
// credentials) is tried again at the reconnect interval, never faster.
#include <gtest/gtest.h>

#include <string>

#include "reliability/InProcessPlugin.h"
#include "support/TavcamProcess.h"

namespace {

constexpr int kWaitMs = 30000;

class DigestInProcess : public ::testing::Test, public InProcessPlugin { };

size_t streamRequests(const TavcamProcess& tavcam)
{
    size_t n = 0;
    for (const TavcamRequest& r : tavcam.requests(1))
        if (r.bytes.find("sjpeg.cgi") != std::string::npos)
            ++n;
    return n;
}

TEST_F(DigestInProcess, AStreamAndASettingGoOnThroughAStaleNonce)
{
    TavcamProcess tavcam({"--auth", "digest", "--algorithm", "SHA-256-sess", "--qop", "auth-int", "--user", "root",
                          "--password", "pw", "--fps", "10", "--picture", "160x120"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, tavcam.port(1), 10)));
    ASSERT_TRUE(loop.runUntil([&] { return settled(1) && host.frameCount(1) >= 5; }, kWaitMs));
    ASSERT_TRUE(tavcam.ok("fault 1 stale count=1"));
    post(ConfigurationMessage, brightnessDocument(1, 60));
    ASSERT_TRUE(loop.runUntil([&] { return settled(1) && tavcam.log(1, "fault").size() == 1; }, kWaitMs));
    const size_t frames = host.frameCount(1);
    ASSERT_TRUE(loop.runUntil([&] { return host.frameCount(1) >= frames + 5; }, kWaitMs));
    ASSERT_TRUE(tavcam.stop());

    size_t stale = 0, refused = 0;
    for (const TavcamLogLine& line : tavcam.log(1, "auth")) {
        stale += line.text.compare(0, 13, "digest stale ") == 0;
        refused += line.text == "digest refused wrong response";
    }
    EXPECT_EQ(stale, 1u);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(host.logsContaining("401"), 0u);
    EXPECT_EQ(host.logsContaining("nonce went stale"), 1u);
}

TEST_F(DigestInProcess, WrongCredentialsAreTriedOncePerReconnectInterval)
{
    TavcamProcess tavcam(
        {"--auth", "digest", "--user", "root", "--password", "other", "--fps", "10", "--picture", "160x120"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, tavcam.port(1), 10)));
    // Basic, then the one Digest answer at once; both refused.
    ASSERT_TRUE(loop.runUntil([&] { return host.logsContaining("401 Unauthorized") >= 2; }, kWaitMs));
    EXPECT_EQ(streamRequests(tavcam), 2u);
    const uint64_t idleBefore = loop.idleSteps();

    // Time moves only when the loop has nothing to do: each move passes one
    // reconnect interval and brings one more attempt, refused and logged.
    ASSERT_TRUE(loop.runUntil([&] { return streamRequests(tavcam) >= 5; }, kWaitMs));
    const size_t attempts = streamRequests(tavcam) - 2;
    EXPECT_LE(attempts, loop.idleSteps() - idleBefore) << "one attempt per interval";
    EXPECT_GE(host.logsContaining("HTTP/1.1 401 Unauthorized Camera"), attempts);
    EXPECT_EQ(host.frameCount(1), 0u);
    ASSERT_TRUE(tavcam.stop());
}

} // namespace
