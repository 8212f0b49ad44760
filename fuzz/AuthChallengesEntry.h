// A camera's 401 reply, as any bytes: the Digest challenge is looked for in
// its head, taken into a camera's authorization state, and answered. The
// answer must be a request a camera reads as one (no line break but the
// request's own), and the camera's realm, nonce and opaque must come back in
// it unchanged. The first byte picks the request's method and URI.
#ifndef TAVPI_FUZZ_AUTHCHALLENGESENTRY_H
#define TAVPI_FUZZ_AUTHCHALLENGESENTRY_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "camera/CameraAuthorization.h"
#include "camera/DigestAuth.h"
#include "camera/RequestBuilder.h"

namespace fuzzing {

struct AuthChallengesOutcome {
    bool answered = false;     // a Digest answer was built
    bool wellFormed = true;    // the request has exactly its own line breaks
    bool echoedExactly = true; // realm, nonce and opaque came back unchanged
};

inline AuthChallengesOutcome authChallenges(const uint8_t* data, size_t size)
{
    AuthChallengesOutcome outcome;
    if (size == 0)
        return outcome;
    static const char* const heads[] = {"GET /ini.htm", "GET /vb.htm?brightness=153",
                                        "GET /ipcam/stream.cgi?nowprofileid=1&audiostream=0",
                                        "GET /vb.htm?maskarea=%22a%5C%22"};
    const std::string head = heads[data[0] % 4];
    const char* begin = reinterpret_cast<const char*>(data + 1);
    const char* end = reinterpret_cast<const char*>(data + size);

    CameraAuthorization auth;
    auth.setCredentials(data[0] & 0x80 ? "r\xc3\xb6ot \"x\"" : "root", "pw");
    int resends = 0;
    auth.unauthorized(begin, end, std::string(), resends);
    std::string nonce;
    const std::string request = buildAuthorizedRequest(head, "127.0.0.1", "cm9vdDpwdw==", &auth, nonce);
    outcome.answered = !nonce.empty();

    // Line breaks: after the request line, the Host line, the Authorization
    // line if any, and the empty line; nothing else.
    size_t breaks = 0;
    for (size_t i = 0; i < request.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(request[i]);
        if (c == '\r' && i + 1 < request.size() && request[i + 1] == '\n') {
            ++breaks;
            ++i;
        } else if (c < 0x20 && c != '\t') {
            outcome.wellFormed = false;
        }
    }
    const size_t expected = auth.digestAsked() && !outcome.answered ? 3 : 4;
    if (breaks != expected || request.compare(0, head.size() + 11, head + " HTTP/1.1\r\n") != 0)
        outcome.wellFormed = false;
    if (outcome.answered) {
        // Read back as if it were a challenge, the answer's quoted values are
        // the camera's.
        const size_t at = request.find("Authorization: ");
        const size_t lineEnd = request.find("\r\n", at);
        if (at == std::string::npos || lineEnd == std::string::npos) {
            outcome.wellFormed = false;
            return outcome;
        }
        const std::string value = request.substr(at + 15, lineEnd - at - 15);
        DigestChallenge back;
        bool found = false;
        const DigestChallenge& taken = auth.challenge();
        if (!readDigestChallenges(value.data(), value.data() + value.size(), back, found) ||
            back.realm != taken.realm || back.nonce != taken.nonce || back.opaque != taken.opaque ||
            back.hasOpaque != taken.hasOpaque || nonce != taken.nonce)
            outcome.echoedExactly = false;
    }
    return outcome;
}

} // namespace fuzzing

#endif
