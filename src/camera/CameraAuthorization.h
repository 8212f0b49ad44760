// What one camera has said about authorization: nothing yet (Basic is sent,
// exactly as to every camera that accepts it), or a Digest challenge whose
// nonce later requests reuse with a counting nc. Once a camera has asked for
// Digest it never sees Basic again, until its address or credentials change.
// The control connection and the stream of a camera share one of these.
#ifndef TAVPI_CAMERA_CAMERAAUTHORIZATION_H
#define TAVPI_CAMERA_CAMERAAUTHORIZATION_H

#include <cstdint>
#include <string>
#include <string_view>

#include "camera/DigestAuth.h"

class CameraAuthorization {
public:
    // What to do about a 401.
    enum class Verdict {
        NotDigest, // no Digest challenge: handled as any refusal
        NeedMore,  // the reply's head has not ended yet
        Resend,    // the new challenge is taken: send the request again now
        Refused,   // the credentials were refused (or cannot be answered)
    };

    // Keeps the credentials for Digest; other credentials than before forget
    // what the camera asked.
    void setCredentials(const std::string& user, const std::string& password);
    // Another camera behind the address: back to Basic.
    void forget();

    bool digestAsked() const { return asked; }
    bool digestUsable() const { return usable; }
    const DigestChallenge& challenge() const { return current; }

    // The Authorization value for a request ("GET /path?query"), the next nc
    // of the nonce in use, and the nonce it answers in nonceUsed. Empty when
    // Digest was asked in a form this side cannot answer, or when no
    // unpredictable client nonce could be had: nothing rather than Basic.
    std::string answer(std::string_view head, std::string& nonceUsed);

    // A 401 reply [begin, end) to a request answered with nonceUsed (empty:
    // it carried Basic or nothing). resends keeps which immediate resends
    // that request has had (start at 0): the first challenge and a stale
    // nonce are answered at once, each at most once; a fresh challenge to a
    // Digest answer means the credentials are wrong.
    Verdict unauthorized(const char* begin, const char* end, const std::string& nonceUsed, int& resends);

private:
    bool freshClientNonce();

    std::string user;
    std::string password;
    bool asked = false;
    bool usable = false;
    DigestChallenge current;
    uint32_t count = 0;
    std::string clientNonce; // kept for the nonce's lifetime with -sess algorithms
};

#endif
