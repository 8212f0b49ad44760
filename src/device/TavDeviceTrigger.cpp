// The host's "Trigger" element: the alarm input and the alarm output.
#include "device/TavDevice.h"

#include <tinyxml.h>

#include "core/HostAttributes.h"
#include "device/ElementXml.h"
#include "device/TavGio.h"

// With created set, the names and levels are stored but no output command goes to the camera.
// Entries missing one of their three attributes are skipped as a whole, so an object is not left
// half updated.
bool TavDevice::applyTrigger(const TiXmlElement* triggers, bool created)
{
    bool changed = false;
    for (const TiXmlElement* item = triggers->FirstChildElement("Input"); item;
         item = item->NextSiblingElement("Input")) {
        std::string gioName;
        int gioNumber = 0, normallyClosed = 0;
        if (!readText(item, "Name", gioName) || !readInt(item, "Number", gioNumber) ||
            !readInt(item, "NormallyClosed", normallyClosed))
            continue;
        setTriggerCount(triggerCount);
        changed = true;
        TavGio* gio = getTrigger(gioNumber);
        if (!gio)
            continue;
        gio->name = gioName;
        // The old level is kept for the handler, which needs both values to see a change. The new
        // one must be stored before the call, since reportInputChange and reportOutputChange work
        // out the alarm from the object's current fields.
        const int old = gio->normal;
        // Only the exact value 1 means normally closed; other numbers are stored as 0.
        gio->normal = normallyClosed == 1 ? 1 : 0;
        if (gio->normal != old && gio->onChange)
            gio->onChange(this, old, gio->normal, gio->number);
    }
    for (const TiXmlElement* item = triggers->FirstChildElement("Output"); item;
         item = item->NextSiblingElement("Output")) {
        std::string gioName;
        int gioNumber = 0, normallyLow = 0;
        if (!readText(item, "Name", gioName) || !readInt(item, "Number", gioNumber) ||
            !readInt(item, "NormallyLow", normallyLow))
            continue;
        setOutputCount(outputCount);
        changed = true;
        TavGio* gio = getOutput(gioNumber);
        if (!gio)
            continue;
        gio->name = gioName;
        const int old = gio->normal;
        // The sense is inverted here: NormallyLow 0 is stored as 1, and other values as 0.
        // describeTrigger inverts it back, so a 0 from the host is reported as 0 again.
        gio->normal = normallyLow == 0 ? 1 : 0;
        if (gio->normal != old && gio->onChange)
            gio->onChange(this, old, gio->normal, gio->number);
        // Queued for each existing output named in the element, whether or not its level changed,
        // but not while the device is being created.
        if (!created)
            queueCommand(CameraCommand::SetAlarmOutputState, 0, gio->state == 0 ? "1" : "0");
    }
    return changed;
}

// Writes the names and levels in the form applyTrigger reads. Both counts are written as held,
// while positions without an object add no element.
void TavDevice::describeTrigger(TiXmlElement* device) const
{
    TiXmlElement* triggers = addChild(device, "Trigger");
    triggers->SetAttribute("Inputs", triggerCount);
    triggers->SetAttribute("Outputs", outputCount);
    for (int i = 0; i < triggerCount; ++i) {
        const TavGio* gio = getTrigger(i);
        if (!gio)
            continue;
        TiXmlElement* item = addChild(triggers, "Input");
        item->SetAttribute("Number", gio->number);
        item->SetAttribute("Name", gio->name);
        item->SetAttribute("NormallyClosed", gio->normal == 1 ? 1 : 0);
    }
    for (int i = 0; i < outputCount; ++i) {
        const TavGio* gio = getOutput(i);
        if (!gio)
            continue;
        TiXmlElement* item = addChild(triggers, "Output");
        item->SetAttribute("Number", gio->number);
        item->SetAttribute("Name", gio->name);
        item->SetAttribute("NormallyLow", gio->normal != 1 ? 1 : 0);
        item->SetAttribute("Relay", 0);
    }
}
