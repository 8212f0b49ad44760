// A camera that refuses the plug-in's Digest answers (wrong credentials) is
// tried again at the reconnect interval, never faster, on the stepped clock.
#include <gtest/gtest.h>

#include <string>

#include "reliability/InProcessPlugin.h"
#include "support/TavcamProcess.h"

namespace {

constexpr int kWaitMs = 30000;

class DigestRefusal : public ::testing::Test, public InProcessPlugin {};

size_t streamRequests(const TavcamProcess& tavcam)
{
    size_t n = 0;
    for (const TavcamRequest& r : tavcam.requests(1))
        if (r.bytes.find("sjpeg.cgi") != std::string::npos)
            ++n;
    return n;
}

TEST_F(DigestRefusal, WrongCredentialsAreTriedOncePerReconnectInterval)
{
    TavcamProcess tavcam({"--auth", "digest", "--user", "root", "--password", "other", "--fps", "10", "--picture",
                          "160x120"});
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
