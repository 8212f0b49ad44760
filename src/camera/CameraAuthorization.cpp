/*
 * Turns a camera's 401 replies into Digest answers and limits how often a request is repeated.
 * unauthorized() stores the challenge in the channel's session, and answer() builds the next
 * header from it. The nonce that answer() reports goes back into unauthorized() if that request is
 * refused too, which tells a first challenge from a rejected answer.
 */
#include "camera/CameraAuthorization.h"

#include <cstdint>

#include "core/RandomBytes.h"

namespace {

// The immediate resends of one request, each at most once.
constexpr int resentForChallenge = 1;
// Combined as bits in the caller's resends, so each value needs a bit of its own: 1 | 2 = 3 means
// both are spent.
constexpr int resentForStale = 2;

bool isSession(DigestAlgorithm algorithm)
{
    return algorithm == DigestAlgorithm::Md5Sess || algorithm == DigestAlgorithm::Sha256Sess;
}

} // namespace

void CameraAuthorization::setCredentials(const std::string& newUser, const std::string& newPassword)
{
    // Setting the same credentials again keeps the nonces and their counts.
    if (newUser != user || newPassword != password)
        forget();
    user = newUser;
    password = newPassword;
}

void CameraAuthorization::forget()
{
    asked = false;
    for (Session& each : sessions)
        each = Session();
}

namespace {

// 32 hexadecimal digits of the system's randomness, or empty.
std::string freshClientNonce()
{
    uint8_t bytes[16];
    if (!randomBytes(bytes, sizeof bytes))
        return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string nonce(2 * sizeof bytes, '0');
    for (size_t i = 0; i < sizeof bytes; ++i) {
        nonce[2 * i] = hex[bytes[i] >> 4];
        nonce[2 * i + 1] = hex[bytes[i] & 0xF];
    }
    return nonce;
}

} // namespace

const CameraAuthorization::Session* CameraAuthorization::sharing(AuthChannel channel) const
{
    const Session& own = session(channel);
    const Session& other = session(channel == AuthChannel::Stream ? AuthChannel::Control : AuthChannel::Stream);
    return other.usable && other.current.nonce == own.current.nonce && other.current.algorithm == own.current.algorithm
               ? &other
               : nullptr;
}

std::string CameraAuthorization::answer(std::string_view head, std::string& nonceUsed, AuthChannel channel)
{
    // Cleared before any return, so a request without a Digest answer carries an empty nonce,
    // which unauthorized() relies on.
    nonceUsed.clear();
    Session& own = session(channel);
    if (!asked || !own.usable)
        return std::string();
    const size_t space = head.find(' ');
    if (space == std::string_view::npos)
        return std::string();
    // A nonce the other connection answers too is counted across both, and
    // a session key made for it once is the one both use.
    const Session* other = sharing(channel);
    // With 3 here and 5 on the other connection, this answer goes out as 6. Only this session
    // stores the 6; the other catches up through the same comparison.
    uint32_t count = own.count;
    if (other && other->count > count)
        count = other->count;
    if (isSession(own.current.algorithm) && own.clientNonce.empty() && other)
        own.clientNonce = other->clientNonce;
    // A session key is made once per nonce; otherwise every answer gets its own.
    if (!isSession(own.current.algorithm) || own.clientNonce.empty()) {
        own.clientNonce = freshClientNonce();
        if (own.clientNonce.empty())
            return std::string();
    }
    // One more would wrap to 0 and repeat counts already used with this nonce.
    if (count == UINT32_MAX)
        return std::string(); // the camera has to hand out a new nonce first
    own.count = ++count;
    nonceUsed = own.current.nonce;
    return digestAuthorization(own.current, user, password, head.substr(0, space), head.substr(space + 1),
                               own.clientNonce, count);
}

CameraAuthorization::Verdict CameraAuthorization::unauthorized(const char* begin, const char* end,
                                                               const std::string& nonceUsed, int& resends,
                                                               AuthChannel channel)
{
    DigestChallenge challenge;
    const ChallengeSearch search = findDigestChallenge(begin, end, challenge);
    if (search == ChallengeSearch::NeedMore)
        return Verdict::NeedMore;
    if (search == ChallengeSearch::None)
        return Verdict::NotDigest;
    asked = true;
    Session& own = session(channel);
    if (search == ChallengeSearch::Unanswerable) {
        own.usable = false;
        return Verdict::Refused;
    }
    // Compared before current is overwritten. The same nonce given again keeps its count; a new
    // one starts at 0, so its first answer carries 1.
    if (!own.usable || challenge.nonce != own.current.nonce || challenge.algorithm != own.current.algorithm) {
        own.count = 0;
        own.clientNonce.clear();
    }
    own.current = challenge;
    own.usable = true;
    // A first challenge takes resends from 0 to 1, a stale nonce after it to 3, and another stale
    // one is refused. The challenge is stored even then, for later requests.
    const int reason = nonceUsed.empty() ? resentForChallenge : challenge.stale ? resentForStale : 0;
    if (reason == 0 || (resends & reason) != 0)
        return Verdict::Refused;
    resends |= reason;
    return Verdict::Resend;
}
