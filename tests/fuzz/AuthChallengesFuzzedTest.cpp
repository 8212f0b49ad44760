// Challenges the fuzzer found, replayed through the fuzz target's own entry.
#include <gtest/gtest.h>

#include "../../fuzz/AuthChallengesEntry.h"
#include "fuzz/FuzzedInput.h"

namespace {

// qop auth-int asks for the hash of the empty body: an empty view that
// points nowhere must hash like any other.
const char authIntChallenge[] =
    "\x01HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"http-auth@example.org\", qop=\"aet"
    "h, auth-int\", algorithm=SHA-256-sess, nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaqu"
    "e=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\", stale=jrue\r\n\r\n";

TEST(AuthChallengesFuzzed, AnAuthIntAnswerHashesTheEmptyBody)
{
    std::vector<uint8_t> input = fuzzedInput(authIntChallenge);
    fuzzing::AuthChallengesOutcome outcome = fuzzing::authChallenges(input.data(), input.size());
    EXPECT_TRUE(outcome.answered);
    EXPECT_TRUE(outcome.wellFormed);
    EXPECT_TRUE(outcome.echoedExactly);
}

} // namespace
