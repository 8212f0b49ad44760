// What one camera has said about authorization: nothing yet (Basic is sent,
// exactly as to every camera that accepts it), or Digest challenges whose
// nonces later requests reuse with a counting nc. Once a camera has asked for
// Digest it never sees Basic again, until its address or credentials change.
// The control connection and the stream of a camera share one of these, but
// each answers the challenge it was given itself and counts its own
// requests: a server that checks the count per challenge sees the two
// connections' requests in whatever order they arrive, and would find one
// connection's counts out of order behind the other's. A nonce both were
// given is counted once, across both.
#ifndef TAVPI_CAMERA_CAMERAAUTHORIZATION_H
#define TAVPI_CAMERA_CAMERAAUTHORIZATION_H

#include <cstdint>
#include <string>
#include <string_view>

#include "camera/DigestAuth.h"

// The connection a Digest answer is for.
enum class AuthChannel : uint8_t {
    Control,
    Stream,
};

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
    const DigestChallenge& challenge(AuthChannel channel = AuthChannel::Control) const
    {
        return session(channel).current;
    }

    // The Authorization value for a request ("GET /path?query") on the
    // channel's connection, the next nc of its nonce, and the nonce it
    // answers in nonceUsed. Empty when the connection has no challenge of
    // its own yet (the camera then hands it one), when Digest was asked in a
    // form this side cannot answer, or when no unpredictable client nonce
    // could be had: nothing rather than Basic. Taken when the request goes
    // out: every nc taken is one the camera sees, in order.
    std::string answer(std::string_view head, std::string& nonceUsed, AuthChannel channel = AuthChannel::Control);

    // A 401 reply [begin, end) on the channel's connection to a request
    // answered with nonceUsed (empty: it carried Basic or nothing). resends
    // keeps which immediate resends that request has had (start at 0): the
    // first challenge and a stale nonce are answered at once, each at most
    // once; a fresh challenge to a Digest answer means the credentials are
    // wrong.
    Verdict unauthorized(const char* begin, const char* end, const std::string& nonceUsed, int& resends,
                         AuthChannel channel = AuthChannel::Control);

private:
    // What one connection was challenged with and has answered.
    struct Session {
        bool usable = false;
        DigestChallenge current;
        uint32_t count = 0;
        std::string clientNonce; // kept for the nonce's lifetime with -sess algorithms
    };
    Session& session(AuthChannel channel) { return sessions[channel == AuthChannel::Stream ? 1 : 0]; }
    const Session& session(AuthChannel channel) const { return sessions[channel == AuthChannel::Stream ? 1 : 0]; }
    // The other connection's session when it answers the same nonce.
    const Session* sharing(AuthChannel channel) const;

    std::string user;
    std::string password;
    bool asked = false;
    Session sessions[2];
};

#endif
