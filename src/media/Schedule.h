// The host's per-input elements the plug-in keeps but does not act on
// (recording schedules, digital PTZ, on-screen display), and their defaults.
#ifndef TAVPI_MEDIA_SCHEDULE_H
#define TAVPI_MEDIA_SCHEDULE_H

#include <memory>

class TiXmlElement;

// "Schedule" with one "Entry" covering every hour of the week (0 to 167)
// with the given "Record" value.
std::unique_ptr<TiXmlElement> makeDefaultSchedule(int record);
// "DigPTZ" with one "Presets" offering "MaxPresets" "10".
std::unique_ptr<TiXmlElement> makeDefaultDigitalPtz();
// Replaces the stored element by a deep copy of element (nothing for null).
void storeElementCopy(std::unique_ptr<TiXmlElement>& slot, const TiXmlElement* element);

#endif
