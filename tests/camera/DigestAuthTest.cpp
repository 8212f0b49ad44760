// Reading a camera's Digest challenge and answering it.
#include <gtest/gtest.h>

#include <string>

#include "camera/DigestAuth.h"

namespace {

// The nonce and cnonce go into the hashes, so changing one character here invalidates the expected
// responses that use them.
const char* const exampleNonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
const char* const exampleCnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";

// Builds the challenge used in the RFC 7616 examples, with algorithm and qop left to the caller so
// that variants share the same realm, nonce and opaque.
DigestChallenge exampleChallenge(DigestAlgorithm algorithm, DigestQop qop)
{
    DigestChallenge c;
    c.algorithm = algorithm;
    // Records that the camera sent an algorithm parameter, which makes the answer repeat it.
    // Without this flag the algorithm is used but not written.
    c.algorithmNamed = true;
    c.qop = qop;
    c.realm = "http-auth@example.org";
    c.nonce = exampleNonce;
    c.opaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";
    // The answer must return opaque to the camera unchanged, so its presence is marked apart from
    // its text.
    c.hasOpaque = true;
    return c;
}

// Passes the text as a pair of pointers, so its length comes from the std::string and an embedded
// zero byte is part of the input instead of ending it.
bool read(const std::string& value, DigestChallenge& out, bool& found)
{
    // Cleared first so that a true afterwards can only come from this call.
    found = false;
    return readDigestChallenges(value.data(), value.data() + value.size(), out, found);
}

// Checks the bare hash before the header around it is tested. The passwords differ in capitals and
// spaces because each belongs to its own published example; making them alike would break the
// expected values.
TEST(DigestAnswer, ResponsesMatchThePublishedExamples)
{
    struct Case {
        const char* name;
        DigestChallenge challenge;
        const char* password;
        const char* cnonce;
        const char* response;
    };
    // Leaves algorithm and qop at their defaults, which act as MD5 without qop. In that form the
    // hash takes in neither the counter nor the cnonce, so its row passes an empty cnonce.
    DigestChallenge legacy;
    legacy.realm = "testrealm@host.com";
    legacy.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    // Same realm and nonce with qop added, so that the counter and cnonce enter the hash and the
    // response changes.
    DigestChallenge withQop = legacy;
    withQop.qop = DigestQop::Auth;
    // The -sess rows also hash the nonce and cnonce into the user's key. The auth-int row covers a
    // hash of the message body too, and this call passes no body.
    const Case cases[] = {
        {"MD5", exampleChallenge(DigestAlgorithm::Md5, DigestQop::Auth), "Circle of Life", exampleCnonce,
         "8ca523f5e9506fed4657c9700eebdbec"},
        {"SHA-256", exampleChallenge(DigestAlgorithm::Sha256, DigestQop::Auth), "Circle of Life", exampleCnonce,
         "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
        {"qop auth, older example", withQop, "Circle Of Life", "0a4f113b", "6629fae49393a05397450978507c4ef1"},
        {"no qop", legacy, "CircleOfLife", "", "1949323746fe6a43ef61f9606e7febea"},
        // No published vectors: computed with an independent implementation.
        {"MD5-sess", exampleChallenge(DigestAlgorithm::Md5Sess, DigestQop::Auth), "Circle of Life", exampleCnonce,
         "e783283f46242139c486a698fec7211d"},
        {"SHA-256-sess", exampleChallenge(DigestAlgorithm::Sha256Sess, DigestQop::Auth), "Circle of Life",
         exampleCnonce, "2fd51b3a77ad75bad6afad6003e818d767133c46d9e2749e7f5232ae1ea3efd7"},
        {"auth-int", exampleChallenge(DigestAlgorithm::Md5, DigestQop::AuthInt), "Circle of Life", exampleCnonce,
         "8804a53d3640a40a4f73cea12c5ba451"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(digestResponse(c.challenge, "Mufasa", c.password, "GET", "/dir/index.html", c.cnonce, 1), c.response)
            << c.name;
}

TEST(DigestAnswer, AuthorizationCarriesEveryParameterTheCameraNeeds)
{
    const DigestChallenge c = exampleChallenge(DigestAlgorithm::Sha256, DigestQop::Auth);
    // Compares the whole header, which fixes the order of the parameters and their quoting:
    // algorithm, qop and nc stand bare, the others are in quotes.
    EXPECT_EQ(digestAuthorization(c, "Mufasa", "Circle of Life", "GET", "/dir/index.html", exampleCnonce, 1),
              std::string("Digest username=\"Mufasa\", realm=\"http-auth@example.org\", nonce=\"") + exampleNonce +
                  "\", uri=\"/dir/index.html\", algorithm=SHA-256, "
                  "response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\", qop=auth, "
                  "nc=00000001, cnonce=\"" +
                  exampleCnonce + "\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");

    // The old form: no qop, so no nc and no cnonce; no algorithm when the
    // camera named none; the counter in eight hexadecimal digits.
    DigestChallenge legacy;
    legacy.realm = "cam";
    legacy.nonce = "n";
    // This search cannot hit nonce= by accident, because there an e stands between the c and the
    // equals sign.
    EXPECT_EQ(digestAuthorization(legacy, "u", "p", "GET", "/ini.htm", "c", 1).find("nc="), std::string::npos);
    // The counter 0x1a2b must be padded to 00001a2b. The commas in the search text make sure that
    // there are exactly eight digits.
    EXPECT_NE(
        digestAuthorization(exampleChallenge(DigestAlgorithm::Md5, DigestQop::Auth), "u", "p", "GET", "/", "c", 0x1a2b)
            .find(", nc=00001a2b,"),
        std::string::npos);
}

// Covers three ways to send a user name: quoted with backslash escapes, percent-encoded as
// username*, and hashed.
TEST(DigestAnswer, UserNamesThatAQuotedStringCannotCarryAreEscapedOrExtended)
{
    DigestChallenge c = exampleChallenge(DigestAlgorithm::Md5, DigestQop::Auth);
    std::string quote = digestAuthorization(c, "a\"b\\c", "p", "GET", "/", "c", 1);
    // rfind with position 0 matches only at the start, so this is a prefix test. The quote and the
    // backslash in the name each gain a backslash.
    EXPECT_EQ(quote.rfind("Digest username=\"a\\\"b\\\\c\",", 0), 0u) << quote;
    // The explicit length of 8 keeps the final zero byte in the name; it must come out as %00. A
    // raw line break would split the Authorization header, so such a name takes the encoded form.
    std::string controls = digestAuthorization(c, std::string("a\r\nX: y\0", 8), "p", "GET", "/", "c", 1);
    EXPECT_EQ(controls.find('\r'), std::string::npos) << controls;
    EXPECT_EQ(controls.rfind("Digest username*=UTF-8''a%0D%0AX%3A%20y%00,", 0), 0u) << controls;
    // When the camera asks for a hashed name, the plain one must not appear anywhere in the
    // header.
    c.userhash = true;
    std::string hashed = digestAuthorization(c, "Mufasa", "p", "GET", "/", "c", 1);
    EXPECT_NE(hashed.find("userhash=true"), std::string::npos);
    EXPECT_EQ(hashed.find("Mufasa"), std::string::npos);
}

TEST(DigestChallengeReader, TakesParametersQuotedOrNotInAnyOrderAndCase)
{
    struct Case {
        const char* value;
        DigestAlgorithm algorithm;
        DigestQop qop;
        const char* realm;
        const char* nonce;
        bool stale;
    };
    // An absent algorithm reads as MD5 and an absent qop as None. When both qop values are
    // offered, auth is chosen over auth-int, whatever their order. A comma inside quotes does not
    // end a parameter. A challenge with an unsupported algorithm is passed over, so the MD5 one
    // after SHA-512-256 is taken, while SHA-256 wins over an earlier MD5.
    const Case cases[] = {
        {"Digest realm=\"cam\", nonce=\"abc\", qop=\"auth\"", DigestAlgorithm::Md5, DigestQop::Auth, "cam", "abc",
         false},
        {"digest NONCE=abc+/=, REALM=cam, ALGORITHM=sha-256, QOP=auth", DigestAlgorithm::Sha256, DigestQop::Auth, "cam",
         "abc+/=", false},
        {"DIGEST qop=\"auth-int, auth\",algorithm=MD5-sess,nonce=\"n\",realm=\"r\"", DigestAlgorithm::Md5Sess,
         DigestQop::Auth, "r", "n", false},
        {"Digest realm=\"a \\\"b\\\" c\", nonce=\"n\", stale=TRUE", DigestAlgorithm::Md5, DigestQop::None, "a \"b\" c",
         "n", true},
        {"Digest realm = \"r\" , nonce = \"n\" , qop = \"auth-int\" , stale = false", DigestAlgorithm::Md5,
         DigestQop::AuthInt, "r", "n", false},
        // Some cameras leave out the commas.
        {"Digest realm=\"r\" nonce=\"n\" algorithm=SHA-256-sess qop=\"auth\"", DigestAlgorithm::Sha256Sess,
         DigestQop::Auth, "r", "n", false},
        // Several challenges: the strongest one this side speaks wins.
        {"Basic realm=\"r\", Digest realm=\"r\", nonce=\"m\", qop=auth, Digest realm=\"r\", nonce=\"s\", "
         "algorithm=SHA-256, qop=auth",
         DigestAlgorithm::Sha256, DigestQop::Auth, "r", "s", false},
        {"Digest realm=\"r\", nonce=\"x\", algorithm=SHA-512-256, Digest realm=\"r\", nonce=\"m\"",
         DigestAlgorithm::Md5, DigestQop::None, "r", "m", false},
        {"Negotiate, Digest realm=\"r\", nonce=\"n\", opaque=\"o\", charset=UTF-8", DigestAlgorithm::Md5,
         DigestQop::None, "r", "n", false},
    };
    for (const Case& c : cases) {
        // A fresh result for each row, so that a field the reader leaves unset shows its default
        // and not the value of the row before.
        DigestChallenge out;
        bool found = false;
        ASSERT_TRUE(read(c.value, out, found)) << c.value;
        EXPECT_TRUE(found) << c.value;
        EXPECT_EQ(out.algorithm, c.algorithm) << c.value;
        EXPECT_EQ(out.qop, c.qop) << c.value;
        EXPECT_EQ(out.realm, c.realm) << c.value;
        EXPECT_EQ(out.nonce, c.nonce) << c.value;
        EXPECT_EQ(out.stale, c.stale) << c.value;
    }
}

// Each value must be refused. The realm and nonce are copied into the answer, so a line break or
// control character in them would end up in the next request's headers.
TEST(DigestChallengeReader, RefusesChallengesThatCannotBeAnsweredOrEchoedSafely)
{
    struct Case {
        // A std::string and not a char pointer, because one row holds a zero byte and gives its
        // length, 29, explicitly.
        std::string value;
        // Tells a camera that offers no Digest at all from one whose Digest challenge was seen but
        // cannot be used.
        bool digestFound;
    };
    const Case cases[] = {
        {"Basic realm=\"cam\"", false},
        {"", false},
        {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256", true},
        {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-conf\"", true},
        {"Digest realm=\"r\"", true},                                  // no nonce
        {"Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess", true}, // a session key needs qop
        {"Digest realm=\"r\", nonce=\"n", true},                       // unterminated
        {std::string("Digest realm=\"r\r\nX-Evil: 1\", nonce=\"n\""), true},
        {std::string("Digest realm=r, nonce=a\x01b"), true},
        {std::string("Digest realm=\"r\", nonce=\"n\0m\"", 29), true},
        {"Digest realm=\"r\", nonce=\"" + std::string(DigestValueLimit + 1, 'n') + "\"", true},
    };
    for (const Case& c : cases) {
        DigestChallenge out;
        bool found = false;
        EXPECT_FALSE(read(c.value, out, found)) << c.value;
        EXPECT_EQ(found, c.digestFound) << c.value;
    }
}

// Runs the search on whole replies, including ones that have only partly arrived. Header names
// match in either case, and lines may end in a bare line feed.
TEST(DigestChallengeReader, FindsTheChallengeAmongTheReplyHeaders)
{
    struct Case {
        std::string reply;
        ChallengeSearch result;
        // Compared only for Answerable rows; the others leave it empty.
        const char* nonce;
    };
    // The search stops at the empty line, so the challenge with nonce "late" in the body is
    // ignored. Without that empty line the result is NeedMore even if a complete challenge has
    // already been read, as the row before the last shows.
    const Case cases[] = {
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nwww-authenticate: Digest realm=\"r\", nonce=\"n1\"\r\n\r\n",
         ChallengeSearch::Answerable, "n1"},
        {"HTTP/1.0 401 Unauthorized\nWWW-Authenticate: Basic realm=\"r\"\nWWW-Authenticate: Digest realm=\"r\", "
         "nonce=\"n2\"\n\nbody WWW-Authenticate: Digest realm=\"r\", nonce=\"late\"\r\n",
         ChallengeSearch::Answerable, "n2"},
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n", ChallengeSearch::None, ""},
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=X\r\n\r\n",
         ChallengeSearch::Unanswerable, ""},
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n",
         ChallengeSearch::NeedMore, ""},
        {"HTTP/1.1 401 Unauth", ChallengeSearch::NeedMore, ""},
    };
    for (const Case& c : cases) {
        DigestChallenge out;
        EXPECT_EQ(findDigestChallenge(c.reply.data(), c.reply.data() + c.reply.size(), out), c.result) << c.reply;
        if (c.result == ChallengeSearch::Answerable) {
            EXPECT_EQ(out.nonce, c.nonce) << c.reply;
        }
    }
}

} // namespace
