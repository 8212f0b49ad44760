// The control connection: one short-lived TCP connection per camera request,
// closed by the plug-in once the reply has ended.
#include "device/ControlConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/Clock.h"
#include "core/Log.h"
#include "core/PluginInstance.h"

ControlConnection::ControlConnection(const std::string& logName_, const CameraEndpoint& camera_,
                                     CameraAuthorization& cameraAuth_)
    : SocketBase(logName_, ReceiveBufferSize), camera(camera_), cameraAuth(cameraAuth_)
{
    // Cameras that fail together come back apart.
    pacing = ConnectPacing(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) >> 4));
}

bool ControlConnection::addressUsable()
{
    if (isSafeHostText(camera.ipAddress))
        return true;
    if (!badAddressLogged)
        logMessage(LogFailure, "%s camera address holds a blank or control character, not connecting",
                   escapedText(camera.ipAddress).c_str());
    badAddressLogged = true;
    return false;
}

int ControlConnection::collectFds(Readiness& ready)
{
    // A name is resolved first, while the loop goes on.
    if (fd == -1 && !sendQueue.empty() && pacing.mayAttempt(nowMilliseconds(), pluginInstance().secondsPerConnect) &&
        addressUsable() && nameResolver().settled(cameraAddress(), camera.ipAddress))
        connect();
    return watch(ready);
}

bool ControlConnection::processFds(const Readiness& ready)
{
    handleReadiness(ready, "%s config socket error %d", camera.ipAddress, true);
    return replyFinished;
}

char* ControlConnection::takeReply()
{
    if (!replyFinished)
        return nullptr;
    replyFinished = false;
    return buffer;
}

void ControlConnection::connect()
{
    replyFinished = false;
    // The reply is terminated where it ends; clearing the whole buffer at
    // every exchange would only fault in pages a short reply never needs.
    if (buffer)
        buffer[0] = '\0';
    received = 0;
    framing.reset();
    frontAuthorized = false;
    replyAwaited = openConnection(camera.ipAddress, camera.cameraPort);
    lastActivity = openedAt;
    if (!replyAwaited)
        cameraAnswering = false;
}

void ControlConnection::close()
{
    if (replyAwaited && fd != -1)
        cameraAnswering = false;
    replyAwaited = false;
    SocketBase::close();
    // Whatever failed, the camera is tried again after a short pause, which
    // grows while it keeps failing; a new request brings it forward.
    if (failing)
        pacing.failed(nowMilliseconds(), pluginInstance().secondsPerConnect);
}

void ControlConnection::learnLocalAddress()
{
    if (!localAddress.empty())
        return;
    struct sockaddr_in local;
    socklen_t length = sizeof local;
    std::memset(&local, 0, sizeof local);
    if (::getsockname(fd, reinterpret_cast<struct sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&local.sin_addr.s_addr);
        char text[16];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        localAddress = text;
    }
}

int ControlConnection::send()
{
    learnLocalAddress();
    if (phase() != Phase::Sending || sendQueue.empty()) {
        logMessage(LogWarning, "%s no requests to send", camera.ipAddress.c_str());
        return 0;
    }
    if (sendQueue.front().text.empty()) {
        // Nothing to write would stall the queue for good.
        sendQueue.pop_front();
        return 0;
    }
    // The answer takes its nc when the request goes out, once per
    // connection, so that the camera sees every count taken.
    if (!frontAuthorized) {
        authorizeFront();
        frontAuthorized = true;
    }
    bool whole = false;
    long n = writeFront(whole);
    if (n < 0) {
        ioFailed(errno, "%s config socket send error %d", "%s config socket send would block.\n", camera.ipAddress);
    } else if (n == 0) {
        fail();
    } else {
        lastActivity = nowSeconds();
        if (whole) {
            received = 0;
            setPhase(Phase::Receiving);
        }
    }
    return static_cast<int>(n);
}

int ControlConnection::receive()
{
    if (!buffer)
        return 0;
    const uint32_t limit = bufferSize - 1;
    const uint32_t room = received < limit ? limit - received : 0;
    long n = readInto(room);
    if (n < 0) {
        ioFailed(errno, "%s config socket receive error %d", "%s config socket receive would block.\n",
                 camera.ipAddress);
        return 0;
    }
    if (n > 0) {
        const uint32_t from = received;
        received += static_cast<uint32_t>(n);
        lastActivity = nowSeconds();
        const ReplyFraming::Result framed = framing.take(buffer, from, received);
        received = framed.end;
        const bool done = framed.status == ReplyFraming::Status::Done;
        if (framed.unread && !framingLogged) {
            logMessage(LogWarning, done ? "%s reply cut short: %s" : "%s reply read to the close: %s",
                       camera.ipAddress.c_str(), framed.unread);
            framingLogged = true;
        }
        return done ? finishReply() : 0;
    }
    if (received == 0) {
        // Closed without a byte: the camera has not answered. The request
        // stays at the front and waits for the next attempt.
        logMessage(LogWarning, "%s config socket closed without a reply", camera.ipAddress.c_str());
        fail();
        dropAfterSilentCloses();
        return 0;
    }
    // The camera closed: whatever its framing promised, the reply ends here.
    return finishReply();
}

int ControlConnection::finishReply()
{
    buffer[received] = '\0';
    replyAwaited = false;
    cameraAnswering = true;
    silentCloses = 0;
    if (resendAfterChallenge())
        return 0;
    // The exchange is over; the next request may open its connection in the
    // next pass. The reply stays in the buffer for the device to handle.
    pacing.answered();
    close();
    replyFinished = true;
    return 1;
}

void ControlConnection::dropAfterSilentCloses()
{
    if (sendQueue.empty())
        return;
    const QueuedRequest& front = sendQueue.front();
    if (front.order != silentOrder) {
        silentOrder = front.order;
        silentCloses = 0;
    }
    if (++silentCloses < SilentClosesLimit)
        return;
    // A camera that closes on this one request whatever the pause would
    // hold every request behind it for good.
    logMessage(LogWarning, "%s closed %d times without a reply to %s, the request is dropped", camera.ipAddress.c_str(),
               silentCloses, cameraCommandName(front.command));
    sendQueue.pop_front();
    silentCloses = 0;
}
