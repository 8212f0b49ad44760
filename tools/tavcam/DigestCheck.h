// A camera that asks for Digest authorization: the challenge of its 401, the
// nonces it has handed out and their lifetime, and the check of every answer
// as a strict camera makes it (user, realm, URI, algorithm, qop, opaque, the
// response, and an nc that is never taken twice for a nonce).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Http.h"

namespace tavcam {

class DigestCheck {
public:
    enum class Verdict {
        Accepted,
        Refused,
        Stale
    };

    // The camera's settings "auth" (basic or digest), "algorithm" (MD5,
    // MD5-sess, SHA-256, SHA-256-sess), "qop" (auth, auth-int, both as
    // "auth,auth-int", or none: the old form) and "nonce-seconds" (0: a nonce
    // lives for ever). owns: whether the name is one of them.
    static bool owns(const std::string& name);
    // "" when set, else the error.
    std::string set(const std::string& name, const std::string& value);
    std::string get(const std::string& name) const;

    bool digest() const { return digest_; }

    // The whole WWW-Authenticate line (CR LF included) with a new nonce.
    std::string challengeLine(bool stale);

    // Checks an Authorization value against the credentials; why says what
    // was wrong, or the nonce and nc that were accepted.
    Verdict check(const HttpRequest& request, const std::string& user, const std::string& password, std::string& why);
    // The stale fault: the nonce of the answer just accepted is refused from
    // now on as stale.
    void expireAccepted();

private:
    struct Issued {
        int64_t issuedMicros = 0;
        bool expired = false;
        uint64_t highest = 0; // highest nc taken
        uint64_t seen = 0;    // bit i: nc highest - i was taken
    };

    std::string hash(const std::string& text) const;
    bool session() const;
    // Takes nc for the nonce unless it was taken before or is too old to tell.
    static bool takeCount(Issued& issued, uint64_t nc);

    bool digest_ = false;
    std::string algorithm_ = "MD5";
    std::string qop_ = "auth";
    int nonceSeconds_ = 0;
    std::string opaque_;
    uint64_t serial_ = 0;
    std::map<std::string, Issued> nonces_;
    std::string accepted_;
};

} // namespace tavcam
