// The 401 handling every camera connection shares: a reply that brings a
// Digest challenge to answer at once closes the connection, which is opened
// again in the next cycle with the answer.
#include <cstring>
#include <string_view>

#include "camera/ReplyParser.h"
#include "core/Log.h"
#include "media/SocketBase.h"

CameraAuthorization::Verdict SocketBase::takeChallenge(CameraAuthorization* auth, AuthChannel channel,
                                                       const char* begin, const char* end, const std::string& nonceUsed,
                                                       int& resends, const std::string& name)
{
    using Verdict = CameraAuthorization::Verdict;
    const size_t shown = static_cast<size_t>(end - begin) < 64 ? static_cast<size_t>(end - begin) : 64;
    if (!auth || replyStatusCode(std::string_view(begin, strnlen(begin, shown))) != 401)
        return Verdict::NotDigest;
    const Verdict verdict = auth->unauthorized(begin, end, nonceUsed, resends, channel);
    if (verdict != Verdict::Resend)
        return verdict;
    // A request that answered a nonce and is refused with stale=true.
    if (!nonceUsed.empty())
        logMessage(LogState, "%s nonce went stale, answering the new one", name.c_str());
    else
        logMessage(LogState, "%s asks for Digest authorization (%s)", name.c_str(),
                   digestAlgorithmName(auth->challenge(channel).algorithm));
    close();
    pacing.retryNow();
    return verdict;
}
