// The camera's system information page: what it can do, what it is, and the
// settings its streams run with. Everything the plug-in later offers the host
// rests on this reply.
#include <string>

#include "camera/FormatTables.h"
#include "camera/QueuedRequest.h"
#include "camera/ReplyParser.h"
#include "camera/ReplyReader.h"
#include "core/HexDigit.h"
#include "core/TextReaders.h"
#include "core/Utf8Text.h"
#include "device/CameraSettings.h"
#include "device/ReplyHandlers.h"
#include "device/TavDevice.h"
#include "media/TavInput.h"

namespace {

// Values of the reply that the per-input steps apply; 0 when not read.
struct SystemValues {
    CameraSettingValues settings;
    int jpegQuality = 0, jpegResolution = 0;
    int mpeg4Quality = 0, mpeg4Resolution = 0, mpeg4Rate = 0;
    int videoSystem = 0;
    int format = 0;
};

// A yes-or-no capability with its key in newer and older replies. The same table serves to clear
// the flags and to read them.
struct CapabilityKey {
    const char* newer;
    const char* older;
    bool TavDevice::CameraInfo::*flag;
};

// The camera's capabilities beyond its settings (those are in the settings
// table).
const CapabilityKey capabilityKeys[] = {
    {"supportmpeg4", "SupportMPEG4", &TavDevice::CameraInfo::supportMpeg4},
    {"supportaudio", "SupportAudio", &TavDevice::CameraInfo::supportAudio},
};

// Older cameras state the block grid's sensitivity on a 1..4 scale.
int blockSensitivity(int level)
{
    static const int table[4] = {3, 5, 7, 10};
    // Levels 1, 2, 3 and 4 become 3, 5, 7 and 10; a level outside the scale becomes 1.
    return level >= 1 && level <= 4 ? table[level - 1] : 1;
}

// Decimal integers separated by one arbitrary character each ("1,0,10,...").
void readOlderMask(const std::string& text, PrivacyMask& mask)
{
    // The order in which the older text lists its numbers. extra2 comes last here, while the newer
    // layout has it before the edges.
    int* fields[7] = {&mask.enabled, &mask.extra1, &mask.left, &mask.top, &mask.right, &mask.bottom, &mask.extra2};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (int* field : fields) {
        // Blanks before a number are read over, as every integer of a reply.
        const char* digitsEnd = readDecimal(at, end, atoiNumber, *field);
        // A short or broken text ends the reading, and the fields not reached keep what the caller
        // put in them.
        if (!digitsEnd)
            return;
        // In "1,0,10" the first number ends at the comma, and the next read starts one character
        // after it. At the end of the text the pointer stays there, so the next read finds no
        // digit.
        at = digitsEnd < end ? digitsEnd + 1 : end;
    }
}

// The layout of the "maskarea" setting read back: three one-digit fields,
// then four three-digit edges.
void readNewerMask(const std::string& text, PrivacyMask& mask)
{
    // Only the part before the first ";" is read; without one, find answers npos and substr takes
    // the whole text.
    std::string area = text.substr(0, text.find(';'));
    // Three single digits and four edges of three digits make 15. A shorter text leaves the mask
    // as it was, so no index below can pass the end.
    if (area.size() < 15)
        return;
    auto edge = [&](size_t at) {
        // The three digits are hexadecimal, highest first: "0A0" gives 0 * 256 + 10 * 16 + 0 =
        // 160.
        return hexDigitOrZero(area[at]) << 8 | hexDigitOrZero(area[at + 1]) << 4 | hexDigitOrZero(area[at + 2]);
    };
    mask.enabled = hexDigitOrZero(area[0]);
    mask.extra1 = hexDigitOrZero(area[1]);
    mask.extra2 = hexDigitOrZero(area[2]);
    mask.left = edge(3);
    mask.top = edge(6);
    mask.right = edge(9);
    mask.bottom = edge(12);
}

void readMotion(TavDevice& device, TavInput& input, const ReplyReader& reader)
{
    int kind = 0;
    // Without this key nothing about motion changes and no motion command is queued.
    if (!reader.integer("supportmotion", "SupportMotion", kind))
        return;
    // Kinds other than 1 and 2 are stored as 0, and the branch for older cameras then reads no
    // further motion settings.
    input.motionType = kind == 1 || kind == 2 ? kind : 0;
    if (!device.camera.multiprofile) {
        int level = 0;
        if (input.motionType == 1) {
            if (reader.integer("MotionSensitivity", level))
                input.setMotionSensitivity(level);
        } else if (input.motionType == 2) {
            // Grid sizes outside the camera range are ignored; the mask is
            // sized from them.
            int blocks = 0;
            if (reader.integer("MotionXBlock", blocks))
                input.multipleBlocks.setXBlocks(blocks);
            if (reader.integer("MotionYBlock", blocks))
                input.multipleBlocks.setYBlocks(blocks);
            std::string text;
            if (reader.word("MotionBlock", text)) {
                removeQuotes(text);
                input.setMaskFromCamera(text);
            }
            // Grid motion states its level on the 1..4 scale and is converted; the plain kind
            // above passes its level on directly.
            if (reader.integer("MotionSensitivity", level))
                input.setMotionSensitivity(blockSensitivity(level));
        }
    } else {
        int threshold = -1;
        bool haveThreshold = reader.integer("motioncvalue", threshold);
        if (haveThreshold)
            input.setMotionSensitivity(sensitivityFromThreshold(threshold));
        // The result of the read is not needed: percentage starts at a value other than 1, so a
        // missing key leads to the same command as a wrong setting.
        int percentage = -1;
        reader.integer("motionpercentage", percentage);
        if (percentage != 1) {
            // The camera must judge motion by threshold, not by percentage.
            int sensitivity = !haveThreshold || threshold < 0 ? 9 : input.motionSensitivity();
            // The value sent is 9 when the camera gave no threshold or a negative one, and
            // otherwise the sensitivity just stored from that threshold.
            device.queueCommand(CameraCommand::SetMultiprofileMotionSensitivity, 0, std::to_string(sensitivity));
        }
        std::string text;
        if (reader.word("motionblock", text))
            input.setMaskFromCamera(text);
    }
    // Queued for both generations once supportmotion was read, also when the motion type came out
    // as 0.
    device.queueCommand(CameraCommand::MotionEnable, 0, "");
}

void readPrivacyMask(TavDevice& device, TavInput& input, const ReplyReader& reader)
{
    bool supported = false;
    // When the key is missing, supportMaskArea keeps the false that handleSystemInformation gave
    // it before reading.
    if (!reader.flag("supportmaskarea", "SupportMaskArea", supported))
        return;
    device.camera.supportMaskArea = supported;
    int areas = 0;
    if (!supported || !reader.integer("maxmaskarea", "MaxMaskArea", areas))
        return;
    input.maxMaskArea = areas;
    std::string text;
    if (!device.camera.multiprofile) {
        // Older cameras are asked for the first mask only, and only when they state room for at
        // least one.
        if (areas < 1 || !reader.word("MaskArea00", text))
            return;
        removeQuotes(text);
        // readOlderMask may stop early, so the mask is reset first and no field of a previous mask
        // remains. readNewerMask needs no reset, as it writes either every field or none.
        input.privacyMask = PrivacyMask();
        readOlderMask(text, input.privacyMask);
    } else if (reader.word("maskarea", text)) {
        readNewerMask(text, input.privacyMask);
    }
}

void applyToInput(TavDevice& device, TavInput& input, const SystemValues& values, const ReplyReader& reader)
{
    setUpInputSettings(input, values.settings);

    if (device.camera.streamFormat != input.codec)
        changeFormat(input, device.camera.streamFormat);

    const int makerRates = hasFinerLadder(device.camera.oem) ? 1 : 0;
    StreamSettings jpeg;
    jpeg.standard = device.camera.videoMode;
    jpeg.mpeg4 = 0;
    jpeg.resolution = values.jpegResolution;
    jpeg.quality = values.jpegQuality;
    // The camera does not state its JPEG rate: the one asked for stays.
    jpeg.rate = input.jpegSettings.rate;
    jpeg.makerRates = makerRates;
    input.storeSettings(jpeg);
    if (device.camera.supportMpeg4) {
        StreamSettings mpeg4;
        mpeg4.standard = device.camera.videoMode;
        mpeg4.mpeg4 = 1;
        mpeg4.resolution = values.mpeg4Resolution;
        mpeg4.quality = values.mpeg4Quality;
        mpeg4.rate = values.mpeg4Rate;
        mpeg4.makerRates = makerRates;
        input.storeSettings(mpeg4);
    }

    if (device.camera.supportAudio) {
        if (!device.camera.multiprofile) {
            int number = 0;
            // The key is spelled so by the camera.
            if (reader.integer("AudoiBufferSize", number))
                input.bufSizeSamples = 4096;
            if (reader.integer("AudioEnable", number))
                input.setAudioEnabled(number != 0);
        } else {
            input.setAudioEnabled(true);
        }
    }

    readMotion(device, input, reader);
    readPrivacyMask(device, input, reader);
}

// Camera text that reaches host documents.
// What the camera says it is goes into every report: it stays short.
void cleanForHost(std::string& text)
{
    hostTextForm(text);
    // The cut comes last, so that the limit holds for the final form of the text, whatever the
    // step before does to its length.
    cutAtCharacter(text, TavDevice::MaxCameraText);
}

} // namespace

bool handleSystemInformation(TavDevice& device, const QueuedRequest& reply)
{
    device.camera.name.clear();
    device.camera.serial.clear();
    device.camera.firmware.clear();
    for (const CapabilityKey& key : capabilityKeys)
        device.camera.*key.flag = false;
    clearSettingSupport(device.camera);
    device.camera.supportMultiprofile = false;
    device.camera.supportMaskArea = false;
    device.camera.videoMode = 0;

    ReplyReader reader(reply.replyValues, device.camera.multiprofile);
    int generation = 0;
    if (reader.integer("supportmultiprofile", generation)) {
        device.camera.multiprofile = device.camera.supportMultiprofile = generation != 0;
    }
    reader.setGeneration(device.camera.multiprofile);

    std::string maker;
    bool haveMaker = reader.word("OEMMaker", maker);
    reader.word("OEMModel", device.camera.name);
    reader.word("softwareversion", "SoftwareVersion", device.camera.firmware);
    reader.word("macaddress", "NetMAC", device.camera.serial);
    for (const CapabilityKey& key : capabilityKeys)
        reader.flag(key.newer, key.older, device.camera.*key.flag);
    reader.integer("VideoValid", device.inputCount);
    reader.flag("supportrs485", "SupportRS485", device.camera.supportRs485);

    SystemValues values;
    readCameraSettings(device.camera, reader, values.settings);
    reader.integer("livequality", "LiveQuality", values.jpegQuality);
    reader.integer("liveresolution", "LiveResolution", values.jpegResolution);
    if (device.camera.supportMpeg4) {
        reader.integer("MPEG4Quality", values.mpeg4Quality);
        reader.integer("MPEG4Resolution", values.mpeg4Resolution);
        reader.integer("MPEG4FrameRate", values.mpeg4Rate);
    }
    reader.integer("videomode", "VideoMode", values.videoSystem);
    reader.integer("format", "Format", values.format);

    device.camera.videoMode = values.videoSystem == 1 || values.videoSystem == 2 ? values.videoSystem : 0;
    device.camera.streamFormat = values.format == 1 ? codecMpeg4 : codecJpeg;

    removeQuotes(maker);
    removeQuotes(device.camera.name);
    firmwareForm(device.camera.firmware);
    addressForm(device.camera.serial);
    cleanForHost(device.camera.name);
    cleanForHost(device.camera.firmware);
    cleanForHost(device.camera.serial);

    // Only the first word of the maker is read, so a two-word maker name is
    // recognised by its first word.
    if (maker.find(finerLadderMaker) != std::string::npos) {
        device.camera.oem = finerLadderMaker;
    } else if (haveMaker && !maker.empty()) {
        device.camera.oem.clear();
    }

    device.setTriggerCount(device.triggerCount);
    device.setOutputCount(device.outputCount);
    device.setInputCount(device.inputCount);
    for (int index = 0; index < device.inputCount; ++index) {
        if (TavInput* input = device.getInput(index))
            applyToInput(device, *input, values, reader);
    }

    if (device.camera.supportRs485 && isQuirkModel(device.camera.name))
        device.camera.ptzAlwaysOfferedOrder = nextRequestOrder();

    reader.word("sntpip", "SNTPFQDN", device.cameraNtpServer);
    device.updateNtpServer();

    if (device.camera.multiprofile)
        device.queueCommand(CameraCommand::GetMultiprofileNumbers, 0, "");
    device.camera.infoReceived = true;
    device.camera.identified = true;
    // What the host set before the camera said what it is goes to it now
    // (with profiles, the stream settings once the profile is known).
    device.applyHeldSettings();
    return true;
}
