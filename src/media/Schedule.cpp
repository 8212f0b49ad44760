#include "media/Schedule.h"

#include <tinyxml.h>

std::unique_ptr<TiXmlElement> makeDefaultSchedule(int record)
{
    std::unique_ptr<TiXmlElement> schedule(new TiXmlElement("Schedule"));
    TiXmlElement* entry = new TiXmlElement("Entry");
    entry->SetAttribute("FirstHour", 0);
    entry->SetAttribute("LastHour", 167);
    entry->SetAttribute("Record", record);
    schedule->LinkEndChild(entry);
    return schedule;
}

std::unique_ptr<TiXmlElement> makeDefaultDigitalPtz()
{
    std::unique_ptr<TiXmlElement> ptz(new TiXmlElement("DigPTZ"));
    TiXmlElement* presets = new TiXmlElement("Presets");
    presets->SetAttribute("MaxPresets", "10");
    ptz->LinkEndChild(presets);
    return ptz;
}

void storeElementCopy(std::unique_ptr<TiXmlElement>& slot, const TiXmlElement* element)
{
    if (!element)
        return;
    slot.reset(new TiXmlElement(*element));
}
