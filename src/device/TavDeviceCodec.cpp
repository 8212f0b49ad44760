// The host's "Codec" element: the stream's format, size, rate and quality,
// its motion mask and sensitivity, and the audio channel.
#include "device/TavDevice.h"

#include <tinyxml.h>

#include "camera/FormatTables.h"
#include "core/HostAttributes.h"
#include "core/PluginInstance.h"
#include "device/ElementXml.h"
#include "media/TavInput.h"

namespace {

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
const ResolutionEntry mpeg4Resolutions480[] = {{320, 240, "320x240"}, {352, 240, "352x240"}, {640, 240, "640x240"},
                                               {720, 224, "720x240"}, {640, 480, "640x480"}, {720, 480, "720x480"}};
const ResolutionEntry mpeg4Resolutions576[] = {{320, 240, "320x240"}, {352, 288, "352x288"}, {640, 240, "640x240"},
                                               {720, 288, "720x288"}, {640, 480, "640x480"}, {720, 576, "720x576"}};

template <size_t N>
void addResolutions(TiXmlElement* codec, const ResolutionEntry (&entries)[N])
{
    for (const ResolutionEntry& entry : entries) {
        TiXmlElement* resolution = addChild(codec, "Resolution");
        resolution->SetAttribute("Width", entry.width);
        resolution->SetAttribute("Height", entry.height);
        resolution->SetAttribute("Name", entry.name);
    }
}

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

void TavDevice::describeCodec(TiXmlElement* device) const
{
    bool running = false;
    for (int i = 0; i < inputCount; ++i) {
        const TavInput* stream = getInput(i);
        running = running || (stream && stream->fd != -1);
    }
    TavInput* first = getInput(0);
    TiXmlElement* codec = addChild(device, "Codec");
    codec->SetAttribute("MaxStandard", supportMultiprofile ? 5 : (supportMpeg4 ? 4 : 0));
    codec->SetAttribute("MinStandard", 0);
    TiXmlElement* framerate = addChild(codec, "Framerate");
    if (multiprofile && !rateSteps.empty())
        framerate->SetAttribute("Steps", rateSteps);
    else if (streamFormat == codecMpeg4)
        framerate->SetAttribute("Steps", mpeg4RateSteps(oem == "Corvane", videoMode));
    else
        framerate->SetAttribute("Steps", jpegRateSteps(first && first->isAudioEnabled(), videoMode));

    if (multiprofile && !resolutions.empty()) {
        for (const Resolution* entry : resolutions) {
            if (!entry)
                continue;
            TiXmlElement* resolution = addChild(codec, "Resolution");
            resolution->SetAttribute("Width", entry->width);
            resolution->SetAttribute("Height", entry->height);
            resolution->SetAttribute("Name", entry->name);
        }
    } else if (videoMode == 2) {
        addResolutions(codec, vgaResolutions);
    } else if (streamFormat != codecMpeg4) {
        if (videoMode == 0)
            addResolutions(codec, jpegResolutions480);
        else
            addResolutions(codec, jpegResolutions576);
    } else if (videoMode == 0) {
        addResolutions(codec, mpeg4Resolutions480);
    } else {
        addResolutions(codec, mpeg4Resolutions576);
    }

    TiXmlElement* encoder = addChild(codec, "Encoder");
    encoder->SetAttribute("Number", 0);
    encoder->SetAttribute("Running", running ? 1 : 0);
    const uint32_t pluginId = pluginInstance().getId();
    for (int i = 0; i < inputCount; ++i) {
        TavInput* stream = getInput(i);
        if (!stream)
            continue;
        TiXmlElement* channel = addChild(encoder, "Channel");
        channel->SetAttribute("Number", i);
        channel->SetAttribute("Enabled", stream->isEnabled() ? 1 : 0);
        channel->SetAttribute("Standard", stream->codec);
        channel->SetAttribute("Width", stream->getWidth());
        channel->SetAttribute("Height", stream->getHeight());
        channel->SetAttribute("Framerate", stream->getFrameRate());
        channel->SetAttribute("Quality", stream->getQuality());
        setUnsigned(channel, "ID",
                    (pluginId & 0x0FFF0000u) | ((static_cast<uint32_t>(number) & 0xFFu) << 8) |
                        (static_cast<uint32_t>(i) & 0xFFu));
        channel->SetAttribute("Mask", stream->maskText());
        channel->SetAttribute("MaskWidth", stream->maskWidth());
        channel->SetAttribute("MaskHeight", stream->maskHeight());
        channel->SetAttribute("MaskPitch", stream->maskPitch());
        channel->SetAttribute("Sensitivity", stream->motionSensitivity());
        if (i == 0) {
            TiXmlElement* audioChannel = addChild(encoder, "AudioChannel");
            audioChannel->SetAttribute("Number", stream->index);
            audioChannel->SetAttribute("Enabled", stream->isAudioEnabled() ? 1 : 0);
            audioChannel->SetAttribute("Standard", stream->audioFormat);
            audioChannel->SetAttribute("SampleRate", stream->sampleRate);
            audioChannel->SetAttribute("BufSizeSamples",
                                       multiprofile ? stream->bufSizeSamples : (stream->codec == 0 ? 4096 : 2880));
            setUnsigned(audioChannel, "ID", stream->audioChannelId);
        }
    }
}
