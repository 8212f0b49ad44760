// The host's "PTZ" element: whether the head is used, its presets and the
// preset tour.
#include "device/TavDevice.h"

#include <tinyxml.h>

#include "camera/QueuedRequest.h"
#include "core/HostAttributes.h"
#include "core/Log.h"
#include "core/Utf8Text.h"
#include "device/ElementXml.h"

// Whichever came later wins. If the camera's order is 7 and the host's is 5, the head is reported
// as enabled even though the host switched it off; once the host sets it again with order 9, the
// host's value counts. On equal orders the host's value is used.
bool TavDevice::reportedPtzEnabled() const
{
    return camera.ptzAlwaysOfferedOrder > settings.ptzEnabledOrder || settings.ptzEnabled;
}

bool TavDevice::applyPtz(const TiXmlElement* ptz)
{
    bool changed = false;
    int value = 0;
    if (readInt(ptz, "Enabled", value)) {
        settings.ptzEnabled = value != 0;
        settings.ptzEnabledOrder = nextRequestOrder();
        changed = true;
    }
    const TiXmlElement* list = ptz->FirstChildElement("Presets");
    if (!list)
        return changed;
    tourPlan.presets.clear();
    size_t refused = 0;
    size_t cut = 0;
    for (int& position : tourPlan.tourPositions)
        position = 0;
    for (const TiXmlElement* preset = list->FirstChildElement("Preset"); preset;
         preset = preset->NextSiblingElement("Preset")) {
        std::string presetName;
        int presetNumber = 0;
        if (!readText(preset, "Name", presetName) || !readInt(preset, "Number", presetNumber))
            continue;
        if (tourPlan.presets.size() >= MaxHostPresets &&
            tourPlan.presets.find(presetNumber) == tourPlan.presets.end()) {
            ++refused;
            continue;
        }
        // A long name is no reason to lose the preset and its tour positions:
        // it is kept as far as the bound allows, ending on a whole character.
        if (presetName.size() > MaxPresetName) {
            cutAtCharacter(presetName, MaxPresetName);
            ++cut;
        }
        tourPlan.presets[presetNumber] = presetName;
        for (const TiXmlElement* tour = preset->FirstChildElement("Tour"); tour;
             tour = tour->NextSiblingElement("Tour")) {
            int position = 0;
            if (readInt(tour, "Position", position) && position >= 1 && position <= TourPositionCount)
                tourPlan.tourPositions[position - 1] = presetNumber;
        }
    }
    if (refused > 0)
        logMessage(LogWarning, "%s host presets beyond %zu dropped: %zu", settings.ipAddress.c_str(), MaxHostPresets,
                   refused);
    if (cut > 0)
        logMessage(LogWarning, "%s host preset names cut to %zu bytes: %zu", settings.ipAddress.c_str(), MaxPresetName,
                   cut);
    if (readInt(list, "TourEnabled", value)) {
        tourPlan.tourEnabled = value != 0;
        if (readInt(list, "TourDwell", value))
            tourPlan.tourDwell = value;
        if (readInt(list, "TourIdle", value))
            tourPlan.tourIdle = value;
    }
    return true;
}

void TavDevice::describePtz(TiXmlElement* device) const
{
    if (!camera.supportRs485)
        return;
    TiXmlElement* ptz = addChild(device, "PTZ");
    ptz->SetAttribute("Supported", 1);
    // Reports the decision between host and camera, not the raw host setting, so it can differ
    // from what applyPtz last stored.
    ptz->SetAttribute("Enabled", reportedPtzEnabled() ? 1 : 0);
    TiXmlElement* list = addChild(ptz, "Presets");
    for (const auto& entry : tourPlan.presets) {
        TiXmlElement* preset = addChild(list, "Preset");
        preset->SetAttribute("Number", entry.first);
        preset->SetAttribute("Name", entry.second);
        // Number 0 marks an empty tour position, never a visit to preset 0.
        for (int position = 0; position < TourPositionCount && entry.first != 0; ++position) {
            if (tourPlan.tourPositions[position] == entry.first) {
                TiXmlElement* tour = addChild(preset, "Tour");
                tour->SetAttribute("Position", position + 1);
            }
        }
    }
    list->SetAttribute("TourEnabled", tourPlan.tourEnabled ? 1 : 0);
    list->SetAttribute("TourDwell", tourPlan.tourDwell);
    list->SetAttribute("TourIdle", tourPlan.tourIdle);
    list->SetAttribute("TourMax", TourMax);
    list->SetAttribute("MaxPresets", MaxPresets);
}
