// Applying the host's "Device" element: every attribute and child is
// optional, a malformed value is skipped and the rest still applies. Settings
// that live in the camera are changed by queueing camera commands.
#include "device/TavDevice.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstring>

#include "camera/FormatTables.h"
#include "camera/RequestBuilder.h"
#include "core/Log.h"
#include "core/PluginInstance.h"
#include "core/HostAttributes.h"
#include "device/TavGio.h"
#include "media/Schedule.h"
#include "media/TavInput.h"

namespace {

void logStoredElementRefused(const std::string& address, const char* element)
{
    logMessage(LogWarning, "%s host %s element above %zu bytes refused, the one kept before stays", address.c_str(),
               element, kMaxStoredElementBytes);
}

// Picture settings in the order the host's element is read.
struct PictureSetting {
    const char* attribute;
    CameraCommand command;
    void (VideoBase::*set)(int);
    int VideoBase::*maximum;
};

const PictureSetting pictureSettings[] = {
    {"Brightness", CameraCommand::SetBrightness, &VideoBase::setBrightness, &VideoBase::brightnessMax},
    {"Contrast", CameraCommand::SetContrast, &VideoBase::setContrast, &VideoBase::contrastMax},
    {"Saturation", CameraCommand::SetSaturation, &VideoBase::setSaturation, &VideoBase::saturationMax},
    {"Sharpness", CameraCommand::SetSharpness, &VideoBase::setSharpness, &VideoBase::sharpnessMax},
    {"Hue", CameraCommand::SetHue, &VideoBase::setHue, &VideoBase::hueMax},
};

// The host's percentage in the camera's range, without overflow.
int scaleToCamera(int value, int maximum)
{
    if (maximum < 1)
        return value;
    long long scaled = static_cast<long long>(value) * maximum / 100;
    if (scaled > 2147483647LL)
        return 2147483647;
    if (scaled < -2147483647LL - 1)
        return -2147483647 - 1;
    return static_cast<int>(scaled);
}

// Wrapping 32-bit arithmetic, as the camera's own firmware does it.
int wrapped(uint32_t value) { return static_cast<int>(value); }

void setPrivacyMask(TavInput& input, bool multiprofile, int left, int width, int top, int height,
                    const std::string& address)
{
    PrivacyMask mask;
    mask.enabled = (left == 0 && width == 0 && top == 0) ? (height != 0 ? 1 : 0) : 1;
    const uint32_t l = static_cast<uint32_t>(left), w = static_cast<uint32_t>(width);
    const uint32_t t = static_cast<uint32_t>(top), h = static_cast<uint32_t>(height);
    if (!multiprofile) {
        mask.left = wrapped(l);
        mask.right = wrapped(l + w);
        mask.top = wrapped(t);
        mask.bottom = wrapped(t + h);
    } else if (input.largestWidth != 0 && input.largestHeight != 0) {
        // The camera keeps its profile masks in 640 x 480 coordinates.
        const uint32_t W = static_cast<uint32_t>(input.largestWidth);
        const uint32_t H = static_cast<uint32_t>(input.largestHeight);
        mask.left = wrapped(l * 640u / W);
        mask.right = wrapped((l + w) * 640u / W);
        mask.top = wrapped(t * 480u / H);
        mask.bottom = wrapped((t + h) * 480u / H);
        if (mask.right > 640 || mask.bottom > 480 || mask.left < 0 || mask.right < 0 || mask.top < 0 ||
            mask.bottom < 0 || mask.right <= mask.left || mask.bottom <= mask.top) {
            logMessage(LogState, "Privacy mask exceeded mask region %s\n", address.c_str());
            mask.left = mask.right = mask.top = mask.bottom = 0;
        }
    }
    input.privacyMask = mask;
}

} // namespace

bool TavDevice::applyConfig(const TiXmlElement* device, bool created)
{
    if (!device)
        return false;
    bool changed = false;

    int enabled = 0;
    if (readInt(device, "Enabled", enabled)) {
        setEnabled(enabled != 0);
        infoReceived = false;
        changed = true;
    }

    applyIdentity(device);

    std::string text;
    if (readText(device, "OEM", text))
        oem = text;

    if (applyPort(device))
        changed = true;

    if (const TiXmlElement* video = device->FirstChildElement("Video"))
        changed = applyVideo(video, created) || changed;
    if (const TiXmlElement* audio = device->FirstChildElement("Audio"))
        changed = applyAudio(audio) || changed;
    if (const TiXmlElement* codec = device->FirstChildElement("Codec"))
        changed = applyCodec(codec) || changed;
    if (const TiXmlElement* ptz = device->FirstChildElement("PTZ"))
        changed = applyPtz(ptz) || changed;
    if (const TiXmlElement* triggers = device->FirstChildElement("Trigger"))
        changed = applyTrigger(triggers, created) || changed;

    if (!isEnabled()) {
        // A disabled device forgets the camera's identity and sends nothing.
        name.clear();
        serial.clear();
        firmware.clear();
        sendQueue.clear();
    }
    return changed;
}

void TavDevice::applyIdentity(const TiXmlElement* device)
{
    const char* address = boundedText(device, "ipAddress");
    const char* user = boundedText(device, "username");
    const char* secret = boundedText(device, "password");
    if (!address && !user && !secret)
        return;
    const bool differs = (address && ipAddress != address) || (user && username != user) ||
                         (secret && password != secret);
    const bool moved = address && ipAddress != address;
    if (moved)
        badAddressLogged = false;
    if (address)
        ipAddress = address;
    if (user)
        username = user;
    if (secret)
        password = secret;

    char credentials[2048];
    std::snprintf(credentials, sizeof credentials, "%s:%s", username.c_str(), password.c_str());
    authToken = base64Encode(std::string_view(credentials));
    // Another camera may answer at a new address: it is asked with Basic first.
    if (moved)
        cameraAuth.forget();
    cameraAuth.setCredentials(username, password);
    lastConnect = 0;
    close();
    queueCommand(CameraCommand::SystemInformation, 0, std::string());
    if (differs && input) {
        // The stream must not go on pulling from the old camera.
        refreshInputConnection();
        input->restartStream();
    }
}

bool TavDevice::applyPort(const TiXmlElement* device)
{
    uint16_t port = 0;
    if (!parsePort(device->Attribute("Port"), port))
        return false;
    const bool differs = port != cameraPort;
    cameraPort = port;
    if (differs)
        cameraAuth.forget();
    close();
    if (differs && input) {
        refreshInputConnection();
        input->restartStream();
    }
    return true;
}

bool TavDevice::applyVideo(const TiXmlElement* video, bool created)
{
    bool changed = false;
    int count = 0;
    if (readInt(video, "Inputs", count))
        setInputCount(count);
    for (const TiXmlElement* item = video->FirstChildElement("Input"); item; item = item->NextSiblingElement("Input")) {
        int position = 0;
        if (!readInt(item, "Number", position))
            continue;
        TavInput* stream = getInput(position);
        if (!stream)
            continue;
        const struct {
            const char* element;
            std::unique_ptr<TiXmlElement> TavInput::*slot;
        } stored[] = {{"OSD", &TavInput::osd}, {"Schedule", &TavInput::videoSchedule}, {"DigPTZ", &TavInput::digitalPtz}};
        for (const auto& entry : stored) {
            if (const TiXmlElement* element = item->FirstChildElement(entry.element)) {
                if (storeElementCopy(stream->*entry.slot, element))
                    changed = true;
                else
                    logStoredElementRefused(ipAddress, entry.element);
            }
        }
        if (const TiXmlElement* motion = item->FirstChildElement("Motion")) {
            int value = 0;
            if (readInt(motion, "PreMotion", value)) {
                stream->preMotion = value;
                changed = true;
            }
            if (readInt(motion, "PostMotion", value)) {
                stream->postMotion = value;
                changed = true;
            }
        }
        if (const TiXmlElement* mask = item->FirstChildElement("Mask")) {
            int left = 0, width = 0, top = 0, height = 0;
            if (readInt(mask, "Left", left) && readInt(mask, "Width", width) && readInt(mask, "Top", top) &&
                readInt(mask, "Height", height) && !created) {
                setPrivacyMask(*stream, multiprofile, left, width, top, height, ipAddress);
                queueCommand(CameraCommand::SetPrivacyVideoMaskArea, stream->index, std::string());
            }
        }
        std::string inputName;
        if (readText(item, "Name", inputName) && !inputName.empty()) {
            if (created) {
                stream->setName(inputName);
            } else if (inputName != stream->inputName) {
                stream->setName(inputName);
                changed = true;
            }
        }
        for (const PictureSetting& setting : pictureSettings) {
            int value = 0;
            if (!readInt(item, setting.attribute, value))
                continue;
            VideoBase& picture = *stream;
            (picture.*setting.set)(value);
            if (!created) {
                queueCommand(setting.command, stream->index,
                             std::to_string(scaleToCamera(value, picture.*setting.maximum)));
                changed = true;
            }
        }
    }
    return changed;
}

bool TavDevice::applyAudio(const TiXmlElement* audio)
{
    bool changed = false;
    for (const TiXmlElement* item = audio->FirstChildElement("Input"); item; item = item->NextSiblingElement("Input")) {
        int position = 0;
        if (!readInt(item, "Number", position))
            continue;
        TavInput* stream = getInput(position);
        if (!stream)
            continue;
        std::string audioName;
        if (readText(item, "Name", audioName)) {
            stream->audioName = audioName;
            queueCommand(CameraCommand::SetAudioName, stream->index, audioName);
            changed = true;
        }
        if (const TiXmlElement* schedule = item->FirstChildElement("Schedule")) {
            if (storeElementCopy(stream->audioSchedule, schedule))
                changed = true;
            else
                logStoredElementRefused(ipAddress, "audio Schedule");
        }
    }
    return changed;
}

bool TavDevice::applyCodec(const TiXmlElement* codec)
{
    const TiXmlElement* encoder = codec->FirstChildElement("Encoder");
    if (!encoder)
        return false;
    bool changed = false;
    for (const TiXmlElement* item = encoder->FirstChildElement("AudioChannel"); item;
         item = item->NextSiblingElement("AudioChannel")) {
        int position = 0, enabled = 0;
        if (!readInt(item, "Number", position) || !readInt(item, "Enabled", enabled))
            continue;
        TavInput* stream = getInput(position);
        if (!stream || (enabled != 0) == stream->isAudioEnabled())
            continue;
        stream->setAudioEnabled(enabled != 0);
        queueCommand(multiprofile ? CameraCommand::SetMultiprofileAudioInEnable : CameraCommand::SetAudioEnable,
                     stream->index, std::string());
        changed = true;
    }
    for (const TiXmlElement* item = encoder->FirstChildElement("Channel"); item;
         item = item->NextSiblingElement("Channel"))
        changed = applyChannel(item) || changed;
    return changed;
}

bool TavDevice::applyChannel(const TiXmlElement* item)
{
    int channel = 0;
    if (item->Attribute("Number") && !readInt(item, "Number", channel))
        return false;
    TavInput* stream = getInput(channel);
    if (!stream)
        return false;
    int value = 0;
    if (name.empty()) {
        // The camera has not been identified yet: only the rate is kept.
        if (readInt(item, "Framerate", value))
            stream->setFrameRate(value);
        return false;
    }
    bool changed = false;
    const int index = stream->index;
    if (readInt(item, "Enabled", value)) {
        stream->setEnabled(value != 0);
        changed = true;
    }
    // Only the codecs the host can name; any other code would build a
    // request without a format.
    if (readInt(item, "Standard", value) && value != stream->codec && codecName(value)[0] != '\0') {
        if (multiprofile) {
            queueCommand(CameraCommand::SetMultiprofileFormat, channel, codecName(value));
            queueCommand(CameraCommand::GetNowProfileSettings, 0, std::string());
        } else {
            streamFormat = value;
            stream->codec = value;
            if (stream->profileId == 0) {
                int quality = 0;
                if (value == codecMpeg4) {
                    stream->setFrameRate(frameRateFromSettings(stream->mpeg4Settings, stream->mpeg4Settings.makerRates == 1));
                    quality = stream->mpeg4Settings.quality;
                } else {
                    int rate = frameRateFromSettings(stream->jpegSettings, false);
                    if (stream->isAudioEnabled() && rate < 5)
                        rate = 5;
                    stream->setFrameRate(rate);
                    quality = stream->jpegSettings.quality;
                }
                stream->setQuality(0);
                stream->setQuality(qualityFromCamera(quality));
            }
            stream->close();
            queueCommand(CameraCommand::SetVideoFormat, channel, std::string());
            queueCommand(CameraCommand::GetQuality, channel, std::string());
            queueCommand(CameraCommand::GetResolution, channel, std::string());
        }
        changed = true;
    }
    int width = 0, height = 0;
    if (readInt(item, "Width", width) && readInt(item, "Height", height)) {
        if (multiprofile) {
            queueCommand(CameraCommand::SetMultiprofileResolution, channel,
                         std::to_string(width) + "x" + std::to_string(height));
        } else {
            const int code = stream->setResolution(width, height, videoMode);
            queueCommand(CameraCommand::SetResolution, channel, std::to_string(code));
        }
        changed = true;
    }
    if (readInt(item, "Framerate", value)) {
        if (multiprofile) {
            queueCommand(CameraCommand::SetMultiprofileRate, channel, std::to_string(value));
        } else {
            stream->setFrameRate(value);
            if (stream->codec == codecMpeg4)
                queueCommand(CameraCommand::SetMPEG4Framerate, index, std::string());
        }
        changed = true;
    }
    if (readInt(item, "Quality", value)) {
        if (multiprofile) {
            queueCommand(CameraCommand::SetMultiprofileQuality, channel, std::to_string(value));
        } else {
            stream->setQuality(value);
            queueCommand(CameraCommand::SetQuality, index, std::to_string(value));
        }
        changed = true;
    }
    std::string mask;
    if (readText(item, "Mask", mask))
        queueCommand(CameraCommand::MotionMask, index, stream->applyMask(mask));
    if (readInt(item, "Sensitivity", value)) {
        stream->applySensitivity(value);
        if (multiprofile)
            queueCommand(CameraCommand::SetMultiprofileMotionSensitivity, index, std::to_string(value));
        else
            queueCommand(CameraCommand::MotionSensitivity, index, std::to_string(motionLevel(value)));
    }
    return changed;
}

bool TavDevice::applyPtz(const TiXmlElement* ptz)
{
    bool changed = false;
    int value = 0;
    if (readInt(ptz, "Enabled", value)) {
        ptzEnabled = value != 0;
        changed = true;
    }
    const TiXmlElement* list = ptz->FirstChildElement("Presets");
    if (!list)
        return changed;
    presets.clear();
    size_t refused = 0;
    for (int& position : tourPositions)
        position = 0;
    for (const TiXmlElement* preset = list->FirstChildElement("Preset"); preset;
         preset = preset->NextSiblingElement("Preset")) {
        std::string presetName;
        int presetNumber = 0;
        if (!readText(preset, "Name", presetName) || !readInt(preset, "Number", presetNumber))
            continue;
        if (presetName.size() > MaxPresetName ||
            (presets.size() >= MaxHostPresets && presets.find(presetNumber) == presets.end())) {
            ++refused;
            continue;
        }
        presets[presetNumber] = presetName;
        for (const TiXmlElement* tour = preset->FirstChildElement("Tour"); tour; tour = tour->NextSiblingElement("Tour")) {
            int position = 0;
            if (readInt(tour, "Position", position) && position >= 1 && position <= TourPositionCount)
                tourPositions[position - 1] = presetNumber;
        }
    }
    if (refused > 0)
        logMessage(LogWarning, "%s host presets beyond %zu or named in more than %zu bytes dropped: %zu", ipAddress.c_str(),
                   MaxHostPresets, MaxPresetName, refused);
    if (readInt(list, "TourEnabled", value)) {
        tourEnabled = value != 0;
        if (readInt(list, "TourDwell", value))
            tourDwell = value;
        if (readInt(list, "TourIdle", value))
            tourIdle = value;
    }
    return true;
}

bool TavDevice::applyTrigger(const TiXmlElement* triggers, bool created)
{
    bool changed = false;
    for (const TiXmlElement* item = triggers->FirstChildElement("Input"); item; item = item->NextSiblingElement("Input")) {
        std::string gioName;
        int gioNumber = 0, normallyClosed = 0;
        if (!readText(item, "Name", gioName) || !readInt(item, "Number", gioNumber) ||
            !readInt(item, "NormallyClosed", normallyClosed))
            continue;
        setTriggerCount(triggerCount);
        changed = true;
        TavGio* gio = getTrigger(gioNumber);
        if (!gio)
            continue;
        gio->name = gioName;
        const int old = gio->normal;
        gio->normal = normallyClosed == 1 ? 1 : 0;
        if (gio->normal != old && gio->onChange)
            gio->onChange(this, old, gio->normal, gio->number);
    }
    for (const TiXmlElement* item = triggers->FirstChildElement("Output"); item; item = item->NextSiblingElement("Output")) {
        std::string gioName;
        int gioNumber = 0, normallyLow = 0;
        if (!readText(item, "Name", gioName) || !readInt(item, "Number", gioNumber) ||
            !readInt(item, "NormallyLow", normallyLow))
            continue;
        setOutputCount(outputCount);
        changed = true;
        TavGio* gio = getOutput(gioNumber);
        if (!gio)
            continue;
        gio->name = gioName;
        const int old = gio->normal;
        gio->normal = normallyLow == 0 ? 1 : 0;
        if (gio->normal != old && gio->onChange)
            gio->onChange(this, old, gio->normal, gio->number);
        if (!created)
            queueCommand(CameraCommand::SetAlarmOutputState, 0, gio->state == 0 ? "1" : "0");
    }
    return changed;
}

void TavDevice::updateNtpServer()
{
    std::string server = pluginInstance().ntpAddress;
    if (!server.empty()) {
        struct addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        struct addrinfo* found = nullptr;
        if (::getaddrinfo(server.c_str(), nullptr, &hints, &found) == 0 && found && found->ai_addr) {
            const struct sockaddr_in* address = reinterpret_cast<const struct sockaddr_in*>(found->ai_addr);
            server = ::inet_ntoa(address->sin_addr);
        }
        if (found)
            ::freeaddrinfo(found);
    }
    if (server.empty())
        server = localAddress;
    ntpServer = server;
    if (cameraNtpServer.find(ntpServer) == std::string::npos) {
        cameraNtpServer = ntpServer;
        queueCommand(CameraCommand::SetNTPServer, 0, std::string());
    }
}
