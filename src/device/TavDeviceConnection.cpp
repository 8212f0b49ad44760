// The control connection: one short-lived TCP connection per camera request.
// The camera closes the connection after every reply.
#include "device/TavDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/Clock.h"
#include "core/Log.h"
#include "core/PluginInstance.h"
#include "media/TavInput.h"

bool TavDevice::addressUsable()
{
    if (isSafeHostText(settings.ipAddress))
        return true;
    if (!badAddressLogged)
        logMessage(LogFailure, "%s camera address holds a blank or control character, not connecting",
                   escapedText(settings.ipAddress).c_str());
    badAddressLogged = true;
    return false;
}

bool TavDevice::isEnabled() { return deviceEnabled; }

void TavDevice::setEnabled(bool on) { deviceEnabled = on; }

int TavDevice::collectFds(Readiness& ready)
{
    stepTour();
    int result = -1;
    const bool enabled = isEnabled();
    if (enabled) {
        if (fd == -1 && !sendQueue.empty() &&
            elapsedSeconds(nowSeconds(), lastConnect) >= pluginInstance().secondsPerConnect && addressUsable())
            connect();
        if (fd != -1) {
            if (sending)
                ready.watchWrite(fd, connection);
            else
                ready.watchRead(fd, connection);
            result = fd;
        }
    } else {
        close();
    }
    if (TavInput* stream = getInput(0)) {
        // The stream request carries the address in its "Host:" line too;
        // the address needs checking only while it is to be used.
        stream->streamWanted = enabled && (stream->fd != -1 || addressUsable());
        int streamFd = stream->collectFds(ready);
        if (streamFd > result)
            result = streamFd;
    }
    releaseAlarmOutput();
    return result;
}

bool TavDevice::processFds(const Readiness& ready)
{
    TavInput* const stream = getInput(0);
    const bool anyReady = ready.any(fd) || (stream && ready.any(stream->fd));
    if (!anyReady && ready.seconds() == checkedSecond) {
        updateAlarmInput();
        return false;
    }
    checkedSecond = ready.seconds();
    const bool changed = handleReadiness(ready, "%s config socket error %d", settings.ipAddress, &exchangeStart) != 0;
    if (stream)
        stream->processFds(ready);
    updateAlarmInput();
    return changed;
}

void TavDevice::connect()
{
    sending = true;
    // The reply is terminated where it ends; clearing the whole buffer at
    // every exchange would only fault in pages a short reply never needs.
    if (buffer)
        buffer[0] = '\0';
    const time_t now = nowSeconds();
    lastActivity = now;
    received = 0;
    lastConnect = now;
    exchangeStart = now;
    if (fd != -1)
        close();
    fd = openSocket(settings.ipAddress.c_str(), settings.cameraPort, true, nullptr);
    replyAwaited = fd != -1;
    if (fd == -1)
        cameraAnswering = false;
    connection = fd != -1 ? newConnectionNumber() : 0;
    sentBytes = 0;
    connectPending = fd != -1;
}

void TavDevice::close()
{
    if (replyAwaited && fd != -1)
        cameraAnswering = false;
    replyAwaited = false;
    SocketBase::close();
}

void TavDevice::learnLocalAddress()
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

int TavDevice::send()
{
    // The camera's route back to the plug-in, for its time server.
    learnLocalAddress();
    if (!sending || sendQueue.empty()) {
        logMessage(LogWarning, "%s no requests to send", settings.ipAddress.c_str());
        return 0;
    }
    if (sendQueue.front().text.empty()) {
        // Nothing to write would stall the queue for good.
        sendQueue.pop_front();
        return 0;
    }
    if (sentBytes == 0)
        authorizeFront();
    bool whole = false;
    long n = writeFront(whole);
    if (n < 0) {
        ioFailed(errno, "%s config socket send error %d", "%s config socket send would block.\n", settings.ipAddress);
    } else if (n == 0) {
        close();
    } else {
        lastActivity = nowSeconds();
        if (whole) {
            received = 0;
            sending = false;
        }
    }
    return static_cast<int>(n);
}

int TavDevice::receive()
{
    if (!buffer)
        return 0;
    const uint32_t limit = bufferSize - 1;
    const uint32_t room = received < limit ? limit - received : 0;
    long n = readInto(room);
    if (n < 0) {
        ioFailed(errno, "%s config socket receive error %d", "%s config socket receive would block.\n",
                 settings.ipAddress);
        return 0;
    }
    if (n > 0) {
        received += static_cast<uint32_t>(n);
        lastActivity = nowSeconds();
        return 0;
    }
    if (received == 0) {
        // Closed without a byte: the camera has not answered. The request
        // stays at the front and waits for the next attempt.
        logMessage(LogWarning, "%s config socket closed without a reply", settings.ipAddress.c_str());
        close();
        return 0;
    }
    buffer[received] = '\0';
    replyAwaited = false;
    cameraAnswering = true;
    if (resendAfterChallenge())
        return 0;
    bool changed = false;
    try {
        changed = handleReply(buffer);
    } catch (const std::exception& error) {
        // One reply that cannot be handled is dropped with its request, so
        // that it is not asked for again and again.
        logMessage(LogFailure, "%s reply to %s dropped: %s", settings.ipAddress.c_str(),
                   sendQueue.empty() ? "" : cameraCommandName(sendQueue.front().command), error.what());
        if (!sendQueue.empty())
            sendQueue.pop_front();
    }
    lastConnect = 0;
    close();
    return changed ? 1 : 0;
}
