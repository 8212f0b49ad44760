// The host's "Video" element: the input's name, its camera settings (the
// rows of CameraSettings), motion times, privacy mask and the elements kept
// for the host.
#include "device/TavDevice.h"

#include <tinyxml.h>

#include "core/HostAttributes.h"
#include "core/Log.h"
#include "device/CameraSettings.h"
#include "device/ElementXml.h"
#include "device/PrivacyMaskGrid.h"
#include "media/Schedule.h"
#include "media/TavInput.h"

namespace {

// The elements the host stores with an input, in the order they are read.
const struct {
    const char* element;
    KeptElement TavInput::*slot;
} storedElements[] = {
    {"OSD", &TavInput::osd}, {"Schedule", &TavInput::videoSchedule}, {"DigPTZ", &TavInput::digitalPtz}};

// Used for both reading and reporting a mask, so the two conversions work from the same mode and
// picture size.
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
                    logStoredElementRefused(settings.ipAddress, entry.element, entry.element);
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
        // The camera's mask grid and ranges are known once it has
        // identified itself; until then what the host set waits.
        if (!knowsStream())
            holdInputSettings(item);
        if (const TiXmlElement* mask = item->FirstChildElement("Mask")) {
            if (knowsStream() && !created)
                applyPrivacyMask(*stream, mask);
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
        if (knowsCamera() && applyHostSettings(*this, *stream, item, created))
            changed = true;
    }
    return changed;
}

void TavDevice::applyPrivacyMask(TavInput& stream, const TiXmlElement* mask)
{
    HostMaskRect rect;
    if (!readInt(mask, "Left", rect.left) || !readInt(mask, "Width", rect.width) || !readInt(mask, "Top", rect.top) ||
        !readInt(mask, "Height", rect.height))
        return;
    if (!maskFromHost(rect, maskGrid(stream, camera.multiprofile), stream.privacyMask))
        logMessage(LogState, "Privacy mask exceeded mask region %s\n", settings.ipAddress.c_str());
    queueCommand(CameraCommand::SetPrivacyVideoMaskArea, stream.index, std::string());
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
        describeSettings(*this, *stream, item);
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
