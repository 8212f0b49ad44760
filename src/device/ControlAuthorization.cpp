// Digest authorization on the control connection: the front request is
// answered afresh at every attempt, and a challenge is answered at once.
#include <cstring>

#include "camera/CameraAuthorization.h"
#include "camera/ReplyParser.h"
#include "camera/RequestBuilder.h"
#include "core/Log.h"
#include "device/ControlConnection.h"

void ControlConnection::authorizeFront()
{
    if (sendQueue.empty())
        return;
    QueuedRequest& front = sendQueue.front();
    // A text that answers an old nonce is made again too, as Basic when the
    // camera changed since.
    if (front.head.empty() || (!cameraAuth.digestAsked() && front.digestNonce.empty()))
        return;
    front.text = buildAuthorizedRequest(front.head, camera.ipAddress, camera.authToken, &cameraAuth, front.digestNonce);
}

bool ControlConnection::resendAfterChallenge()
{
    if (sendQueue.empty() || !buffer || replyStatusCode(std::string_view(buffer, strnlen(buffer, 64))) != 401)
        return false;
    QueuedRequest& front = sendQueue.front();
    const bool stale = !front.digestNonce.empty();
    if (cameraAuth.unauthorized(buffer, buffer + received, front.digestNonce, front.authResends) !=
        CameraAuthorization::Verdict::Resend)
        return false;
    if (stale)
        logMessage(LogState, "%s nonce went stale, answering the new one", camera.ipAddress.c_str());
    else
        logMessage(LogState, "%s asks for Digest authorization (%s)", camera.ipAddress.c_str(),
                   digestAlgorithmName(cameraAuth.challenge().algorithm));
    pacing.retryNow();
    close();
    return true;
}
