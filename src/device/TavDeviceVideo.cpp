// The host's "Video" element: the input's name, picture settings, motion
// times, privacy mask and the elements kept for the host.
#include "device/TavDevice.h"

#include <tinyxml.h>

#include "core/HostAttributes.h"
#include "core/Log.h"
#include "device/ElementXml.h"
#include "device/PrivacyMaskGrid.h"
#include "media/Schedule.h"
#include "media/TavInput.h"

namespace {

// Picture settings in the order the host's element is read and written.
struct PictureSetting {
    const char* attribute;
    bool TavDevice::CameraInfo::*supported;
    CameraCommand command;
    void (VideoBase::*set)(int);
    int (VideoBase::*get)();
    int VideoBase::*maximum;
};

const PictureSetting pictureSettings[] = {
    {"Brightness", &TavDevice::CameraInfo::supportBrightness, CameraCommand::SetBrightness, &VideoBase::setBrightness,
     &VideoBase::getBrightness, &VideoBase::brightnessMax},
    {"Contrast", &TavDevice::CameraInfo::supportContrast, CameraCommand::SetContrast, &VideoBase::setContrast,
     &VideoBase::getContrast, &VideoBase::contrastMax},
    {"Saturation", &TavDevice::CameraInfo::supportSaturation, CameraCommand::SetSaturation, &VideoBase::setSaturation,
     &VideoBase::getSaturation, &VideoBase::saturationMax},
    {"Sharpness", &TavDevice::CameraInfo::supportSharpness, CameraCommand::SetSharpness, &VideoBase::setSharpness,
     &VideoBase::getSharpness, &VideoBase::sharpnessMax},
    {"Hue", &TavDevice::CameraInfo::supportHue, CameraCommand::SetHue, &VideoBase::setHue, &VideoBase::getHue,
     &VideoBase::hueMax},
};

// The elements the host stores with an input, in the order they are read.
const struct {
    const char* element;
    KeptElement TavInput::*slot;
} storedElements[] = {
    {"OSD", &TavInput::osd}, {"Schedule", &TavInput::videoSchedule}, {"DigPTZ", &TavInput::digitalPtz}};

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

MaskGrid maskGrid(const TavInput& input, bool multiprofile)
{
    MaskGrid grid;
    grid.multiprofile = multiprofile;
    grid.largestWidth = input.largestWidth;
    grid.largestHeight = input.largestHeight;
    return grid;
}

} // namespace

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
        for (const auto& entry : storedElements) {
            if (const TiXmlElement* element = item->FirstChildElement(entry.element)) {
                if (storeElementCopy(stream->*entry.slot, element))
                    changed = true;
                else
                    logStoredElementRefused(settings.ipAddress, entry.element);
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
            HostMaskRect rect;
            if (readInt(mask, "Left", rect.left) && readInt(mask, "Width", rect.width) &&
                readInt(mask, "Top", rect.top) && readInt(mask, "Height", rect.height) && !created) {
                if (!maskFromHost(rect, maskGrid(*stream, camera.multiprofile), stream->privacyMask))
                    logMessage(LogState, "Privacy mask exceeded mask region %s\n", settings.ipAddress.c_str());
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

void TavDevice::describeVideo(TiXmlElement* device) const
{
    TiXmlElement* video = addChild(device, "Video");
    video->SetAttribute("Inputs", inputCount);
    for (int i = 0; i < inputCount; ++i) {
        TavInput* stream = getInput(i);
        if (!stream)
            continue;
        TiXmlElement* item = addChild(video, "Input");
        item->SetAttribute("Number", i);
        item->SetAttribute("Name", stream->inputName);
        VideoBase& settings = *stream;
        for (const PictureSetting& setting : pictureSettings)
            if (camera.*setting.supported)
                item->SetAttribute(setting.attribute, (settings.*setting.get)());
        TiXmlElement* motion = addChild(item, "Motion");
        motion->SetAttribute("PreMotion", stream->preMotion);
        motion->SetAttribute("PostMotion", stream->postMotion);
        if (stream->maxMaskArea != 0) {
            const HostMaskRect rect = maskToHost(stream->privacyMask, maskGrid(*stream, camera.multiprofile));
            TiXmlElement* privacy = addChild(item, "Mask");
            privacy->SetAttribute("Left", rect.left);
            privacy->SetAttribute("Width", rect.width);
            privacy->SetAttribute("Top", rect.top);
            privacy->SetAttribute("Height", rect.height);
        }
        appendCopy(item, stream->videoSchedule);
        appendCopy(item, stream->digitalPtz);
        appendCopy(item, stream->osd);
    }
}
