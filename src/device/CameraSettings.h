// The settings a camera holds for its video input and the host sets, one row
// each: the host's attribute, the camera's keys for whether it has the
// setting, its value and its range (in the spelling of each generation), the
// command that sets it, the kind of value and where the value lives. Reading
// the camera's system information, setting up the input from it, applying the
// host's "Video"/"Input" element and describing it back all loop over the
// rows; a new setting is a new row.
#ifndef TAVPI_DEVICE_CAMERASETTINGS_H
#define TAVPI_DEVICE_CAMERASETTINGS_H

#include <cstddef>

#include "camera/CameraCommand.h"
#include "device/TavDevice.h"
#include "media/VideoBase.h"

class ReplyReader;
class TavInput;
class TiXmlElement;

// How the host's value stands for the camera's.
enum class SettingKind : unsigned char {
    Percentage, // the host's 0..100 over the camera's 0..maximum
    OnOff,      // 0 or 1 on both sides
    Choice,     // one of the camera's values 0..maximum, the same on both sides
};

// A key of the camera's system information as each generation spells it.
struct CameraKey {
    const char* newer; // cameras with profiles
    const char* older;
};

struct CameraSetting {
    const char* attribute;
    CameraKey support;
    CameraKey value;
    // Null for a kind whose range is its own (on/off).
    CameraKey maximum;
    CameraCommand command;
    SettingKind kind;
    // Where the value lives: the camera's flag for it and the input's value
    // and maximum. A row without fields of its own keeps all three in the
    // input's slot of the row (VideoBase::settingSlots).
    bool TavDevice::CameraInfo::*supported;
    int VideoBase::*current;
    int VideoBase::*maximumValue;
};

// In the order the host's element is read and written and the camera asked.
// Each row: the host's attribute, the camera's keys for support and value,
// then for the maximum, the command and the kind, then where the value lives.
// clang-format off
inline constexpr CameraSetting cameraSettings[] = {
    {"Brightness", {"supportbrightness", "SupportBrightness"}, {"brightness", "Brightness"},
     {"maxbrightness", "MaxBrightness"}, CameraCommand::SetBrightness, SettingKind::Percentage,
     &TavDevice::CameraInfo::supportBrightness, &VideoBase::brightness, &VideoBase::brightnessMax},
    {"Contrast", {"supportcontrast", "SupportContrast"}, {"contrast", "Contrast"},
     {"maxcontrast", "MaxContrast"}, CameraCommand::SetContrast, SettingKind::Percentage,
     &TavDevice::CameraInfo::supportContrast, &VideoBase::contrast, &VideoBase::contrastMax},
    {"Saturation", {"supportsaturation", "SupportSaturation"}, {"saturation", "Saturation"},
     {"maxsaturation", "MaxSaturation"}, CameraCommand::SetSaturation, SettingKind::Percentage,
     &TavDevice::CameraInfo::supportSaturation, &VideoBase::saturation, &VideoBase::saturationMax},
    {"Sharpness", {"supportsharpness", "SupportSharpness"}, {"sharpness", "Sharpness"},
     {"maxsharpness", "MaxSharpness"}, CameraCommand::SetSharpness, SettingKind::Percentage,
     &TavDevice::CameraInfo::supportSharpness, &VideoBase::sharpness, &VideoBase::sharpnessMax},
    {"Hue", {"supporthue", "SupportHue"}, {"hue", "Hue"},
     {"maxhue", "MaxHue"}, CameraCommand::SetHue, SettingKind::Percentage,
     &TavDevice::CameraInfo::supportHue, &VideoBase::hue, &VideoBase::hueMax},
};
// clang-format on

inline constexpr size_t cameraSettingCount = sizeof cameraSettings / sizeof cameraSettings[0];
static_assert(cameraSettingCount <= VideoBase::SettingSlots, "every row has a slot in the input");

// What the system information says of each row: whether the camera has it,
// and its maximum and value (0 when not read).
struct CameraSettingValues {
    bool supported[cameraSettingCount] = {};
    int maximum[cameraSettingCount] = {};
    int value[cameraSettingCount] = {};
};

// The camera's flags of the rows, cleared before its system information is read.
void clearSettingSupport(TavDevice::CameraInfo& camera);
// Reads whether the camera has each setting (into its flag, where the row has
// one) and, for those it has, its maximum and value.
void readCameraSettings(TavDevice::CameraInfo& camera, const ReplyReader& reader, CameraSettingValues& values);
// The input's maxima and values, as the host sees them, from what was read.
void setUpInputSettings(TavInput& input, const CameraSettingValues& values);
// The host's attributes on its "Video"/"Input" element: each is stored in the
// input and, unless created, sent to the camera in its range. True when any
// was sent.
bool applyHostSettings(TavDevice& device, TavInput& input, const TiXmlElement* item, bool created);
// Writes the attribute of every setting the camera has onto item.
void describeSettings(const TavDevice& device, TavInput& input, TiXmlElement* item);

#endif
