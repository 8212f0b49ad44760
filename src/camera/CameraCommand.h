// The camera's control commands. Each has one row in the command table of
// CommandDispatcher.cpp (the camera's word for it, how its request is built,
// how its reply is handled), in the order of this enumeration; the fuzz
// corpus script reads the names from here.
#ifndef TAVPI_CAMERA_CAMERACOMMAND_H
#define TAVPI_CAMERA_CAMERACOMMAND_H

#include <cstddef>
#include <cstdint>

enum class CameraCommand : uint8_t {
    SystemInformation,
    SetCameraName,
    GetCameraName,
    SetVideoFormat,
    GetVideoFormat,
    SetBrightness,
    SetContrast,
    SetSaturation,
    SetSharpness,
    SetHue,
    SetQuality,
    GetQuality,
    GetResolution,
    SetResolution,
    MotionMask,
    MotionSensitivity,
    MotionEnable,
    SetPrivacyVideoMaskArea,
    GetPrivacyVideoMaskArea,
    SetMPEG4Framerate,
    GetFramerate,
    SetAudioName,
    SetAudioEnable,
    SetNTPServer,
    SetAlarmOutputState,
    SetDefaultRS485Configuration,
    SendRS485PTZCommand,
    GetMultiprofileNumbers,
    GetMultiprofileSupport,
    GetMultiprofileRateStepNames,
    GetMultiprofileResolutionNames,
    GetNowProfileSettings,
    SetMultiprofileFormat,
    SetMultiprofileResolution,
    SetMultiprofileRate,
    SetMultiprofileQuality,
    SetMultiprofileMotionSensitivity,
    SetMultiprofileAudioInEnable,
    // No command: it counts the ones above, and marks a request made outside
    // the table (an input's stream request). Queueing it queues nothing.
    None,
};

constexpr size_t cameraCommandCount = static_cast<size_t>(CameraCommand::None);

// The camera's word for the command, as the log names it; empty for None.
const char* cameraCommandName(CameraCommand command);

#endif
