// The preset tour: whenever the host has left the head alone for tourIdle
// seconds, move to the next non-empty tour position every tourDwell seconds.
#include "device/TavDevice.h"

#include "core/Clock.h"
#include "core/Log.h"

namespace {

const int GoToPresetOpcode = 60;

// Whole seconds from earlier to later in signed 32-bit arithmetic.
int32_t secondsBetween(time_t later, time_t earlier)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(later) - static_cast<int64_t>(earlier)));
}

} // namespace

bool TavDevice::tourMoveWaiting() const
{
    if (ptzProgress.tourMoveText.empty())
        return false;
    for (const QueuedRequest& request : control.sendQueue)
        if (request.command == CameraCommand::SendRS485PTZCommand && request.head == ptzProgress.tourMoveText)
            return true;
    return false;
}

void TavDevice::stepTour()
{
    if (!tourPlan.tourEnabled)
        return;
    const time_t now = nowSeconds();
    if (secondsBetween(now, ptzProgress.lastPtzTime) < tourPlan.tourIdle)
        return;
    if (secondsBetween(now, ptzProgress.tourStepTime) < tourPlan.tourDwell)
        return;
    // On an unreachable or disabled camera the moves would pile up in the
    // queue; the tour waits until the last one has gone out.
    if (tourMoveWaiting())
        return;
    const int slot = (ptzProgress.tourIndex + 1) % TourPositionCount;
    ptzProgress.tourIndex = slot;
    const int preset = tourPlan.tourPositions[slot];
    if (preset == 0)
        return;
    logMessage(LogTrace, "%s tour position %d", settings.ipAddress.c_str(), slot);
    const size_t queued = control.sendQueue.size();
    sendPtz(GoToPresetOpcode, preset);
    if (control.sendQueue.size() > queued)
        ptzProgress.tourMoveText = control.sendQueue.back().head;
    ptzProgress.tourStepTime = now;
}
