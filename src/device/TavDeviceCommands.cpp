// Host commands: PTZ requests become Pelco D messages for the camera's RS485
// port, recording marks go to the stream input, alarm-output requests hold
// and release the output.
#include "device/TavDevice.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <deque>

#include "core/Clock.h"
#include "core/HostAttributes.h"
#include "core/Log.h"
#include "device/TavGio.h"
#include "media/TavInput.h"
#include "ptz/CPelcoD.h"

namespace {

// Carries out the host's commands for the camera head, recording marks and alarm output.
// hostCommand and sendPtz both have encodePtz build the message, then pass it as hex text to
// queuePtzMessage, which may drop older motions before queueing it. The last opcode is state kept
// between calls: it lets a pan that follows a tilt become a diagonal move. Alarm requests record a
// hold for each action on the output.
enum PtzOpcode {
    ZoomIn = 17,
    ZoomOut = 18,
    StopZoom = 31,
    StopPanTilt = 32,
    PanLeft = 33,
    PanRight = 34,
    TiltDown = 52,
    TiltUp = 53,
    StopPanTiltToo = 54,
    StorePreset = 58,
    ClearPreset = 59,
    GoToPreset = 60,
};

// A stop: the protocol's own stop message, or a move at speed 0 when it has none.
std::string stopMessage(CProtocol& protocol, int pan, int tilt, int zoom)
{
    // The fallback has speed 0 on pan, tilt and zoom alike, so it is not limited to the axes the
    // caller wants stopped.
    std::string message = protocol.encodeStop(1, pan, tilt, zoom, 0, 0);
    return message.empty() ? protocol.encodeMove(1, 0, 0, 0) : message;
}

// The action is 0 to store, 2 to clear and 1 to go to the preset. An empty result makes encodePtz
// return false, so nothing is queued.
std::string presetMessage(CProtocol& protocol, int preset, int action)
{
    // A preset number the protocol cannot carry would name another preset.
    if (preset < 0 || preset > 255)
        return std::string();
    return protocol.encodePreset(1, static_cast<uint8_t>(preset), action);
}

} // namespace

// The high half of each byte comes first, so the bytes 255 and 1 give ff01. Null or no bytes give
// an empty text, which queuePtzMessage ignores.
std::string TavDevice::hexString(const uint8_t* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    if (!bytes || length == 0)
        return text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// On entry size is the room in the buffer, on success the length of the message. On failure both
// buffer and size are left as they were.
bool TavDevice::encodePtz(uint8_t address, int opcode, int parameter, uint8_t* buffer, size_t& size)
{
    (void)address; // the camera's head always answers to address 1
    // The encoder is made on first use and kept. If the allocation fails the pointer stays null,
    // the message stays empty and the call returns false.
    if (!ptzProtocol)
        ptzProtocol = new (std::nothrow) CPelcoD;
    // Negating the speed must stay defined for any host value.
    const int speed = parameter < -2147483647 ? -2147483647 : parameter;
    std::string message;
    if (ptzProtocol) {
        CProtocol& protocol = *ptzProtocol;
        // Only the opcode just before this one counts. After TiltUp, a PanRight with 20 encodes
        // pan 20 and tilt 20: the kept axis takes the new speed, not its earlier one. A second
        // PanRight then finds PanRight as the last opcode and drops the tilt.
        const int last = ptzProgress.lastPtzOpcode;
        const int keptTilt = last == TiltUp ? speed : (last == TiltDown ? -speed : 0);
        const int keptPan = last == PanRight ? speed : (last == PanLeft ? -speed : 0);
        switch (opcode) {
        case ZoomIn:
            message = protocol.encodeMove(1, 0, 0, speed);
            break;
        case ZoomOut:
            message = protocol.encodeMove(1, 0, 0, -speed);
            break;
        case StopZoom:
            message = stopMessage(protocol, 0, 0, 1);
            break;
        case StopPanTilt:
        case StopPanTiltToo:
            message = stopMessage(protocol, 1, 1, 0);
            break;
        case PanLeft:
            message = protocol.encodeMove(1, -speed, keptTilt, 0);
            break;
        case PanRight:
            message = protocol.encodeMove(1, speed, keptTilt, 0);
            break;
        case TiltDown:
            message = protocol.encodeMove(1, keptPan, -speed, 0);
            break;
        case TiltUp:
            message = protocol.encodeMove(1, keptPan, speed, 0);
            break;
        case StorePreset:
            message = presetMessage(protocol, parameter, 0);
            break;
        case ClearPreset:
            message = presetMessage(protocol, parameter, 2);
            break;
        case GoToPreset:
            message = presetMessage(protocol, parameter, 1);
            break;
        default:
            break;
        }
    }
    // This must follow the kept speeds, which need the previous opcode. It is stored even when no
    // message results, so an unknown opcode also ends a diagonal move.
    ptzProgress.lastPtzOpcode = opcode;
    if (message.empty() || !buffer || message.size() > size)
        return false;
    // The whole capacity is cleared, so this has to come before size is overwritten with the
    // message length.
    std::memset(buffer, 0, size);
    std::memcpy(buffer, message.data(), message.size());
    size = message.size();
    return true;
}

// A request that cannot be encoded is dropped silently. Unlike hostCommand, this path leaves
// lastPtzTime alone.
void TavDevice::sendPtz(int opcode, int parameter)
{
    uint8_t message[16];
    size_t size = sizeof message;
    if (!encodePtz(1, opcode, parameter, message, size))
        return;
    queuePtzMessage(hexString(message, size), opcode);
}

void TavDevice::queuePtzMessage(const std::string& text, int opcode)
{
    if (text.empty())
        return;
    const bool stop = opcode == StopZoom || opcode == StopPanTilt || opcode == StopPanTiltToo;
    const int kind = opcode == StorePreset || opcode == ClearPreset ? PtzPreset : (stop ? PtzStop : PtzMotion);
    std::deque<QueuedRequest>& queue = control.sendQueue;
    // The front request is on the wire while a connection is open.
    const size_t onTheWire = control.fd != -1 && !queue.empty() ? 1 : 0;
    const bool away = !control.cameraAnswering;
    if (kind != PtzPreset && away) {
        for (auto waiting = queue.begin() + onTheWire; waiting != queue.end();) {
            const bool motion = waiting->command == CameraCommand::SendRS485PTZCommand &&
                                (waiting->argument == PtzMotion || waiting->argument == PtzStop);
            waiting = motion ? queue.erase(waiting) : waiting + 1;
        }
    }
    const size_t before = queue.size();
    queueCommand(CameraCommand::SendRS485PTZCommand, kind, text);
    // A camera coming back stops its head before anything else it is asked.
    if (stop && away && queue.size() > before && queue.size() > onTheWire + 1) {
        QueuedRequest request = std::move(queue.back());
        queue.pop_back();
        queue.insert(queue.begin() + onTheWire, std::move(request));
    }
}

void TavDevice::dropStaleMotions()
{
    // A camera that answers again ends the episode, whatever it answers.
    if (control.cameraAnswering)
        staleMotionLogged = false;
    std::deque<QueuedRequest>& queue = control.sendQueue;
    if (queue.empty() || queue.front().command != CameraCommand::SendRS485PTZCommand ||
        queue.front().argument != PtzMotion)
        return;
    // A motion written whole is the camera's; one still being connected for
    // has not reached it and may go.
    if (control.fd != -1 && !control.sending())
        return;
    const time_t now = nowSeconds();
    size_t dropped = 0;
    while (!queue.empty() && queue.front().command == CameraCommand::SendRS485PTZCommand &&
           queue.front().argument == PtzMotion && now - queue.front().queuedAt > MotionSendSeconds) {
        if (control.fd != -1)
            control.close();
        queue.pop_front();
        ++dropped;
    }
    if (dropped > 0 && !staleMotionLogged) {
        logMessage(LogWarning, "%s PTZ motion not sent within %d s dropped (%zu)", settings.ipAddress.c_str(),
                   MotionSendSeconds, dropped);
        staleMotionLogged = true;
    }
}

void TavDevice::hostCommand(const TiXmlElement* device)
{
    if (!device)
        return;
    size_t refusedMarks = 0, refusedHolds = 0;
    if (const TiXmlElement* video = device->FirstChildElement("Video")) {
        for (const TiXmlElement* item = video->FirstChildElement("Input"); item;
             item = item->NextSiblingElement("Input")) {
            int inputNumber = 0;
            int scratch = 0;
            // Action and Record are read only to require that both are numbers; the values are
            // discarded and setActionMark gets the whole item.
            if (readInt(item, "Number", inputNumber) && readInt(item, "Action", scratch) &&
                readInt(item, "Record", scratch)) {
                TavInput* stream = getInput(inputNumber);
                if (stream && !stream->setActionMark(item))
                    ++refusedMarks;
            }
            int opcode = 0;
            double parm = 0;
            // This is independent of the mark above, so one item can carry both a recording mark
            // and a head command.
            if (readInt(item, "Opcode", opcode) && readDouble(item, "Parm", parm)) {
                uint8_t message[16];
                size_t size = sizeof message;
                if (encodePtz(1, opcode, truncateToInt(parm), message, size)) {
                    queuePtzMessage(hexString(message, size), opcode);
                    ptzProgress.lastPtzTime = nowSeconds();
                }
            }
        }
    }
    if (const TiXmlElement* triggers = device->FirstChildElement("Trigger")) {
        for (const TiXmlElement* item = triggers->FirstChildElement("Output"); item;
             item = item->NextSiblingElement("Output")) {
            int outputNumber = 0, time = 0, milliseconds = 0, action = 0, alarm = 0;
            if (!readInt(item, "Number", outputNumber) || !readInt(item, "Time", time) ||
                !readInt(item, "Milliseconds", milliseconds) || !readInt(item, "Action", action) ||
                !readInt(item, "Alarm", alarm) || outputNumber > 0)
                continue;
            TavGio* gio = getOutput(outputNumber);
            if (!gio)
                continue;
            outputToRelease = true;
            // An action that already has a hold can be updated even when the limit is reached,
            // since that adds no entry.
            const bool room = gio->holds.size() < TavGio::MaxHolds || gio->holds.count(action) > 0;
            if (!room)
                ++refusedHolds;
            if (alarm == 0) {
                // The time is widened before multiplying, because 32 bits would overflow above
                // 2147483 seconds. A time of 10 with 250 milliseconds gives 10250.
                const int64_t unixMilliseconds = static_cast<int64_t>(time) * 1000 + milliseconds;
                if (room)
                    gio->holds[action] = releaseTimeFromUnixMilliseconds(unixMilliseconds);
            } else {
                const int old = gio->state;
                gio->state = 0;
                if (gio->onChange)
                    gio->onChange(this, old, 0, gio->number);
                // The hold has no release time yet; a later request with Alarm 0 and the same
                // action replaces it with a real one.
                if (room)
                    gio->holds[action] = ReleaseTimeInvalid;
                if (getInput(0))
                    queueCommand(CameraCommand::SetAlarmOutputState, 0, std::to_string(alarm));
            }
        }
    }
    // Refusals are counted over the whole request and logged once, so a long list does not fill
    // the log.
    if (refusedMarks > 0 || refusedHolds > 0)
        logMessage(LogWarning, "%s host recording marks (%zu) or alarm holds (%zu) beyond the %zu kept dropped",
                   settings.ipAddress.c_str(), refusedMarks, refusedHolds, static_cast<size_t>(TavGio::MaxHolds));
}
