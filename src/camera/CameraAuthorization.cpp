/*
 * Takes the Digest challenge out of a camera's 401 and signs later requests with it. unauthorized
 * stores the challenge and decides whether the refused request goes out again at once; answer then
 * combines the stored nonce with the credentials, a rising count and a client nonce. The count
 * belongs to one nonce, so a new nonce or algorithm restarts it and drops the client nonce.
 */
#include "camera/CameraAuthorization.h"

#include <cstdint>

#include "core/RandomBytes.h"

namespace {

// The immediate resends of one request, each at most once.
constexpr int resentForChallenge = 1;
// A separate bit from the one above, since both are collected in the caller's resends: 3 means
// that both have been used.
constexpr int resentForStale = 2;

bool isSession(DigestAlgorithm algorithm)
{
    return algorithm == DigestAlgorithm::Md5Sess || algorithm == DigestAlgorithm::Sha256Sess;
}

} // namespace

void CameraAuthorization::setCredentials(const std::string& newUser, const std::string& newPassword)
{
    // Compared before the assignment below; setting the same credentials again keeps the nonce and
    // its count.
    if (newUser != user || newPassword != password)
        forget();
    user = newUser;
    password = newPassword;
}

void CameraAuthorization::forget()
{
    asked = false;
    usable = false;
    current = DigestChallenge();
    count = 0;
    clientNonce.clear();
}

bool CameraAuthorization::freshClientNonce()
{
    uint8_t bytes[16];
    if (!randomBytes(bytes, sizeof bytes)) {
        clientNonce.clear();
        return false;
    }
    static const char hex[] = "0123456789abcdef";
    // Two hex digits for each byte, high half first: 16 bytes give 32 characters, and 0xA7 becomes
    // "a7".
    clientNonce.assign(2 * sizeof bytes, '0');
    for (size_t i = 0; i < sizeof bytes; ++i) {
        clientNonce[2 * i] = hex[bytes[i] >> 4];
        clientNonce[2 * i + 1] = hex[bytes[i] & 0xF];
    }
    return true;
}

std::string CameraAuthorization::answer(std::string_view head, std::string& nonceUsed)
{
    nonceUsed.clear();
    if (!asked || !usable)
        return std::string();
    const size_t space = head.find(' ');
    if (space == std::string_view::npos)
        return std::string();
    // A session key is made once per nonce; otherwise every answer gets its own.
    if ((!isSession(current.algorithm) || clientNonce.empty()) && !freshClientNonce())
        return std::string();
    // Checked before the increment, so the count never wraps round to a value already used with
    // this nonce.
    if (count == UINT32_MAX)
        return std::string(); // the camera has to hand out a new nonce first
    ++count;
    nonceUsed = current.nonce;
    return digestAuthorization(current, user, password, head.substr(0, space), head.substr(space + 1), clientNonce,
                               count);
}

CameraAuthorization::Verdict CameraAuthorization::unauthorized(const char* begin, const char* end,
                                                               const std::string& nonceUsed, int& resends)
{
    DigestChallenge challenge;
    const ChallengeSearch search = findDigestChallenge(begin, end, challenge);
    if (search == ChallengeSearch::NeedMore)
        return Verdict::NeedMore;
    if (search == ChallengeSearch::None)
        return Verdict::NotDigest;
    // Set even for a challenge that cannot be answered: with usable false, answer then returns an
    // empty string.
    asked = true;
    if (search == ChallengeSearch::Unanswerable) {
        usable = false;
        return Verdict::Refused;
    }
    if (!usable || challenge.nonce != current.nonce || challenge.algorithm != current.algorithm) {
        count = 0;
        clientNonce.clear();
    }
    current = challenge;
    usable = true;
    // An empty nonceUsed is tested first, so a first challenge counts as such even when marked
    // stale. A fresh challenge to a Digest answer gives 0, which is refused.
    const int reason = nonceUsed.empty() ? resentForChallenge : challenge.stale ? resentForStale : 0;
    if (reason == 0 || (resends & reason) != 0)
        return Verdict::Refused;
    resends |= reason;
    return Verdict::Resend;
}
