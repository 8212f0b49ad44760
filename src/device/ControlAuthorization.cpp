// Digest authorization on the control connection: the front request is
// answered afresh on every connection, with the control connection's own
// nonce, when it goes out; a challenge is answered at once.
#include "camera/CameraAuthorization.h"
#include "camera/RequestBuilder.h"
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
    front.text = buildAuthorizedRequest(front.head, camera.ipAddress, camera.authToken, &cameraAuth, front.digestNonce,
                                        AuthChannel::Control);
}

bool ControlConnection::resendAfterChallenge()
{
    if (sendQueue.empty() || !buffer)
        return false;
    QueuedRequest& front = sendQueue.front();
    return takeChallenge(&cameraAuth, AuthChannel::Control, buffer, buffer + received, front.digestNonce,
                         front.authResends, camera.ipAddress) == CameraAuthorization::Verdict::Resend;
}
