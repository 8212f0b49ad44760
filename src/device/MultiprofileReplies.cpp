// Replies of the multi-profile command set: the walk over the camera's
// profiles until one is usable, and the settings of the profile in use.
#include <cstdint>
#include <string>

#include "camera/FormatTables.h"
#include "camera/ReplyParser.h"
#include "camera/ReplyReader.h"
#include "core/TextReaders.h"
#include "device/ReplyHandlers.h"
#include "device/TavDevice.h"
#include "host/HostRecords.h"
#include "media/TavInput.h"

namespace {

// The walk asks for profiles one by one; a camera that claims more cannot
// make it run on and on.
constexpr int maxProfiles = 32;

unsigned currentProfile(const TavDevice& device) { return static_cast<unsigned>(device.camera.profile); }

// Keys of the profile in use, as the camera repeats them after "OK ".
std::string profileKey(const TavDevice& device, const char* name, bool withGet = false)
{
    return replyKey(name, true, withGet, true, currentProfile(device));
}

std::string okKey(const char* name) { return replyKey(name, true, false, false, 0); }

// A size as "WIDTHxHEIGHT" (any one character between the numbers); a word
// that does not start with both numbers is no size.
bool readSizeWord(const std::string& text, int& width, int& height)
{
    int w = 0, h = 0;
    if (readSize(text.data(), text.data() + text.size(), bareDigits, w, h) != 2)
        return false;
    width = w;
    height = h;
    return true;
}

} // namespace

bool handleProfileNumbers(TavDevice& device, const QueuedRequest& reply)
{
    int count = 0;
    if (!readInteger(findReplyValue(reply.replyValues, "getnumprofile"), count))
        return false;
    device.camera.profileCount = count > maxProfiles ? maxProfiles : count;
    device.camera.profile = 1;
    device.queueCommand(CameraCommand::GetMultiprofileSupport, 1, "");
    return false;
}

bool handleProfileSupport(TavDevice& device, const QueuedRequest& reply)
{
    int supported = 0;
    std::string key = okKey("supportprofile") + std::to_string(currentProfile(device));
    readInteger(findReplyValue(reply.replyValues, key), supported);
    if (supported != 0) {
        if (supported == 1 && device.camera.profile < device.camera.profileCount)
            device.queueCommand(CameraCommand::GetNowProfileSettings, 0, "");
    } else if (device.camera.profile >= device.camera.profileCount) {
        device.camera.profile = 0;
    } else {
        ++device.camera.profile;
        device.queueCommand(CameraCommand::GetMultiprofileSupport, device.camera.profile, "");
    }
    return false;
}

bool handleProfileRateNames(TavDevice& device, const QueuedRequest& reply)
{
    std::string steps;
    if (!readWord(findReplyValue(reply.replyValues, profileKey(device, "ratename")), steps))
        return false;
    device.setRateSteps(steps.c_str());
    return true;
}

bool handleProfileResolutionNames(TavDevice& device, const QueuedRequest& reply)
{
    std::string names;
    if (!readWord(findReplyValue(reply.replyValues, profileKey(device, "resolutionname")), names))
        return false;
    // The names go into the report as the camera sends them.
    hostTextForm(names);
    device.setResolutions(names.c_str());
    return true;
}

bool handleProfileSetting(TavDevice& device, const QueuedRequest& reply)
{
    // A refused setting is logged by the reply frame; only an accepted one
    // is read back.
    if (!reply.replyErrors.empty())
        return false;
    device.queueCommand(CameraCommand::GetNowProfileSettings, 0, "");
    return true;
}

bool handleNowProfileSettings(TavDevice& device, const QueuedRequest& reply)
{
    ReplyReader reader(reply.replyValues, true);
    std::string text;
    if (reader.word(profileKey(device, "ratename"), text))
        device.setRateSteps(text.c_str());
    if (reader.word(profileKey(device, "resolutionname"), text)) {
        hostTextForm(text);
        device.setResolutions(text.c_str());
    }

    TavInput* input = device.getInput(reply.argument);
    if (!input)
        return false;
    const unsigned pulledBefore = input->profileId;
    input->profileId = currentProfile(device);
    bool restarted = false;

    if (reader.word(profileKey(device, "format", true), text)) {
        int codec = codecCode(text);
        if (codec != input->codec) {
            changeFormat(*input, codec);
            restarted = true;
        }
    }
    // Another profile is another stream request.
    if (input->profileId != pulledBefore && !restarted)
        input->restartStream();

    int qualityMode = 0;
    bool haveMode = reader.integer(profileKey(device, "qmode"), qualityMode);
    if (haveMode && qualityMode == 0) {
        // Constant bit rate: the quality follows the bit-rate step.
        if (reader.word(profileKey(device, "bps", true), text))
            input->setQuality(bitRateIndex(text));
    } else {
        int code = 0;
        if (reader.integer(profileKey(device, "quality", true), code))
            input->setQuality(qualityFromCamera(code));
    }

    int width = 0;
    int height = 0;
    if (reader.integer(profileKey(device, "xsize", true), width) &&
        reader.integer(profileKey(device, "ysize", true), height)) {
        input->setResolution(width, height, device.camera.videoMode);
    }
    int rate = 0;
    if (reader.integer(profileKey(device, "rate"), rate))
        input->setFrameRate(rate);
    if (reader.word(profileKey(device, "resolution"), text) && readSizeWord(text, width, height))
        input->setResolution(width, height, device.camera.videoMode);

    if (reader.word(okKey("motionblock"), text))
        input->setMaskFromCamera(text);
    int threshold = -1;
    bool haveThreshold = reader.integer(okKey("motioncvalue"), threshold);
    if (haveThreshold)
        input->setMotionSensitivity(sensitivityFromThreshold(threshold));
    int percentage = -1;
    reader.integer(okKey("motionpercentage"), percentage);
    if (percentage != 1) {
        int sensitivity = !haveThreshold || threshold < 0 ? 9 : input->motionSensitivity();
        device.queueCommand(CameraCommand::SetMultiprofileMotionSensitivity, 0, std::to_string(sensitivity));
    }

    int audio = 0;
    if (reader.integer(okKey("audioinenable"), audio))
        input->setAudioEnabled(audio != 0);
    if (reader.word(okKey("audiotype"), text)) {
        const bool adpcm = text == "G.726";
        // A profile stream carries G.726 or, for any other type, mu-law.
        input->audioFormat = adpcm ? TAV_AUDIO_G726 : TAV_AUDIO_MULAW;
        input->bufSizeSamples = adpcm ? 1024 : 4096;
    }

    input->largestWidth = 0;
    input->largestHeight = 0;
    for (const Resolution* resolution : device.camera.resolutions) {
        if (!resolution)
            continue;
        int64_t area = int64_t(resolution->width) * resolution->height;
        if (area > int64_t(input->largestWidth) * input->largestHeight) {
            input->largestWidth = resolution->width;
            input->largestHeight = resolution->height;
        }
    }
    // The profile to set is known now: what the host set of its stream
    // before goes to it.
    if (pulledBefore == 0 && input->profileId != 0)
        device.applyHeldSettings();
    return true;
}
