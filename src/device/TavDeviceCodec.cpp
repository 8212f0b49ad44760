// The host's "Codec" element: the stream's format, size, rate and quality,
// its motion mask and sensitivity, and the audio channel.
#include "device/TavDevice.h"

#include <tinyxml.h>

#include <cstdlib>

#include "camera/FormatTables.h"
#include "core/HostAttributes.h"
#include "core/HostSend.h"
#include "core/PluginInstance.h"
#include "core/TextReaders.h"
#include "device/ElementXml.h"
#include "device/ReplyHandlers.h"
#include "media/TavInput.h"

namespace {

// Turns the host's channel attributes into input settings and camera commands, and reports the
// current state in the same attributes. Applying is driven by a table: each attribute found is
// read, handed to the conversion for the camera's mode, and the outcome decides whether the row's
// commands are queued. The conversions work on the same input and camera record, one row after
// another, so the order of the rows is also the order in which settings take effect. Reporting
// chooses its rate and resolution lists from the mode, the stream format and the video system.
struct ResolutionEntry {
    int width;
    int height;
    const char* name;
};

// Resolutions of single-profile cameras by video system: 480-line names and
// heights first, 576-line second. The MPEG-4 half-height picture of the
// 480-line system is 224 lines high.
const ResolutionEntry vgaResolutions[] = {{320, 240, "320x240"}, {640, 480, "640x480"}};
const ResolutionEntry jpegResolutions480[] = {{360, 240, "360x240"}, {720, 240, "720x240"}, {720, 480, "720x480"}};
const ResolutionEntry jpegResolutions576[] = {{360, 288, "360x288"}, {720, 288, "720x288"}, {720, 576, "720x576"}};
// Name and size can differ: 720x240 is reported with Height 224, so the height must be taken from
// the number and not from the text.
const ResolutionEntry mpeg4Resolutions480[] = {{320, 240, "320x240"}, {352, 240, "352x240"}, {640, 240, "640x240"},
                                               {720, 224, "720x240"}, {640, 480, "640x480"}, {720, 480, "720x480"}};
const ResolutionEntry mpeg4Resolutions576[] = {{320, 240, "320x240"}, {352, 288, "352x288"}, {640, 240, "640x240"},
                                               {720, 288, "720x288"}, {640, 480, "640x480"}, {720, 576, "720x576"}};

// Taking the array by reference lets N follow from its type, so a table can gain a row without a
// count to keep in step.
template <size_t N> void addResolutions(TiXmlElement* codec, const ResolutionEntry (&entries)[N])
{
    for (const ResolutionEntry& entry : entries) {
        TiXmlElement* resolution = addChild(codec, "Resolution");
        resolution->SetAttribute("Width", entry.width);
        resolution->SetAttribute("Height", entry.height);
        resolution->SetAttribute("Name", entry.name);
    }
}

// The host's value of one channel attribute, as a number or as text.
struct HostValue {
    int number = 0;
    std::string text;
};

// What a conversion may read and change. The element is included because one attribute can need
// another, as Width needs Height. It holds references and a borrowed pointer, so it must not
// outlive the applyChannel call that builds it.
struct ChannelChange {
    TavDevice& device;
    TavInput& input;
    const TiXmlElement* item;
};

// Refused skips both the commands and the changed flag; Kept and Send both raise that flag when
// the row is a reported one.
enum class ChannelOutcome {
    Refused, // not applied, nothing changes
    Kept,    // applied to the input alone
    Send,    // applied, and the camera is asked
};

// Keeps the host's value where the camera's mode keeps it and gives the
// value of the mode's first command.
using ChannelConversion = ChannelOutcome (*)(ChannelChange& change, const HostValue& value, std::string& argument);

// One attribute of the host's "Channel" with, for each kind of camera, the
// commands that set it (the value goes with the first) and the conversion.
struct ChannelSetting {
    // Places without a command hold None and are skipped. The command that takes the value must
    // stand first, because the ones after it are queued with an empty argument.
    struct Mode {
        CameraCommand commands[3];
        ChannelConversion convert;
    };
    const char* attribute;
    bool text;     // read as text, not as a number
    bool reported; // an applied value changes the report
    Mode single;
    Mode profile;
};

// Any number but 0 enables the input. No camera command is involved, which is why this row holds
// only None in both modes.
ChannelOutcome enable(ChannelChange& change, const HostValue& value, std::string&)
{
    change.input.setEnabled(value.number != 0);
    return ChannelOutcome::Kept;
}

// Only the codecs the host can name; any other code would build a request
// without a format.
bool formatChanges(const ChannelChange& change, int codec)
{
    // The input's present codec is refused as well, so a report sent back unchanged neither closes
    // the stream nor queues a format command.
    return codec != change.input.codec && codecName(codec)[0] != '\0';
}

ChannelOutcome formatOfStream(ChannelChange& change, const HostValue& value, std::string&)
{
    if (!formatChanges(change, value.number))
        return ChannelOutcome::Refused;
    // The camera record needs the new format as well as the input: describeCodec picks the rate
    // and resolution lists from the record but reports Standard from the input.
    change.device.camera.streamFormat = value.number;
    adoptFormat(change.input, value.number);
    change.input.close();
    return ChannelOutcome::Send;
}

// Unlike the single-profile form, this leaves the input and the camera record as they are. The
// codec's name goes out with the first command, and GetNowProfileSettings is queued right behind
// it.
ChannelOutcome formatOfProfile(ChannelChange& change, const HostValue& value, std::string& argument)
{
    if (!formatChanges(change, value.number))
        return ChannelOutcome::Refused;
    argument = codecName(value.number);
    return ChannelOutcome::Send;
}

// Width and Height come together or not at all.
ChannelOutcome sizeOfStream(ChannelChange& change, const HostValue& value, std::string& argument)
{
    // Height has no row of its own in the table, so a Height without a Width is never looked at.
    int height = 0;
    if (!readInt(change.item, "Height", height))
        return ChannelOutcome::Refused;
    // The camera is sent the number setResolution returns for this size and video mode, not the
    // size itself.
    argument = std::to_string(change.input.setResolution(value.number, height, change.device.camera.videoMode));
    return ChannelOutcome::Send;
}

ChannelOutcome sizeOfProfile(ChannelChange& change, const HostValue& value, std::string& argument)
{
    int height = 0;
    if (!readInt(change.item, "Height", height))
        return ChannelOutcome::Refused;
    // A width of 640 and a height of 480 give the argument 640x480; the input's own size is not
    // touched here.
    argument = std::to_string(value.number) + "x" + std::to_string(height);
    return ChannelOutcome::Send;
}

// A JPEG stream takes its rate from the stream request alone.
ChannelOutcome rateOfStream(ChannelChange& change, const HostValue& value, std::string&)
{
    // The argument stays empty even when a command is queued, so the number has to be on the input
    // first.
    change.input.setFrameRate(value.number);
    return change.input.codec == codecMpeg4 ? ChannelOutcome::Send : ChannelOutcome::Kept;
}

ChannelOutcome qualityOfStream(ChannelChange& change, const HostValue& value, std::string& argument)
{
    change.input.setQuality(value.number);
    argument = std::to_string(value.number);
    return ChannelOutcome::Send;
}

// Nearest of the steps "5,10,15" to fps, the faster of two as near; fps
// itself without a step.
int nearestStep(const std::string& steps, int fps)
{
    bool found = false;
    int best = fps;
    long long bestDistance = 0;
    const char* at = steps.data();
    const char* const end = steps.data() + steps.size();
    while (at < end) {
        int step = 0;
        const char* next = readDecimal(at, end, bareDigits, step);
        if (!next)
            break;
        const long long distance = std::llabs(static_cast<long long>(step) - fps);
        if (!found || distance < bestDistance || (distance == bestDistance && step > best)) {
            found = true;
            best = step;
            bestDistance = distance;
        }
        if (next == end || *next != ',')
            break;
        at = next + 1;
    }
    return best;
}

// A profile runs at one of the rates the camera offers for it.
ChannelOutcome rateOfProfile(ChannelChange& change, const HostValue& value, std::string& argument)
{
    argument = std::to_string(nearestStep(change.device.camera.rateSteps, value.number));
    return ChannelOutcome::Send;
}

// The camera keeps it; the host's number goes as it is.
ChannelOutcome asSent(ChannelChange&, const HostValue& value, std::string& argument)
{
    argument = std::to_string(value.number);
    return ChannelOutcome::Send;
}

ChannelOutcome motionMask(ChannelChange& change, const HostValue& value, std::string& argument)
{
    // The camera gets the text applyMask returns, which need not be the text the host sent.
    argument = change.input.applyMask(value.text);
    return ChannelOutcome::Send;
}

ChannelOutcome sensitivityOfStream(ChannelChange& change, const HostValue& value, std::string& argument)
{
    change.input.applySensitivity(value.number);
    // The input keeps the host's number while the command carries motionLevel of it. The profile
    // form below sends the host's number unconverted, so the two must not be merged.
    argument = std::to_string(motionLevel(value.number));
    return ChannelOutcome::Send;
}

ChannelOutcome sensitivityOfProfile(ChannelChange& change, const HostValue& value, std::string& argument)
{
    change.input.applySensitivity(value.number);
    argument = std::to_string(value.number);
    return ChannelOutcome::Send;
}

constexpr CameraCommand None = CameraCommand::None;

// In the order the camera is asked.
const ChannelSetting channelSettings[] = {
    {"Enabled", false, true, {{None, None, None}, enable}, {{None, None, None}, enable}},
    {"Standard",
     false,
     true,
     {{CameraCommand::SetVideoFormat, CameraCommand::GetQuality, CameraCommand::GetResolution}, formatOfStream},
     {{CameraCommand::SetMultiprofileFormat, CameraCommand::GetNowProfileSettings, None}, formatOfProfile}},
    {"Width",
     false,
     true,
     {{CameraCommand::SetResolution, None, None}, sizeOfStream},
     {{CameraCommand::SetMultiprofileResolution, None, None}, sizeOfProfile}},
    {"Framerate",
     false,
     true,
     {{CameraCommand::SetMPEG4Framerate, None, None}, rateOfStream},
     {{CameraCommand::SetMultiprofileRate, None, None}, rateOfProfile}},
    {"Quality",
     false,
     true,
     {{CameraCommand::SetQuality, None, None}, qualityOfStream},
     {{CameraCommand::SetMultiprofileQuality, None, None}, asSent}},
    {"Mask",
     true,
     false,
     {{CameraCommand::MotionMask, None, None}, motionMask},
     {{CameraCommand::MotionMask, None, None}, motionMask}},
    {"Sensitivity",
     false,
     false,
     {{CameraCommand::MotionSensitivity, None, None}, sensitivityOfStream},
     {{CameraCommand::SetMultiprofileMotionSensitivity, None, None}, sensitivityOfProfile}},
};

} // namespace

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
        // Which of the two commands the camera takes is known once it has
        // identified itself (HeldSettings).
        if (knowsCamera())
            queueAudioSwitch(*stream);
        else
            audioSwitchHeld = true;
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
    if (!knowsStream()) {
        // The camera's kind, or the profile to set, is not known yet: the
        // settings wait for it (HeldSettings). The rate goes into the first
        // stream request already, and whether the stream is pulled at all
        // is the input's own.
        bool changed = false;
        int value = 0;
        if (readInt(item, "Framerate", value))
            stream->setFrameRate(value);
        if (readInt(item, "Enabled", value)) {
            stream->setEnabled(value != 0);
            changed = true;
        }
        holdChannelSettings(item);
        return changed;
    }
    bool changed = false;
    ChannelChange change {*this, *stream, item};
    for (const ChannelSetting& setting : channelSettings) {
        HostValue value;
        if (setting.text ? !readText(item, setting.attribute, value.text)
                         : !readInt(item, setting.attribute, value.number))
            continue;
        const ChannelSetting::Mode& mode = camera.multiprofile ? setting.profile : setting.single;
        std::string argument;
        const ChannelOutcome outcome = mode.convert(change, value, argument);
        if (outcome == ChannelOutcome::Refused)
            continue;
        if (outcome == ChannelOutcome::Send) {
            for (size_t i = 0; i < sizeof mode.commands / sizeof mode.commands[0]; ++i)
                if (mode.commands[i] != CameraCommand::None)
                    queueCommand(mode.commands[i], stream->index, i == 0 ? argument : std::string());
        }
        changed = changed || setting.reported;
    }
    return changed;
}

int TavDevice::maxStandard() const { return camera.supportMultiprofile ? 5 : (camera.supportMpeg4 ? 4 : 0); }

void TavDevice::queueAudioSwitch(TavInput& stream)
{
    queueCommand(camera.multiprofile ? CameraCommand::SetMultiprofileAudioInEnable : CameraCommand::SetAudioEnable,
                 stream.index, std::string());
}

void TavDevice::describeChannel(TiXmlElement* channel, int position, TavInput& stream) const
{
    channel->SetAttribute("Number", position);
    channel->SetAttribute("Enabled", stream.isEnabled() ? 1 : 0);
    channel->SetAttribute("Standard", stream.codec);
    channel->SetAttribute("Width", stream.getWidth());
    channel->SetAttribute("Height", stream.getHeight());
    // The rate the camera runs at, the time base of its frames: a rate the
    // host asked is the camera's step for it.
    channel->SetAttribute("Framerate", stream.getStreamFrameRate());
    channel->SetAttribute("Quality", stream.getQuality());
    setUnsigned(channel, "ID", sourceWord(pluginInstance().getId(), number, position));
    channel->SetAttribute("Mask", stream.maskText());
    channel->SetAttribute("MaskWidth", stream.maskWidth());
    channel->SetAttribute("MaskHeight", stream.maskHeight());
    channel->SetAttribute("MaskPitch", stream.maskPitch());
    channel->SetAttribute("Sensitivity", stream.motionSensitivity());
}

void TavDevice::describeCodec(TiXmlElement* device) const
{
    bool running = false;
    for (int i = 0; i < inputCount; ++i) {
        const TavInput* stream = getInput(i);
        running = running || (stream && stream->fd != -1);
    }
    TavInput* first = getInput(0);
    TiXmlElement* codec = addChild(device, "Codec");
    codec->SetAttribute("MaxStandard", maxStandard());
    codec->SetAttribute("MinStandard", 0);
    TiXmlElement* framerate = addChild(codec, "Framerate");
    if (camera.multiprofile && !camera.rateSteps.empty())
        framerate->SetAttribute("Steps", camera.rateSteps);
    else if (camera.streamFormat == codecMpeg4)
        framerate->SetAttribute("Steps", mpeg4RateSteps(hasFinerLadder(camera.oem), camera.videoMode));
    else
        framerate->SetAttribute("Steps", jpegRateSteps(first && first->isAudioEnabled(), camera.videoMode));

    if (camera.multiprofile && !camera.resolutions.empty()) {
        for (const Resolution* entry : camera.resolutions) {
            if (!entry)
                continue;
            TiXmlElement* resolution = addChild(codec, "Resolution");
            resolution->SetAttribute("Width", entry->width);
            resolution->SetAttribute("Height", entry->height);
            resolution->SetAttribute("Name", entry->name);
        }
    } else if (camera.videoMode == 2) {
        addResolutions(codec, vgaResolutions);
    } else if (camera.streamFormat != codecMpeg4) {
        if (camera.videoMode == 0)
            addResolutions(codec, jpegResolutions480);
        else
            addResolutions(codec, jpegResolutions576);
    } else if (camera.videoMode == 0) {
        addResolutions(codec, mpeg4Resolutions480);
    } else {
        addResolutions(codec, mpeg4Resolutions576);
    }

    TiXmlElement* encoder = addChild(codec, "Encoder");
    encoder->SetAttribute("Number", 0);
    encoder->SetAttribute("Running", running ? 1 : 0);
    for (int i = 0; i < inputCount; ++i) {
        TavInput* stream = getInput(i);
        if (!stream)
            continue;
        describeChannel(addChild(encoder, "Channel"), i, *stream);
        if (i == 0) {
            TiXmlElement* audioChannel = addChild(encoder, "AudioChannel");
            audioChannel->SetAttribute("Number", stream->index);
            audioChannel->SetAttribute("Enabled", stream->isAudioEnabled() ? 1 : 0);
            audioChannel->SetAttribute("Standard", stream->audioFormat);
            audioChannel->SetAttribute("SampleRate", stream->sampleRate);
            audioChannel->SetAttribute("BufSizeSamples", camera.multiprofile ? stream->bufSizeSamples
                                                                             : (stream->codec == 0 ? 4096 : 2880));
            setUnsigned(audioChannel, "ID", stream->audioChannelId);
        }
    }
}
