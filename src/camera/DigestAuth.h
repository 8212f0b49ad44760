// Digest authorization towards cameras that refuse Basic: reading the
// camera's challenge out of a 401 reply and building the answer to it. The
// challenge is camera text: every value that is echoed back is checked to be
// something a quoted header value can carry.
#ifndef TAVPI_CAMERA_DIGESTAUTH_H
#define TAVPI_CAMERA_DIGESTAUTH_H

#include <cstdint>
#include <string>
#include <string_view>

enum class DigestAlgorithm {
    Md5,
    Md5Sess,
    Sha256,
    Sha256Sess
};
// What the answer protects: nothing beyond the request line (the old form
// without qop), the request ("auth"), or the request and its empty body.
enum class DigestQop {
    None,
    Auth,
    AuthInt
};

struct DigestChallenge {
    DigestAlgorithm algorithm = DigestAlgorithm::Md5;
    bool algorithmNamed = false; // the camera said which; echoed only then
    DigestQop qop = DigestQop::None;
    bool stale = false;
    bool userhash = false;
    bool hasOpaque = false;
    std::string realm;
    std::string nonce;
    std::string opaque;
};

// Longest realm, nonce or opaque value that is taken.
constexpr size_t DigestValueLimit = 1024;

const char* digestAlgorithmName(DigestAlgorithm algorithm);

// Reads one WWW-Authenticate value [begin, end), which may hold several
// challenges of several schemes, and keeps in out the Digest challenge of the
// strongest algorithm this side can answer. found is set when any Digest
// challenge was present, answerable or not. True when out holds one.
bool readDigestChallenges(const char* begin, const char* end, DigestChallenge& out, bool& found);

// Result of looking for a challenge in a reply's head.
enum class ChallengeSearch {
    Answerable,
    Unanswerable,
    None,
    NeedMore
};

// Searches the header block of the reply [begin, end) for WWW-Authenticate
// lines. NeedMore while the head has not ended; None when no Digest challenge
// is present; Unanswerable when there is one but none this side speaks.
ChallengeSearch findDigestChallenge(const char* begin, const char* end, DigestChallenge& out);

// The response value: hexadecimal hash over the credentials, the challenge,
// the request's method and URI, the counter and the client nonce.
std::string digestResponse(const DigestChallenge& challenge, std::string_view user, std::string_view password,
                           std::string_view method, std::string_view uri, std::string_view cnonce, uint32_t count);

// The whole Authorization value, "Digest username=..., response=...".
std::string digestAuthorization(const DigestChallenge& challenge, std::string_view user, std::string_view password,
                                std::string_view method, std::string_view uri, std::string_view cnonce, uint32_t count);

#endif
