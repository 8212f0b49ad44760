// The simulator as a camera that asks for Digest: its challenge, and its
// checks of every answer (the response, the URI, a count never taken twice,
// the nonce's lifetime and the stale fault).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "camera/DigestAuth.h"
#include "support/TavcamProcess.h"
#include "support/TavcamSocket.h"

namespace {

constexpr int kWaitMs = 10000;

// A reply without a usable challenge is recorded as a failure, but the test goes on with a default
// challenge, since gtest's fatal assertions cannot be used in a function that returns a value.
DigestChallenge challengeOf(const std::string& reply)
{
    DigestChallenge c;
    EXPECT_EQ(findDigestChallenge(reply.data(), reply.data() + reply.size(), c), ChallengeSearch::Answerable) << reply;
    return c;
}

// One GET answering the challenge with the given count and credentials;
// the answer may be made for another URI than the one asked for.
std::string answeredGet(int port, const std::string& target, const DigestChallenge& c, uint32_t nc,
                        const std::string& password = "secret", const std::string& answeredUri = "")
{
    // An empty answeredUri means the answer is made for the address requested. Otherwise the
    // request line and the answer disagree on purpose.
    const std::string uri = answeredUri.empty() ? target : answeredUri;
    TavcamSocket socket(port);
    EXPECT_TRUE(socket.connected());
    // The literal before nc is the same in every request, so answers to one challenge differ only
    // in count, password and URI, which are the things the tests vary.
    socket.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                digestAuthorization(c, "admin", password, "GET", uri, "0a4f113b", nc) + "\r\n\r\n");
    std::string reply;
    socket.readUntilClosed(reply, kWaitMs);
    return reply;
}

TEST(TavcamDigest, ChallengesAsSetAndTakesEachRightAnswerOnce)
{
    TavcamProcess tavcam(
        {"--auth", "digest", "--algorithm", "SHA-256", "--qop", "auth", "--user", "admin", "--password", "secret"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    const int port = tavcam.port(1);
    const std::string refused = tavcamGet(port, "/ini.htm");
    EXPECT_EQ(tavcamStatus(refused), 401);
    // This one challenge serves all the steps below, so they share a nonce and their counts build
    // on each other.
    const DigestChallenge c = challengeOf(refused);
    EXPECT_EQ(c.algorithm, DigestAlgorithm::Sha256);
    EXPECT_EQ(c.qop, DigestQop::Auth);
    EXPECT_TRUE(c.hasOpaque);
    EXPECT_FALSE(c.stale);

    struct Step {
        const char* what;
        const char* target;
        uint32_t nc;
        const char* password;
        const char* answeredUri;
        int status;
    };
    // The order of the rows matters. Count 1 is taken, then refused as a repeat; 3 is taken while
    // 2 is still unused; 2 is then taken late, once. Remembering only the highest count would
    // wrongly refuse that late 2. The last two rows use fresh counts, 4 and 5, so only the
    // password or the URI can be the reason for their refusal.
    const Step steps[] = {
        {"the right answer", "/ini.htm", 1, "secret", "", 200},
        {"the same count again", "/ini.htm", 1, "secret", "", 401},
        {"a count ahead", "/vb.htm?getbrightness", 3, "secret", "", 200},
        {"a skipped count, late", "/ini.htm", 2, "secret", "", 200},
        {"the late count again", "/ini.htm", 2, "secret", "", 401},
        {"a wrong password", "/ini.htm", 4, "wrong", "", 401},
        {"an answer for another URI", "/vb.htm?brightness=1", 5, "secret", "/ini.htm", 401},
    };
    // Runs every step even after one fails, and names the failing one by its description.
    for (const Step& s : steps)
        EXPECT_EQ(tavcamStatus(answeredGet(port, s.target, c, s.nc, s.password, s.answeredUri)), s.status) << s.what;
    // Basic is not taken from a Digest camera, even with the right password.
    EXPECT_EQ(tavcamStatus(tavcamGet(port, "/ini.htm", "YWRtaW46c2VjcmV0")), 401);
    EXPECT_TRUE(tavcam.stop());
}

TEST(TavcamDigest, TheOldFormWithoutQopIsChallengedAndChecked)
{
    TavcamProcess tavcam({"--auth", "digest", "--qop", "none", "--user", "admin", "--password", "secret"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    const DigestChallenge c = challengeOf(tavcamGet(tavcam.port(1), "/ini.htm"));
    EXPECT_EQ(c.qop, DigestQop::None);
    // Without qop the response hash covers no count, so the 1 passed here and in the next line has
    // no bearing on the result; the second request is refused for its password.
    EXPECT_EQ(tavcamStatus(answeredGet(tavcam.port(1), "/ini.htm", c, 1)), 200);
    EXPECT_EQ(tavcamStatus(answeredGet(tavcam.port(1), "/ini.htm", c, 1, "wrong")), 401);
    EXPECT_TRUE(tavcam.stop());
}

TEST(TavcamDigest, ANonceOlderThanItsLifetimeIsRefusedAsStale)
{
    TavcamProcess tavcam({"--auth", "digest", "--nonce-seconds", "1", "--user", "admin", "--password", "secret"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    const DigestChallenge c = challengeOf(tavcamGet(tavcam.port(1), "/ini.htm"));
    EXPECT_EQ(tavcamStatus(answeredGet(tavcam.port(1), "/ini.htm", c, 1)), 200);
    // A little more than the one-second lifetime set above. The answer just before must arrive
    // within that second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Count 2 has not been used and the password is right, so only the nonce's age can explain the
    // refusal.
    const std::string stale = answeredGet(tavcam.port(1), "/ini.htm", c, 2);
    EXPECT_EQ(tavcamStatus(stale), 401);
    const DigestChallenge fresh = challengeOf(stale);
    EXPECT_TRUE(fresh.stale);
    EXPECT_NE(fresh.nonce, c.nonce);
    // A new nonce starts its own count, so 1 is valid again, and the same credentials work.
    EXPECT_EQ(tavcamStatus(answeredGet(tavcam.port(1), "/ini.htm", fresh, 1)), 200);
    EXPECT_TRUE(tavcam.stop());
}

TEST(TavcamDigest, TheStaleFaultRefusesARightAnswerAndGivesUpItsNonce)
{
    // The fault has count=1 and must strike the first right answer, not the request without
    // credentials that fetches the challenge.
    TavcamProcess tavcam({"--auth", "digest", "--user", "admin", "--password", "secret", "--fault", "1 stale count=1"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    const DigestChallenge c = challengeOf(tavcamGet(tavcam.port(1), "/ini.htm"));
    const std::string stale = answeredGet(tavcam.port(1), "/ini.htm", c, 1);
    EXPECT_EQ(tavcamStatus(stale), 401);
    EXPECT_TRUE(challengeOf(stale).stale);
    EXPECT_TRUE(tavcam.waitForLog(1, "fault", 1, kWaitMs));
    // Uses a fresh count, so the refusal shows that the nonce itself was given up and not that a
    // count was repeated. The next request succeeds with the new nonce, which also shows that the
    // fault is used up.
    EXPECT_EQ(tavcamStatus(answeredGet(tavcam.port(1), "/ini.htm", c, 2)), 401) << "the old nonce is gone";
    EXPECT_EQ(tavcamStatus(answeredGet(tavcam.port(1), "/ini.htm", challengeOf(stale), 1)), 200);
    EXPECT_TRUE(tavcam.stop());
}

} // namespace
