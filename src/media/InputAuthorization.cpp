// Digest authorization on the stream connection: the stream request answers
// the nonce of the stream's own challenge with the URI of the stream, and a
// 401 that brings a challenge is answered by connecting again at once.
#include <cstring>

#include "camera/CameraAuthorization.h"
#include "camera/ReplyParser.h"
#include "core/Log.h"
#include "media/TavInput.h"

namespace {

// Bytes of "HTTP/1.1 401" that show the status.
constexpr uint32_t statusLineBytes = 12;
// A 401 head longer than this is not waited for.
constexpr uint32_t challengeHeadLimit = 16384;

} // namespace

int TavInput::send()
{
    // The request waited without an answer: a camera that asked for Digest
    // (on either connection) gets one now, with the stream's own nonce and
    // nc, once per connection, so that the camera sees every count taken.
    if (!requestAuthorized && !sendQueue.empty() && cameraAuth && (cameraAuth->digestAsked() || !streamNonce.empty()))
        sendQueue.front().text = streamRequest();
    requestAuthorized = true;
    return SocketBase::send();
}

bool TavInput::holdForChallenge()
{
    static const char statusStart[] = "HTTP/";
    const uint32_t startLength = sizeof statusStart - 1;
    if (std::memcmp(buffer, statusStart, received < startLength ? received : startLength) != 0) {
        statusPending = false;
        return false;
    }
    if (received < statusLineBytes)
        return true;
    switch (takeChallenge(cameraAuth, AuthChannel::Stream, buffer, buffer + received, streamNonce, streamAuthResends,
                          inputName)) {
    case CameraAuthorization::Verdict::NeedMore:
        if (received < challengeHeadLimit)
            return true;
        statusPending = false;
        return false;
    case CameraAuthorization::Verdict::NotDigest: {
        // Not a 401, or a camera that speaks Basic only.
        statusPending = false;
        const int status = replyStatusCode(std::string_view(buffer, strnlen(buffer, 64)));
        answerRefused = status == 401;
        if (!answerRefused)
            streamAuthResends = 0;
        // No stream comes behind an error status, and a keep-alive server
        // would hold the connection open until the no-frame time-out: the
        // answer ends the attempt at once. A refusal of the credentials is
        // asked again after the interval, anything else (a proxy whose camera
        // is away, say) after the paced pause of a failure.
        if (status < 300 || status > 599)
            return false;
        logStatusLine();
        if (answerRefused)
            close();
        else
            fail();
        return true;
    }
    case CameraAuthorization::Verdict::Resend:
        statusPending = false;
        return true;
    case CameraAuthorization::Verdict::Refused:
        break;
    }
    logStatusLine();
    statusPending = false;
    answerRefused = true;
    streamAuthResends = 0;
    close();
    return true;
}

void TavInput::logStatusLine()
{
    size_t length = 0;
    while (length < received && length < 200 && buffer[length] != '\r' && buffer[length] != '\n')
        ++length;
    std::string line(buffer, length);
    hostTextForm(line);
    logMessage(LogWarning, "%s %s", line.c_str(), inputName.c_str());
}
