// The alarm input follows the status words of the video stream; the alarm
// output is held while any host action holds it and released, one expired
// hold per cycle, once none is left.
#include "device/TavDevice.h"

#include "core/Clock.h"
#include "device/TavGio.h"
#include "media/TavInput.h"

void TavDevice::updateAlarmInput()
{
    TavGio* gio = getTrigger(0);
    TavInput* stream = getInput(0);
    if (!gio || !stream || !getOutput(0))
        return;
    const int level = stream->alarmInput ? 1 : 0;
    if (gio->state == level)
        return;
    const int old = gio->state;
    gio->state = level;
    if (gio->onChange)
        gio->onChange(this, old, level, gio->number);
}

namespace {

// Takes off the first expired hold; one goes per cycle.
void releaseOneHold(std::map<int, int64_t>& holds, int64_t now)
{
    for (auto hold = holds.begin(); hold != holds.end(); ++hold) {
        if (releaseTimeValid(hold->second) && hold->second <= now) {
            holds.erase(hold);
            return;
        }
    }
}

} // namespace

void TavDevice::releaseAlarmOutput()
{
    if (!outputToRelease)
        return;
    TavGio* gio = getOutput(0);
    if (!gio || gio->state != 0) {
        outputToRelease = false;
        return;
    }
    if (!camera.infoReceived || !isEnabled())
        return;
    if (!gio->holds.empty()) {
        const int64_t now = releaseTimeFromUnixMilliseconds(nowMilliseconds());
        releaseOneHold(gio->holds, now);
    }
    if (!gio->holds.empty())
        return;
    gio->state = 1;
    outputToRelease = false;
    if (gio->onChange)
        gio->onChange(this, 0, 1, gio->number);
    if (getInput(0))
        queueCommand(CameraCommand::SetAlarmOutputState, 0, "0");
}
