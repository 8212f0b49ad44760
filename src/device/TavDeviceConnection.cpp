// The device's part of the manager's cycle: its control connection, its
// stream input and its alarm input and output. A reply the control
// connection finished is handled here, in the same pass.
#include "device/TavDevice.h"

#include <exception>

#include "core/Log.h"
#include "media/TavInput.h"

bool TavDevice::isEnabled() { return settings.deviceEnabled; }

void TavDevice::setEnabled(bool on) { settings.deviceEnabled = on; }

int TavDevice::collectFds(Readiness& ready)
{
    stepTour();
    if (ntpPending)
        updateNtpServer();
    int result = -1;
    const bool enabled = isEnabled();
    if (enabled) {
        dropStaleMotions();
        result = control.collectFds(ready);
    } else
        control.close();
    if (TavInput* stream = getInput(0)) {
        // The stream request carries the address in its "Host:" line too;
        // the address needs checking only while it is to be used.
        stream->streamWanted = enabled && (stream->fd != -1 || control.addressUsable());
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
    const bool anyReady = ready.any(control.fd) || (stream && ready.any(stream->fd));
    if (!anyReady && ready.seconds() == checkedSecond) {
        updateAlarmInput();
        return false;
    }
    checkedSecond = ready.seconds();
    control.processFds(ready);
    bool changed = false;
    if (char* reply = control.takeReply())
        changed = handleFinishedReply(reply);
    if (stream)
        stream->processFds(ready);
    updateAlarmInput();
    return changed;
}

bool TavDevice::handleFinishedReply(char* reply)
{
    try {
        return handleReply(reply);
    } catch (const std::exception& error) {
        // One reply that cannot be handled is dropped with its request, so
        // that it is not asked for again and again.
        logMessage(LogFailure, "%s reply to %s dropped: %s", settings.ipAddress.c_str(),
                   control.sendQueue.empty() ? "" : cameraCommandName(control.sendQueue.front().command), error.what());
        if (!control.sendQueue.empty())
            control.sendQueue.pop_front();
    }
    return false;
}
