// What a camera has asked for decides the Authorization line of every later
// request: Basic until a Digest challenge, then Digest answers that reuse the
// nonce, and no Basic again until the camera changes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "camera/CameraAuthorization.h"
#include "camera/DigestAuth.h"
#include "camera/RequestBuilder.h"

namespace {

using Verdict = CameraAuthorization::Verdict;

// The blank line at the end completes the head; without it unauthorized() would answer NeedMore
// instead of judging the challenge, as the last test shows.
std::string challengeReply(const std::string& parameters)
{
    return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest " + parameters + "\r\nContent-Length: 0\r\n\r\n";
}

// Hands a refusal to the control connection, the channel taken when none is named. An empty
// nonceUsed says that the refused request carried no Digest answer. resends belongs to the caller
// and must live as long as the one request being retried, because the verdict depends on it.
Verdict refuse(CameraAuthorization& auth, const std::string& reply, const std::string& nonceUsed, int& resends)
{
    return auth.unauthorized(reply.data(), reply.data() + reply.size(), nonceUsed, resends);
}

// The value of one parameter of an Authorization line.
std::string parameter(const std::string& text, const std::string& name)
{
    // The leading blank and the equals sign keep a name from matching inside a longer one: a
    // search for nonce must not stop at cnonce.
    size_t at = text.find(" " + name + "=");
    if (at == std::string::npos)
        return std::string();
    // Steps over the blank, the name and the equals sign. For nc that is 2 + 2 = 4 characters,
    // which lands on the first character of the value.
    at += name.size() + 2;
    if (text[at] == '"') {
        size_t end = text.find('"', at + 1);
        return text.substr(at + 1, end - at - 1);
    }
    // An unquoted value such as nc ends at the next comma or, as the last parameter, at the line's
    // carriage return. If neither follows, substr cuts the oversized count at the end of the text.
    size_t end = text.find_first_of(",\r", at);
    return text.substr(at, end - at);
}

TEST(CameraAuthorization, BasicRequestsStayByteForByteUntilACameraAsksForDigest)
{
    CameraAuthorization auth;
    auth.setCredentials("root", "pw");
    std::string nonce;
    EXPECT_EQ(buildAuthorizedRequest("GET /ini.htm", "127.0.0.1", "cm9vdDpwdw==", &auth, nonce),
              "GET /ini.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic cm9vdDpwdw==\r\n\r\n");
    // Without an authorization object, host and credentials the builder leaves out both header
    // lines, not just their values.
    EXPECT_EQ(buildAuthorizedRequest("GET /ini.htm", "", "", nullptr, nonce), "GET /ini.htm HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(nonce.empty());

    // A Basic refusal changes nothing.
    int resends = 0;
    EXPECT_EQ(refuse(auth, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"c\"\r\n\r\n", "", resends),
              Verdict::NotDigest);
    EXPECT_FALSE(auth.digestAsked());
    EXPECT_EQ(buildAuthorizedRequest("GET /ini.htm", "127.0.0.1", "cm9vdDpwdw==", &auth, nonce),
              "GET /ini.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic cm9vdDpwdw==\r\n\r\n");
}

TEST(CameraAuthorization, ADigestCameraGetsTheSameNonceWithTheNextCountAndNeverBasicAgain)
{
    CameraAuthorization auth;
    auth.setCredentials("root", "pw");
    int resends = 0;
    ASSERT_EQ(refuse(auth, challengeReply("realm=\"cam\", nonce=\"N1\", qop=\"auth\", opaque=\"O\""), "", resends),
              Verdict::Resend);
    std::set<std::string> cnonces;
    for (unsigned count = 1; count <= 3; ++count) {
        // Starts empty in each round, so the check below proves that this very call reported the
        // nonce it answered. That value is what unauthorized() later needs as nonceUsed if the
        // camera refuses.
        std::string nonce;
        const std::string text = buildAuthorizedRequest("GET /vb.htm?brightness=153", "127.0.0.1",
                                                        "cm9vdDpwdw==", &auth, nonce);
        EXPECT_EQ(nonce, "N1");
        EXPECT_EQ(text.find("Basic"), std::string::npos) << text;
        EXPECT_EQ(text.find("pw"), std::string::npos) << "the password never goes out";
        // rfind with position 0 can match only at the start, so this is a prefix test: request
        // line, Host and Digest in exactly this order.
        EXPECT_EQ(text.rfind("GET /vb.htm?brightness=153 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Digest ", 0), 0u)
            << text;
        EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
        // Eight hex digits and the terminating zero. The count is hexadecimal and zero-padded, so
        // the third request carries 00000003.
        char nc[9];
        std::snprintf(nc, sizeof nc, "%08x", count);
        EXPECT_EQ(parameter(text, "nc"), nc);
        EXPECT_EQ(parameter(text, "uri"), "/vb.htm?brightness=153");
        EXPECT_EQ(parameter(text, "opaque"), "O");
        const std::string cnonce = parameter(text, "cnonce");
        EXPECT_EQ(cnonce.size(), 32u);
        cnonces.insert(cnonce);
        // The answer is the one a camera computes from the same parts.
        EXPECT_EQ(parameter(text, "response"),
                  digestResponse(auth.challenge(), "root", "pw", "GET", "/vb.htm?brightness=153", cnonce, count));
    }
    // A set drops duplicates, so three entries after three requests mean that no client nonce was
    // repeated.
    EXPECT_EQ(cnonces.size(), 3u) << "a fresh client nonce for every answer";

    // Other credentials: the camera is asked with Basic first again.
    auth.setCredentials("root", "other");
    EXPECT_FALSE(auth.digestAsked());
}

// With MD5-sess the session key is itself computed from the nonce and the client nonce, so the
// client nonce has to stay the same while the nonce does. The request count still advances.
TEST(CameraAuthorization, SessionAlgorithmsKeepOneClientNoncePerNonce)
{
    CameraAuthorization auth;
    auth.setCredentials("u", "p");
    int resends = 0;
    ASSERT_EQ(refuse(auth, challengeReply("realm=\"r\", nonce=\"N\", qop=auth, algorithm=MD5-sess"), "", resends),
              Verdict::Resend);
    std::string used;
    const std::string first = auth.answer("GET /ini.htm", used);
    const std::string second = auth.answer("GET /ini.htm", used);
    EXPECT_EQ(parameter(first, "cnonce"), parameter(second, "cnonce"));
    EXPECT_EQ(parameter(second, "nc"), "00000002");
}

// Replays chains of refusals of a single request. The first challenge earns one resend and a stale
// nonce one more; a refusal that is neither ends the request, since repeating the same credentials
// would loop.
TEST(CameraAuthorization, ResendsAtOnceForTheFirstChallengeAndForAStaleNonceOnlyOnce)
{
    struct Step {
        std::string reply;
        bool answeredWithDigest; // the refused request carried a Digest answer
        Verdict verdict;
    };
    // The three nonces differ, so the check after the steps can tell whether the latest challenge
    // replaced the earlier one.
    const std::string first = challengeReply("realm=\"r\", nonce=\"A\", qop=auth");
    const std::string fresh = challengeReply("realm=\"r\", nonce=\"B\", qop=auth");
    const std::string stale = challengeReply("realm=\"r\", nonce=\"C\", qop=auth, stale=true");
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    };
    const Scenario scenarios[] = {
        {"Basic refused, then the answer accepted", {{first, false, Verdict::Resend}}},
        {"wrong credentials: the answer is refused with a fresh nonce",
         {{first, false, Verdict::Resend}, {fresh, true, Verdict::Refused}}},
        {"the first challenge, then a stale nonce once; a second stale refusal is final",
         {{first, false, Verdict::Resend}, {stale, true, Verdict::Resend}, {stale, true, Verdict::Refused}}},
        {"a camera that never stops challenging", {{first, false, Verdict::Resend}, {first, false, Verdict::Refused}}},
    };
    for (const Scenario& s : scenarios) {
        CameraAuthorization auth;
        auth.setCredentials("u", "p");
        // Shared by all steps of a scenario because they are retries of one request. Resetting it
        // per step would turn the final Refused verdicts into further resends.
        int resends = 0;
        std::string used;
        for (const Step& step : s.steps) {
            // answer() stands in for sending the request and leaves in used the nonce it was
            // computed from. Clearing used instead marks a request that went out without Digest.
            if (step.answeredWithDigest)
                auth.answer("GET /ini.htm", used);
            else
                used.clear();
            EXPECT_EQ(refuse(auth, step.reply, used, resends), step.verdict) << s.name;
        }
        // The last challenge's nonce is the one the next request answers.
        std::string next;
        auth.answer("GET /ini.htm", next);
        EXPECT_EQ(next, auth.challenge().nonce) << s.name;
        EXPECT_FALSE(next.empty()) << s.name;
    }
}

// The camera has asked for Digest, but with an algorithm this code does not answer. Falling back
// to Basic would expose the password to a camera that declined it, so the request goes out with no
// Authorization line at all.
TEST(CameraAuthorization, AChallengeThatCannotBeAnsweredStopsBasicWithoutSendingDigest)
{
    CameraAuthorization auth;
    auth.setCredentials("u", "p");
    int resends = 0;
    EXPECT_EQ(refuse(auth, challengeReply("realm=\"r\", nonce=\"n\", algorithm=SHA-512-256"), "", resends),
              Verdict::Refused);
    EXPECT_TRUE(auth.digestAsked());
    std::string nonce;
    EXPECT_EQ(buildAuthorizedRequest("GET /ini.htm", "127.0.0.1", "dTpw", &auth, nonce),
              "GET /ini.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // A new address is another camera: Basic first.
    auth.forget();
    EXPECT_EQ(buildAuthorizedRequest("GET /ini.htm", "127.0.0.1", "dTpw", &auth, nonce),
              "GET /ini.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic dTpw\r\n\r\n");
}

// Each connection answers the challenge it was given and counts its own
// requests, so that a server that checks the count per challenge never sees
// the other connection's requests, which may overtake them, among them.
TEST(CameraAuthorization, EachConnectionAnswersItsOwnChallengeWithItsOwnCount)
{
    CameraAuthorization auth;
    auth.setCredentials("root", "pw");
    int resends = 0;
    ASSERT_EQ(refuse(auth, challengeReply("realm=\"cam\", nonce=\"C\", qop=auth, opaque=\"1\""), "", resends),
              Verdict::Resend);
    // The stream's refusal concerns another request, so it starts with its own resend allowance;
    // keeping the old count would use up the one just spent on the control connection.
    resends = 0;
    const std::string streamChallenge = challengeReply("realm=\"cam\", nonce=\"S\", qop=auth, opaque=\"2\"");
    ASSERT_EQ(auth.unauthorized(streamChallenge.data(), streamChallenge.data() + streamChallenge.size(), "", resends,
                                AuthChannel::Stream),
              Verdict::Resend);
    // Interleaved on purpose: the expected counts are 1, 1, 2, 2, 3. A counter shared by both
    // connections would give 1 to 5 and fail at the second request.
    const AuthChannel order[] = {AuthChannel::Control, AuthChannel::Stream, AuthChannel::Control, AuthChannel::Stream,
                                 AuthChannel::Control};
    unsigned control = 0, stream = 0;
    for (AuthChannel channel : order) {
        std::string nonce;
        const std::string text = buildAuthorizedRequest("GET /ini.htm", "127.0.0.1", "dTpw", &auth, nonce, channel);
        const bool onStream = channel == AuthChannel::Stream;
        char nc[9];
        std::snprintf(nc, sizeof nc, "%08x", onStream ? ++stream : ++control);
        EXPECT_EQ(nonce, onStream ? "S" : "C");
        EXPECT_EQ(parameter(text, "nonce"), nonce);
        EXPECT_EQ(parameter(text, "opaque"), onStream ? "2" : "1");
        EXPECT_EQ(parameter(text, "nc"), nc) << text;
    }
}

// Counts belong to the nonce, not to the connection. When both were given the same one, separate
// counters would send 00000001 twice, which a server that checks counts takes for a replay.
TEST(CameraAuthorization, ANonceBothConnectionsWereGivenIsCountedOnceAcrossBoth)
{
    CameraAuthorization auth;
    auth.setCredentials("root", "pw");
    const std::string reply = challengeReply("realm=\"cam\", nonce=\"N\", qop=auth, algorithm=MD5-sess");
    for (AuthChannel channel : {AuthChannel::Control, AuthChannel::Stream}) {
        int resends = 0;
        ASSERT_EQ(auth.unauthorized(reply.data(), reply.data() + reply.size(), "", resends, channel), Verdict::Resend);
    }
    std::set<std::string> cnonces;
    const AuthChannel order[] = {AuthChannel::Control, AuthChannel::Stream, AuthChannel::Stream, AuthChannel::Control};
    unsigned count = 0;
    for (AuthChannel channel : order) {
        std::string nonce;
        const std::string text = auth.answer("GET /ini.htm", nonce, channel);
        char nc[9];
        std::snprintf(nc, sizeof nc, "%08x", ++count);
        EXPECT_EQ(parameter(text, "nc"), nc) << text;
        cnonces.insert(parameter(text, "cnonce"));
    }
    EXPECT_EQ(cnonces.size(), 1u) << "one session key for the nonce";
}

// Only the control connection is challenged here. The stream must not borrow that nonce, and Basic
// is already ruled out for the camera, so its first request goes out bare to fetch a challenge of
// its own.
TEST(CameraAuthorization, AConnectionWithoutAChallengeOfItsOwnSendsNeitherBasicNorAnAnswer)
{
    CameraAuthorization auth;
    auth.setCredentials("root", "pw");
    int resends = 0;
    ASSERT_EQ(refuse(auth, challengeReply("realm=\"cam\", nonce=\"C\", qop=auth"), "", resends), Verdict::Resend);
    std::string nonce;
    EXPECT_EQ(buildAuthorizedRequest("GET /ipcam/sjpeg.cgi", "127.0.0.1", "dTpw", &auth, nonce, AuthChannel::Stream),
              "GET /ipcam/sjpeg.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(nonce.empty());
    // Requests waiting in a queue take no count: the first that goes out is 1.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(buildQueuedRequest("GET /ini.htm", "127.0.0.1", "dTpw", &auth),
                  "GET /ini.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The three queued texts above took no number; had they done so, this answer would carry
    // 00000004.
    EXPECT_EQ(parameter(auth.answer("GET /ini.htm", nonce), "nc"), "00000001");
    // With no challenge on record the Basic line does not depend on a count, so it can be written
    // when the request is queued.
    CameraAuthorization basic;
    EXPECT_EQ(buildQueuedRequest("GET /ini.htm", "127.0.0.1", "dTpw", &basic),
              "GET /ini.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic dTpw\r\n\r\n");
}

// The blank line that ends the head is missing, so more header lines could still follow. NeedMore
// must leave the state and the resend count untouched, because the same refusal is judged again
// once the rest has arrived.
TEST(CameraAuthorization, AnIncompleteReplyHeadIsWaitedFor)
{
    CameraAuthorization auth;
    int resends = 0;
    EXPECT_EQ(
        refuse(auth, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n", "", resends),
        Verdict::NeedMore);
    EXPECT_FALSE(auth.digestAsked());
    EXPECT_EQ(resends, 0);
}

} // namespace
