// The host's "Audio" element: the audio input's name and schedule.
#include "device/TavDevice.h"

#include <tinyxml.h>

#include "core/HostAttributes.h"
#include "device/ElementXml.h"
#include "media/Schedule.h"
#include "media/TavInput.h"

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
                logStoredElementRefused(settings.ipAddress, "audio Schedule", "Schedule");
        }
    }
    return changed;
}

void TavDevice::describeAudio(TiXmlElement* device) const
{
    TiXmlElement* audio = addChild(device, "Audio");
    audio->SetAttribute("Inputs", 1);
    TavInput* first = getInput(0);
    if (first) {
        TiXmlElement* item = addChild(audio, "Input");
        item->SetAttribute("Number", 0);
        item->SetAttribute("Name", first->audioName);
        appendCopy(item, first->audioSchedule);
    }
}
