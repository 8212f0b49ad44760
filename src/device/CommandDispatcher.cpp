// The camera command table, and the one place where control requests are
// made: a command becomes the request text and joins the back of the device's
// send queue.
#include <algorithm>
#include <deque>
#include <string>

#include "camera/CameraCommand.h"
#include "camera/CgiKeyword.h"
#include "camera/FormatTables.h"
#include "camera/ProfileRequests.h"
#include "camera/RequestBuilder.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "device/ReplyHandlers.h"
#include "device/TavDevice.h"
#include "media/TavInput.h"

namespace {

// Builds the request head of one command; an empty head queues nothing.
using HeadBuilder = std::string (*)(TavDevice& device, int argument, const std::string& value);

// One row of the dispatch table. queueCommand uses build when a request is made and
// replyHandlerFor hands out handle for its reply, so a command's request and the reading of its
// answer are chosen together. The members are plain pointers, which lets the whole table be
// constexpr and be checked by the static_asserts below.
struct Command {
    // Equals the row's own index. Lookups go by index and don't compare this field;
    // rowsFollowTheEnumeration does so at compile time.
    CameraCommand command;
    // The camera's word for it, as the log names it.
    const char* name;
    // Runs inside queueCommand, so whatever device state a builder reads is fixed in the text at
    // that moment; a later change does not alter a request already waiting.
    HeadBuilder build;
    // Null where the reply changes nothing and answers false.
    ReplyHandler handle;
};

// 4 is the only stream format that selects the MPEG-4 keywords; every other value falls to the
// JPEG ones.
bool isMpeg4Device(const TavDevice& device) { return device.camera.streamFormat == 4; }

// Read when a request is queued: the request goes on naming that profile even if the camera's
// current one changes while it waits.
unsigned profileNumber(const TavDevice& device) { return static_cast<unsigned>(device.camera.profile); }

// The keyword is a template argument rather than a parameter, so that each instance is a plain
// function matching HeadBuilder and can stand in a table row.
template <CgiKeyword key> std::string numberSetting(TavDevice&, int, const std::string& value)
{
    return buildSettingHead(key, leadingInteger(value));
}

// Unlike numberSetting, this hands the value on as text. Two requests of such a command can
// therefore differ in their heads, which sameSetting relies on for PTZ messages.
template <CgiKeyword key> std::string textSetting(TavDevice&, int, const std::string& value)
{
    return buildTextSettingHead(key, value);
}

template <CgiKeyword key> std::string query(TavDevice&, int, const std::string&) { return buildQueryHead(key); }

// For commands that send no request: the empty head makes queueCommand return before it touches
// the queue. The rows stay because the table needs one for every value of the enumeration.
std::string nothing(TavDevice&, int, const std::string&) { return std::string(); }

std::string systemInformation(TavDevice&, int, const std::string&) { return buildPageHead(kwIniHtm); }

// The value passed in is ignored: the format sent is the device's streamFormat, 1 for MPEG-4 and 0
// otherwise, so streamFormat has to be set before the command is queued. handleSystemInformation
// reads a reported format of 1 the same way round.
std::string setVideoFormat(TavDevice& device, int, const std::string&)
{
    return buildSettingHead(kwImageFormat, isMpeg4Device(device) ? 1 : 0);
}

// Both the keyword and the request depend on the stream format at queueing time. When format and
// quality change together, streamFormat must already hold the new format, or the quality goes to
// the other codec's setting.
std::string setQuality(TavDevice& device, int, const std::string& value)
{
    return buildSettingHead(isMpeg4Device(device) ? kwMpeg4Quality : kwQuality, qualityToCamera(leadingInteger(value)));
}

// MPEG-4 quality is asked for with the keyword that also sets it, while JPEG has a separate one
// for reading.
std::string getQuality(TavDevice& device, int, const std::string&)
{
    return buildQueryHead(isMpeg4Device(device) ? kwMpeg4Quality : kwGetLiveQuality);
}

std::string getResolution(TavDevice& device, int, const std::string&)
{
    return buildQueryHead(isMpeg4Device(device) ? kwMpeg4Resolution : kwGetLiveResolution);
}

// The host's one resolution code is translated by a different function for each format, so the
// same value can lead to different camera codes.
std::string setResolution(TavDevice& device, int, const std::string& value)
{
    int code = leadingInteger(value);
    if (isMpeg4Device(device))
        return buildSettingHead(kwMpeg4Resolution, mpeg4ResolutionCode(code));
    return buildSettingHead(kwResolution, jpegResolutionCode(code));
}

// Sends 1 whatever value is passed; readMotion queues it with an empty one.
std::string motionEnable(TavDevice&, int, const std::string&) { return buildSettingHead(kwMotionEnable, 1); }

// The argument is the input's index, and the mask comes from that input rather than from the
// value: it must be stored there before the command is queued. Without such an input the head
// stays empty and nothing is sent.
std::string setPrivacyMask(TavDevice& device, int argument, const std::string&)
{
    TavInput* input = device.getInput(argument);
    if (!input)
        return std::string();
    return buildTextSettingHead(kwMaskArea, privacyMaskText(input->privacyMask));
}

// Sends an index into the camera's rate ladder, not the rate itself. Which ladder applies depends
// on the maker, which handleSystemInformation fills in, so a rate queued before that reply is
// indexed with whatever maker is held then.
std::string setMpeg4FrameRate(TavDevice& device, int argument, const std::string&)
{
    TavInput* input = device.getInput(argument);
    if (!input)
        return std::string();
    return buildSettingHead(kwMpeg4FrameRate,
                            frameRateToIndex(input->getStreamFrameRate(), hasFinerLadder(device.camera.oem)));
}

// The state is taken from the input, not from the value, so the input's switch has to be set
// first.
std::string setAudioEnable(TavDevice& device, int argument, const std::string&)
{
    TavInput* input = device.getInput(argument);
    if (!input)
        return std::string();
    return buildSettingHead(kwAudioEnable, switchValue(input->isAudioEnabled()));
}

// An empty server name means there is nothing to set, and no request is queued.
std::string setNtpServer(TavDevice& device, int, const std::string&)
{
    if (device.settings.ntpServer.empty())
        return std::string();
    return buildNtpServerHead(device.camera.multiprofile, device.settings.ntpServer, device.settings.ntpFrequency);
}

std::string setAlarmOutputState(TavDevice& device, int, const std::string& value)
{
    return buildSettingHead(device.camera.multiprofile ? kwGioOutAlwaysOn : kwSetGioOut0Data,
                            switchValue(leadingInteger(value)));
}

std::string defaultRs485(TavDevice&, int, const std::string&) { return buildDefaultRs485Head(); }

std::string profileNumbers(TavDevice&, int, const std::string&) { return buildProfileNumbersHead(); }

std::string profileSupport(TavDevice& device, int, const std::string&)
{
    return buildProfileSupportHead(profileNumber(device));
}

std::string profileRateNames(TavDevice& device, int, const std::string&)
{
    return buildProfileRateNamesHead(profileNumber(device));
}

std::string profileResolutionNames(TavDevice& device, int, const std::string&)
{
    return buildProfileResolutionNamesHead(profileNumber(device));
}

std::string nowProfileSettings(TavDevice& device, int, const std::string&)
{
    return buildNowProfileSettingsHead(profileNumber(device));
}

// Format and resolution go to the camera as the text given, whereas rate and quality below are
// first read as integers.
std::string profileFormat(TavDevice& device, int, const std::string& value)
{
    return buildProfileFormatHead(profileNumber(device), value);
}

std::string profileResolution(TavDevice& device, int, const std::string& value)
{
    return buildProfileResolutionHead(profileNumber(device), value);
}

std::string profileRate(TavDevice& device, int, const std::string& value)
{
    return buildProfileRateHead(profileNumber(device), leadingInteger(value));
}

std::string profileQuality(TavDevice& device, int, const std::string& value)
{
    return buildProfileQualityHead(profileNumber(device), leadingInteger(value));
}

// The one profile setting here that takes a value but names no profile. readMotion queues it, for
// instance with "9" when the camera stated no threshold.
std::string profileMotionSensitivity(TavDevice&, int, const std::string& value)
{
    return buildProfileMotionSensitivityHead(leadingInteger(value));
}

std::string profileAudioInEnable(TavDevice& device, int argument, const std::string&)
{
    TavInput* input = device.getInput(argument);
    if (!input)
        return std::string();
    return buildProfileAudioInEnableHead(input->isAudioEnabled());
}

// One row per camera command, in the order of the enumeration.
constexpr Command commands[] = {
    {CameraCommand::SystemInformation, "SystemInformation", systemInformation, handleSystemInformation},
    {CameraCommand::SetCameraName, "SetCameraName", textSetting<kwCameraTitle>, handleCameraNameSet},
    {CameraCommand::GetCameraName, "GetCameraName", query<kwGetTitle>, handleReportChanged},
    {CameraCommand::SetVideoFormat, "SetVideoFormat", setVideoFormat, handleReportChanged},
    {CameraCommand::GetVideoFormat, "GetVideoFormat", query<kwGetFormat>, handleVideoFormat},
    {CameraCommand::SetBrightness, "SetBrightness", numberSetting<kwBrightness>, handleReportChanged},
    {CameraCommand::SetContrast, "SetContrast", numberSetting<kwContrast>, handleReportChanged},
    {CameraCommand::SetSaturation, "SetSaturation", numberSetting<kwSaturation>, handleReportChanged},
    {CameraCommand::SetSharpness, "SetSharpness", numberSetting<kwSharpness>, handleReportChanged},
    {CameraCommand::SetHue, "SetHue", numberSetting<kwHue>, handleReportChanged},
    {CameraCommand::SetQuality, "SetQuality", setQuality, handleReportChanged},
    {CameraCommand::GetQuality, "GetQuality", getQuality, handleQuality},
    {CameraCommand::GetResolution, "GetResolution", getResolution, handleResolution},
    {CameraCommand::SetResolution, "SetResolution", setResolution, nullptr},
    {CameraCommand::MotionMask, "MotionMask", textSetting<kwMotionBlock>, handleReportChanged},
    {CameraCommand::MotionSensitivity, "MotionSensitivity", numberSetting<kwMotionLevel>, handleReportChanged},
    {CameraCommand::MotionEnable, "MotionEnable", motionEnable, nullptr},
    {CameraCommand::SetPrivacyVideoMaskArea, "SetPrivacyVideoMaskArea", setPrivacyMask, handleReportChanged},
    {CameraCommand::GetPrivacyVideoMaskArea, "GetPrivacyVideoMaskArea", nothing, handleReportChanged},
    {CameraCommand::SetMPEG4Framerate, "SetMPEG4Framerate", setMpeg4FrameRate, handleReportChanged},
    {CameraCommand::GetFramerate, "GetFramerate", nothing, nullptr},
    {CameraCommand::SetAudioName, "SetAudioName", nothing, nullptr},
    {CameraCommand::SetAudioEnable, "SetAudioEnable", setAudioEnable, handleReportChanged},
    {CameraCommand::SetNTPServer, "SetNTPServer", setNtpServer, nullptr},
    {CameraCommand::SetAlarmOutputState, "SetAlarmOutputState", setAlarmOutputState, nullptr},
    {CameraCommand::SetDefaultRS485Configuration, "SetDefaultRS485Configuration", defaultRs485, nullptr},
    {CameraCommand::SendRS485PTZCommand, "SendRS485PTZCommand", textSetting<kwRs485Output>, nullptr},
    {CameraCommand::GetMultiprofileNumbers, "GetMultiprofileNumbers", profileNumbers, handleProfileNumbers},
    {CameraCommand::GetMultiprofileSupport, "GetMultiprofileSupport", profileSupport, handleProfileSupport},
    {CameraCommand::GetMultiprofileRateStepNames, "GetMultiprofileRateStepNames", profileRateNames,
     handleProfileRateNames},
    {CameraCommand::GetMultiprofileResolutionNames, "GetMultiprofileResolutionNames", profileResolutionNames,
     handleProfileResolutionNames},
    {CameraCommand::GetNowProfileSettings, "GetNowProfileSettings", nowProfileSettings, handleNowProfileSettings},
    {CameraCommand::SetMultiprofileFormat, "SetMultiprofileFormat", profileFormat, handleProfileSetting},
    {CameraCommand::SetMultiprofileResolution, "SetMultiprofileResolution", profileResolution, handleProfileSetting},
    {CameraCommand::SetMultiprofileRate, "SetMultiprofileRate", profileRate, handleProfileSetting},
    {CameraCommand::SetMultiprofileQuality, "SetMultiprofileQuality", profileQuality, handleProfileSetting},
    {CameraCommand::SetMultiprofileMotionSensitivity, "SetMultiprofileMotionSensitivity", profileMotionSensitivity,
     handleReportChanged},
    {CameraCommand::SetMultiprofileAudioInEnable, "SetMultiprofileAudioInEnable", profileAudioInEnable, nullptr},
};

// Evaluated by the compiler: swapping two rows, say SetHue and SetQuality, makes row 9 hold the
// wrong command and stops the build.
constexpr bool rowsFollowTheEnumeration()
{
    for (size_t row = 0; row < sizeof commands / sizeof commands[0]; ++row) {
        if (commands[row].command != static_cast<CameraCommand>(row))
            return false;
    }
    return true;
}

// The count and the order are both needed: a row missing at the end would pass the order check,
// and two swapped rows would pass the count.
static_assert(sizeof commands / sizeof commands[0] == cameraCommandCount, "one row for every camera command");
static_assert(rowsFollowTheEnumeration(), "the rows follow the enumeration, so that a command is its row's index");

// Null for a value outside the enumeration. A negative one becomes a huge size_t in the cast, so
// the single upper bound covers it too.
const Command* commandRow(CameraCommand command)
{
    const size_t row = static_cast<size_t>(command);
    return row < cameraCommandCount ? &commands[row] : nullptr;
}

} // namespace

// Gives an empty string rather than null for an unknown command, so the result can go straight
// into a log format.
const char* cameraCommandName(CameraCommand command)
{
    const Command* row = commandRow(command);
    return row ? row->name : "";
}

// Null has two meanings the caller can't tell apart: an unknown command, or a row that has no
// handler.
ReplyHandler replyHandlerFor(CameraCommand command)
{
    const Command* row = commandRow(command);
    return row ? row->handle : nullptr;
}

namespace {

// Whether a waiting request sets what a new one sets, so that the new one
// makes it pointless: the same command for the same argument (the newest
// value wins), and for a PTZ message the same preset stored or cleared.
// Head motions are never merged here; queuePtzMessage replaces them.
bool sameSetting(const QueuedRequest& waiting, CameraCommand command, int argument, const std::string& head)
{
    // The argument keeps inputs apart: a privacy mask for input 0 does not replace one waiting for
    // input 1.
    if (waiting.command != command || waiting.argument != argument)
        return false;
    // PTZ messages share one command, so the head must match as well: storing one preset must not
    // drop the storing of another. Arguments other than PtzPreset never match.
    if (command == CameraCommand::SendRS485PTZCommand)
        return argument == TavDevice::PtzPreset && waiting.head == head;
    // The heads are left out of the comparison on purpose: brightness 40 waiting and brightness 60
    // arriving differ in text but are the same setting, and 60 replaces 40.
    return true;
}

bool isHeadMotion(const QueuedRequest& request)
{
    return request.command == CameraCommand::SendRS485PTZCommand && request.argument == TavDevice::PtzMotion;
}

} // namespace

// Looks up the row, builds the head, makes room in the queue by replacing or cutting, then appends
// the finished request. A command that is unknown or yields an empty head leaves the queue, the
// cut count and the connection pacing untouched.
void TavDevice::queueCommand(CameraCommand command, int argument, const std::string& value)
{
    const Command* row = commandRow(command);
    if (!row)
        return;
    std::string head = row->build(*this, argument, value);
    if (head.empty())
        return;
    std::deque<QueuedRequest>& queue = control.sendQueue;
    // The end of a jam is noticed only here, when the next request finds the queue empty, so the
    // message may come well after the queue ran dry. Resetting the count lets the next jam be
    // logged again.
    if (queue.empty() && queueCutCount > 0) {
        logMessage(LogState, "%s camera request queue emptied; %zu requests had been cut", settings.ipAddress.c_str(),
                   queueCutCount);
        queueCutCount = 0;
    }
    // The front request is on the wire while a connection is open.
    const auto waiting = queue.begin() + (control.fd != -1 && !queue.empty() ? 1 : 0);
    // A request of a setting already waiting takes the waiting one's place
    // at the back: the camera ends where the host's last word put it, in the
    // order the host gave its last words, and the queue holds each setting
    // once however often the host repeats it while the camera is away.
    auto replaced = std::find_if(waiting, queue.end(), [&](const QueuedRequest& request) {
        return sameSetting(request, command, argument, head);
    });
    if (replaced != queue.end()) {
        // One out and one in: a replacement does not lengthen the queue, so it skips the size
        // check and goes through even when the queue is full. Erasing from a deque invalidates its
        // iterators, so neither waiting nor replaced may be used after this.
        queue.erase(replaced);
    } else if (queue.size() >= MaxQueuedRequests) {
        // Only head motions are cut: a new one, or for anything else the
        // oldest motion waiting.
        auto motion = command == CameraCommand::SendRS485PTZCommand && argument == PtzMotion
                          ? queue.end()
                          : std::find_if(waiting, queue.end(), isHeadMotion);
        // Counts every cut but logs just the first, so a camera that stays away does not fill the
        // log; the total appears once the queue has emptied.
        if (queueCutCount++ == 0)
            logMessage(LogFailure, "%s %zu camera requests waiting, head motions cut until the queue has emptied",
                       settings.ipAddress.c_str(), queue.size());
        // The end iterator stands for two cases: the new request is itself a head motion, or no
        // motion is waiting to give up its place. Either way the new request is not queued.
        if (motion == queue.end())
            return;
        // Frees one place for the request appended below, so the queue does not grow past its
        // present length.
        queue.erase(motion);
    }
    QueuedRequest request;
    request.argument = argument;
    request.queuedAt = nowSeconds();
    // Must come before the head is moved into the request on the next line, which would leave
    // nothing to build from.
    request.text = buildQueuedRequest(head, settings.ipAddress, settings.authToken, &cameraAuth);
    // Kept beside the full text because sameSetting compares heads when a later preset message
    // arrives.
    request.head = std::move(head);
    request.command = command;
    queue.push_back(std::move(request));
    // Open the control connection in the next pass instead of waiting
    // for the reconnect interval.
    control.pacing.retryNow();
}
