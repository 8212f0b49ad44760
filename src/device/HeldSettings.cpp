// What the host sets before the camera has identified itself: the camera's
// ranges, its kind and, with profiles, the profile in use are not known, so
// a picture setting would go out in the wrong range and a stream setting
// with the wrong command. Such settings are held and applied once the camera
// is known, picture settings after its system information, the privacy mask
// and the stream settings once the stream to set is known too, each in the
// order the host's element is read, as the host's settings of that moment.
// The audio switch takes effect on the stream at once; the camera is told
// once it is known, with the command of its generation.
// What the report already states is not asked again, so a host that sends
// the same document later, or a configuration file read back, changes
// nothing.
#include "device/TavDevice.h"

#include <tinyxml.h>

#include <string>

#include "camera/QueuedRequest.h"
#include "camera/RequestBuilder.h"
#include "core/HostAttributes.h"
#include "core/Log.h"
#include "device/CameraSettings.h"
#include "device/PrivacyMaskGrid.h"
#include "media/TavInput.h"

namespace {

// The host's "Channel" attributes that wait; "Enabled" (the input's own) and
// "Number" do not.
const char* const channelAttributes[] = {"Standard", "Width", "Height", "Framerate", "Quality", "Mask", "Sensitivity"};

void holdAttributes(std::unique_ptr<TiXmlElement>& held, const char* name, const TiXmlElement* item,
                    const char* attribute)
{
    const char* value = boundedText(item, attribute);
    if (!value)
        return;
    if (!held)
        held.reset(new TiXmlElement(name));
    held->SetAttribute(attribute, value);
}

bool sameAttribute(const TiXmlElement& held, const TiXmlElement& reported, const char* attribute)
{
    const char* mine = held.Attribute(attribute);
    const char* theirs = reported.Attribute(attribute);
    return mine && theirs && std::string(mine) == theirs;
}

} // namespace

bool TavDevice::knowsCamera() const { return camera.identified; }

bool TavDevice::knowsStream() const
{
    if (!knowsCamera())
        return false;
    const TavInput* stream = getInput(0);
    return !camera.multiprofile || (stream && stream->profileId != 0);
}

void TavDevice::holdInputSettings(const TiXmlElement* item)
{
    if (!knowsCamera()) {
        for (const CameraSetting& setting : cameraSettings)
            holdAttributes(heldInput, "Input", item, setting.attribute);
    }
    const TiXmlElement* mask = item->FirstChildElement("Mask");
    if (mask && !knowsStream()) {
        // The four numbers, as the host sent them.
        TiXmlElement kept("Mask");
        for (const char* attribute : {"Left", "Width", "Top", "Height"})
            if (const char* value = boundedText(mask, attribute))
                kept.SetAttribute(attribute, value);
        if (!heldInput)
            heldInput.reset(new TiXmlElement("Input"));
        if (TiXmlElement* before = heldInput->FirstChildElement("Mask"))
            heldInput->RemoveChild(before);
        heldInput->InsertEndChild(kept);
    }
}

void TavDevice::holdChannelSettings(const TiXmlElement* item)
{
    for (const char* attribute : channelAttributes)
        holdAttributes(heldChannel, "Channel", item, attribute);
}

bool TavDevice::applyHeldSettings()
{
    TavInput* stream = getInput(0);
    if (!stream || !knowsCamera() || (!heldInput && !heldChannel && !audioSwitchHeld))
        return false;
    // The host's settings of now, not the camera's state of a request.
    ReplyInProgress hostMade(0);
    bool changed = false;

    TiXmlElement reported("Input");
    describeSettings(*this, *stream, &reported);
    if (heldInput && knowsStream()) {
        if (TiXmlElement* mask = heldInput->FirstChildElement("Mask")) {
            HostMaskRect now = maskToHost(stream->privacyMask,
                                          MaskGrid {camera.multiprofile, stream->largestWidth, stream->largestHeight});
            HostMaskRect asked;
            const bool whole = readInt(mask, "Left", asked.left) && readInt(mask, "Width", asked.width) &&
                               readInt(mask, "Top", asked.top) && readInt(mask, "Height", asked.height);
            const bool same = stream->maxMaskArea != 0 && now.left == asked.left && now.width == asked.width &&
                              now.top == asked.top && now.height == asked.height;
            if (whole && !same)
                applyPrivacyMask(*stream, mask);
            heldInput->RemoveChild(mask);
        }
    }
    if (heldInput) {
        TiXmlElement asked("Input");
        for (const CameraSetting& setting : cameraSettings)
            if (heldInput->Attribute(setting.attribute) && !sameAttribute(*heldInput, reported, setting.attribute))
                asked.SetAttribute(setting.attribute, heldInput->Attribute(setting.attribute));
        if (applyHostSettings(*this, *stream, &asked, false))
            changed = true;
        for (const CameraSetting& setting : cameraSettings)
            heldInput->RemoveAttribute(setting.attribute);
        if (!heldInput->FirstChild())
            heldInput.reset();
    }

    if (audioSwitchHeld) {
        queueAudioSwitch(*stream);
        audioSwitchHeld = false;
        changed = true;
    }

    if (heldChannel && knowsStream()) {
        TiXmlElement now("Channel");
        describeChannel(&now, 0, *stream);
        TiXmlElement asked("Channel");
        asked.SetAttribute("Number", 0);
        for (const char* attribute : channelAttributes) {
            const char* value = heldChannel->Attribute(attribute);
            if (!value)
                continue;
            const std::string name = attribute;
            bool same = sameAttribute(*heldChannel, now, attribute);
            // A size is one setting: both sides or neither.
            if (name == "Width" || name == "Height")
                same = sameAttribute(*heldChannel, now, "Width") && sameAttribute(*heldChannel, now, "Height");
            // Host qualities that are one quality of the camera's.
            int hostQuality = 0, reportedQuality = 0;
            if (name == "Quality" && readInt(heldChannel.get(), "Quality", hostQuality) &&
                readInt(&now, "Quality", reportedQuality))
                same = qualityToCamera(hostQuality) == qualityToCamera(reportedQuality);
            // A stream the camera has not got (a file kept from another
            // camera at this address) would leave it with no stream at all.
            int standard = 0;
            if (!same && name == "Standard" && readInt(heldChannel.get(), "Standard", standard) &&
                standard > maxStandard()) {
                logMessage(LogWarning, "%s camera offers no Standard %d, the stream stays %d",
                           settings.ipAddress.c_str(), standard, stream->codec);
                continue;
            }
            if (!same)
                asked.SetAttribute(attribute, value);
        }
        if (applyChannel(&asked))
            changed = true;
        heldChannel.reset();
    }
    return changed;
}
