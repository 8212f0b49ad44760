// The one place where control requests are made: a command name becomes the
// request text and joins the back of the device's send queue.
#include <string>

#include "camera/CgiKeyword.h"
#include "camera/FormatTables.h"
#include "camera/ProfileRequests.h"
#include "camera/RequestBuilder.h"
#include "core/Log.h"
#include "device/TavDevice.h"
#include "media/TavInput.h"

namespace {

// Builds the request head of one command; an empty head queues nothing.
using HeadBuilder = std::string (*)(TavDevice& device, int argument, const std::string& value);

// One row of the command table: the name a caller passes to queueCommand, matched whole and with
// its case, and the function that makes the request head.
struct Command {
    const char* name;
    HeadBuilder build;
};

// Several builders choose the camera's word or value by this, so streamFormat has to be up to date
// before a command is queued; a later change does not alter a request already built.
bool isMpeg4Device(const TavDevice& device) { return device.streamFormat == 4; }

// The cast does no range check: a negative profile would turn into a very large number.
unsigned profileNumber(const TavDevice& device) { return static_cast<unsigned>(device.profile); }

// The keyword is a template parameter, so each instance is a plain function with the HeadBuilder
// signature and the table can hold its address. Only the number leadingInteger gets from value is
// sent on.
template <CgiKeyword key>
std::string numberSetting(TavDevice&, int, const std::string& value) {
    return buildSettingHead(key, leadingInteger(value));
}

// Unlike numberSetting, hands value to the request builder as it came, for names, motion blocks
// and RS-485 data.
template <CgiKeyword key>
std::string textSetting(TavDevice&, int, const std::string& value) {
    return buildTextSettingHead(key, value);
}

template <CgiKeyword key>
std::string query(TavDevice&, int, const std::string&) {
    return buildQueryHead(key);
}

// For names that are known but have no request: the empty head makes queueCommand return before it
// touches the queue.
std::string nothing(TavDevice&, int, const std::string&) { return std::string(); }

std::string systemInformation(TavDevice&, int, const std::string&) { return buildPageHead(kwIniHtm); }

// Ignores value; the format comes from the device, 1 when streamFormat is 4 and 0 for any other.
std::string setVideoFormat(TavDevice& device, int, const std::string&) {
    return buildSettingHead(kwImageFormat, isMpeg4Device(device) ? 1 : 0);
}

// The keyword depends on the stream format, but the value goes through the same conversion either
// way.
std::string setQuality(TavDevice& device, int, const std::string& value) {
    return buildSettingHead(isMpeg4Device(device) ? kwMpeg4Quality : kwQuality, qualityToCamera(leadingInteger(value)));
}

std::string getQuality(TavDevice& device, int, const std::string&) {
    return buildQueryHead(isMpeg4Device(device) ? kwMpeg4Quality : kwGetLiveQuality);
}

std::string getResolution(TavDevice& device, int, const std::string&) {
    return buildQueryHead(isMpeg4Device(device) ? kwMpeg4Resolution : kwGetLiveResolution);
}

// The same code is translated by a different function for each format, so the number sent can
// differ from the one passed in.
std::string setResolution(TavDevice& device, int, const std::string& value) {
    int code = leadingInteger(value);
    if (isMpeg4Device(device)) return buildSettingHead(kwMpeg4Resolution, mpeg4ResolutionCode(code));
    return buildSettingHead(kwResolution, jpegResolutionCode(code));
}

std::string motionEnable(TavDevice&, int, const std::string&) { return buildSettingHead(kwMotionEnable, 1); }

// argument picks the input here, and the mask is read from that input rather than from value, so
// privacyMask must be set before the command is queued. Without such an input nothing is queued.
std::string setPrivacyMask(TavDevice& device, int argument, const std::string&) {
    TavInput* input = device.getInput(argument);
    if (!input) return std::string();
    return buildTextSettingHead(kwMaskArea, privacyMaskText(input->privacyMask));
}

// The rate also comes from the input, not from value, and is sent as an index; which ladder of
// rates it counts in depends on the device's oem.
std::string setMpeg4FrameRate(TavDevice& device, int argument, const std::string&) {
    TavInput* input = device.getInput(argument);
    if (!input) return std::string();
    return buildSettingHead(kwMpeg4FrameRate, frameRateToIndex(input->getStreamFrameRate(), hasFinerLadder(device.oem)));
}

std::string setAudioEnable(TavDevice& device, int argument, const std::string&) {
    TavInput* input = device.getInput(argument);
    if (!input) return std::string();
    return buildSettingHead(kwAudioEnable, switchValue(input->isAudioEnabled()));
}

// Without a configured server there is nothing to send, so the command queues nothing.
std::string setNtpServer(TavDevice& device, int, const std::string&) {
    if (device.ntpServer.empty()) return std::string();
    return buildNtpServerHead(device.multiprofile, device.ntpServer, device.ntpFrequency);
}

// Cameras with profiles take this under another keyword; the value is treated alike for both.
std::string setAlarmOutputState(TavDevice& device, int, const std::string& value) {
    return buildSettingHead(device.multiprofile ? kwGioOutAlwaysOn : kwSetGioOut0Data, switchValue(leadingInteger(value)));
}

std::string defaultRs485(TavDevice&, int, const std::string&) { return buildDefaultRs485Head(); }

std::string profileNumbers(TavDevice&, int, const std::string&) { return buildProfileNumbersHead(); }

std::string profileSupport(TavDevice& device, int, const std::string&) {
    return buildProfileSupportHead(profileNumber(device));
}

std::string profileRateNames(TavDevice& device, int, const std::string&) {
    return buildProfileRateNamesHead(profileNumber(device));
}

std::string profileResolutionNames(TavDevice& device, int, const std::string&) {
    return buildProfileResolutionNamesHead(profileNumber(device));
}

std::string nowProfileSettings(TavDevice& device, int, const std::string&) {
    return buildNowProfileSettingsHead(profileNumber(device));
}

std::string profileFormat(TavDevice& device, int, const std::string& value) {
    return buildProfileFormatHead(profileNumber(device), value);
}

std::string profileResolution(TavDevice& device, int, const std::string& value) {
    return buildProfileResolutionHead(profileNumber(device), value);
}

std::string profileRate(TavDevice& device, int, const std::string& value) {
    return buildProfileRateHead(profileNumber(device), leadingInteger(value));
}

std::string profileQuality(TavDevice& device, int, const std::string& value) {
    return buildProfileQualityHead(profileNumber(device), leadingInteger(value));
}

// No profile number goes into this request, unlike the format, resolution, rate and quality
// settings above.
std::string profileMotionSensitivity(TavDevice&, int, const std::string& value) {
    return buildProfileMotionSensitivityHead(leadingInteger(value));
}

// The switch is read from the input's audio state at the time of queueing; value is ignored.
std::string profileAudioInEnable(TavDevice& device, int argument, const std::string&) {
    TavInput* input = device.getInput(argument);
    if (!input) return std::string();
    return buildProfileAudioInEnableHead(input->isAudioEnabled());
}

// queueCommand searches by name from the top and stops at the first match, so a second row with
// the same name would never be reached. Rows that differ only in their keyword share a template.
const Command commands[] = {
    {"SystemInformation", systemInformation},
    {"SetCameraName", textSetting<kwCameraTitle>},
    {"GetCameraName", query<kwGetTitle>},
    {"SetVideoFormat", setVideoFormat},
    {"GetVideoFormat", query<kwGetFormat>},
    {"SetBrightness", numberSetting<kwBrightness>},
    {"SetContrast", numberSetting<kwContrast>},
    {"SetSaturation", numberSetting<kwSaturation>},
    {"SetSharpness", numberSetting<kwSharpness>},
    {"SetHue", numberSetting<kwHue>},
    {"SetQuality", setQuality},
    {"GetQuality", getQuality},
    {"GetResolution", getResolution},
    {"SetResolution", setResolution},
    {"MotionMask", textSetting<kwMotionBlock>},
    {"MotionSensitivity", numberSetting<kwMotionLevel>},
    {"MotionEnable", motionEnable},
    {"SetPrivacyVideoMaskArea", setPrivacyMask},
    {"GetPrivacyVideoMaskArea", nothing},
    {"SetMPEG4Framerate", setMpeg4FrameRate},
    {"GetFramerate", nothing},
    {"SetAudioName", nothing},
    {"SetAudioEnable", setAudioEnable},
    {"SetNTPServer", setNtpServer},
    {"SetAlarmOutputState", setAlarmOutputState},
    {"SetDefaultRS485Configuration", defaultRs485},
    {"SendRS485PTZCommand", textSetting<kwRs485Output>},
    {"GetMultiprofileNumbers", profileNumbers},
    {"GetMultiprofileSupport", profileSupport},
    {"GetMultiprofileRateStepNames", profileRateNames},
    {"GetMultiprofileResolutionNames", profileResolutionNames},
    {"GetNowProfileSettings", nowProfileSettings},
    {"SetMultiprofileFormat", profileFormat},
    {"SetMultiprofileResolution", profileResolution},
    {"SetMultiprofileRate", profileRate},
    {"SetMultiprofileQuality", profileQuality},
    {"SetMultiprofileMotionSensitivity", profileMotionSensitivity},
    {"SetMultiprofileAudioInEnable", profileAudioInEnable},
};

// A row added or removed stops the build here until the number is changed too.
static_assert(sizeof commands / sizeof commands[0] == 38, "the camera command set has 38 names");

}  // namespace

// Finds the row by name, has it build the head, adds the authorization and appends the request.
// The text is finished here, so later changes to the device or input do not reach it. An unknown
// name falls out of the loop and queues nothing, without a log line.
void TavDevice::queueCommand(const std::string& commandName, int argument, const std::string& value) {
    for (const Command& command : commands) {
        if (commandName != command.name) continue;
        // Built before the queue's size is checked, so a command with nothing to send is neither
        // logged as dropped nor changes queueFullLogged.
        std::string head = command.build(*this, argument, value);
        if (head.empty()) return;
        if (sendQueue.size() >= MaxQueuedRequests) {
            // An unreachable camera must not gather requests without end.
            if (!queueFullLogged)
                logMessage(LogFailure, "%s %zu camera requests waiting, %s and later ones dropped", ipAddress.c_str(),
                           sendQueue.size(), commandName.c_str());
            // One log line for each spell of a full queue: of three commands dropped in a row only
            // the first is logged. The next request that finds room clears the flag, so a later
            // spell is logged again.
            queueFullLogged = true;
            return;
        }
        queueFullLogged = false;
        QueuedRequest request;
        request.argument = argument;
        // Must come before head is moved into the request below, or the text would be built from a
        // moved-from string.
        request.text = buildAuthorizedRequest(head, ipAddress, authToken, &cameraAuth, request.digestNonce);
        request.head = std::move(head);
        request.command = commandName;
        sendQueue.push_back(std::move(request));
        // Open the control connection in the next pass instead of waiting
        // for the reconnect interval.
        lastConnect = 0;
        return;
    }
}
