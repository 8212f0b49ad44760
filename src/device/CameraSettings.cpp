/*
 * Carries settings between the camera's replies, the input and the host's attributes, with each
 * pass walking the table cameraSettings. A row's position there is also its index in settingSlots
 * and in the arrays of CameraSettingValues. Where a row has a member pointer, that member holds
 * the datum; otherwise the row's slot does. The input keeps values as the host sees them: they are
 * converted when taken from the camera's values, and back only for a queued command.
 */
#include "device/CameraSettings.h"

#include <tinyxml.h>

#include <climits>
#include <string>

#include "camera/ReplyReader.h"
#include "core/HostAttributes.h"
#include "media/TavInput.h"

namespace {

// Needs a reference to the table's own element; the address of a copy would give a meaningless
// index.
size_t rowOf(const CameraSetting& setting) { return static_cast<size_t>(&setting - cameraSettings); }

int clampToInt(long long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool supports(const CameraSetting& setting, const TavDevice::CameraInfo& camera, const VideoBase& input)
{
    return setting.supported ? camera.*setting.supported : input.settingSlots[rowOf(setting)].supported;
}

int& valueOf(const CameraSetting& setting, VideoBase& input)
{
    return setting.current ? input.*setting.current : input.settingSlots[rowOf(setting)].value;
}

int& maximumOf(const CameraSetting& setting, VideoBase& input)
{
    return setting.maximumValue ? input.*setting.maximumValue : input.settingSlots[rowOf(setting)].maximum;
}

// The camera's value as the host sees it.
int hostValue(const CameraSetting& setting, int value, int maximum)
{
    switch (setting.kind) {
    case SettingKind::Percentage:
        // A maximum below 1 gives no scale and would allow a division by zero, so the value passes
        // unchanged. Otherwise 5 of 15 becomes 33; the product is formed in 64 bits.
        return maximum < 1 ? value : clampToInt(static_cast<long long>(value) * 100 / maximum);
    case SettingKind::OnOff:
        return value != 0 ? 1 : 0;
    case SettingKind::Choice:
        break;
    }
    return value;
}

// The host's value in the camera's range, without overflow.
int cameraValue(const CameraSetting& setting, int value, int maximum)
{
    switch (setting.kind) {
    case SettingKind::Percentage:
        // The reverse: 50 percent of 15 is 750 / 100, so 7, with the fraction dropped.
        return maximum < 1 ? value : clampToInt(static_cast<long long>(value) * maximum / 100);
    case SettingKind::OnOff:
        return value != 0 ? 1 : 0;
    case SettingKind::Choice:
        break;
    }
    return value;
}

} // namespace

void clearSettingSupport(TavDevice::CameraInfo& camera)
{
    for (const CameraSetting& setting : cameraSettings)
        if (setting.supported)
            camera.*setting.supported = false;
}

void readCameraSettings(TavDevice::CameraInfo& camera, const ReplyReader& reader, CameraSettingValues& values)
{
    for (const CameraSetting& setting : cameraSettings) {
        const size_t row = rowOf(setting);
        // Bound by reference, so the reader works on the camera's own flag where the row has one.
        // The copy below lets the second pass test one array for all rows.
        bool& supported = setting.supported ? camera.*setting.supported : values.supported[row];
        reader.flag(setting.support.newer, setting.support.older, supported);
        values.supported[row] = supported;
    }
    // The values only of what the camera has.
    for (const CameraSetting& setting : cameraSettings) {
        const size_t row = rowOf(setting);
        if (!values.supported[row])
            continue;
        if (setting.maximum.newer)
            reader.integer(setting.maximum.newer, setting.maximum.older, values.maximum[row]);
        reader.integer(setting.value.newer, setting.value.older, values.value[row]);
    }
}

void setUpInputSettings(TavInput& input, const CameraSettingValues& values)
{
    for (const CameraSetting& setting : cameraSettings) {
        const size_t row = rowOf(setting);
        if (!setting.supported)
            input.settingSlots[row].supported = values.supported[row];
        maximumOf(setting, input) = values.maximum[row];
        valueOf(setting, input) = hostValue(setting, values.value[row], values.maximum[row]);
    }
}

bool applyHostSettings(TavDevice& device, TavInput& input, const TiXmlElement* item, bool created)
{
    bool sent = false;
    for (const CameraSetting& setting : cameraSettings) {
        int value = 0;
        // An attribute that cannot be read leaves its setting as it was, so the host may send only
        // some of them.
        if (!readInt(item, setting.attribute, value))
            continue;
        if (setting.kind == SettingKind::OnOff)
            value = value != 0 ? 1 : 0;
        valueOf(setting, input) = value;
        // For a newly created input the value is only stored; no command goes to the camera.
        if (created)
            continue;
        // Scales with the maximum held in the input, so setUpInputSettings must have stored it
        // before.
        device.queueCommand(setting.command, input.index,
                            std::to_string(cameraValue(setting, value, maximumOf(setting, input))));
        sent = true;
    }
    return sent;
}

void describeSettings(const TavDevice& device, TavInput& input, TiXmlElement* item)
{
    for (const CameraSetting& setting : cameraSettings)
        if (supports(setting, device.camera, input))
            item->SetAttribute(setting.attribute, valueOf(setting, input));
}
