// The camera's stream codes and their meaning for the host: picture sizes of
// the resolution codes, codec and bit-rate names, the quality scale, frame
// rates of the rate indexes, and the frame-rate step lists.
#ifndef TAVPI_CAMERA_FORMATTABLES_H
#define TAVPI_CAMERA_FORMATTABLES_H

#include <string_view>

#include "core/CameraFamily.h"

struct StreamSettings;

// Video systems: 1 is the 576-line system (25 fps), anything else is treated
// as the 480-line system (30 fps).
enum VideoStandard {
    standard480 = 0,
    standard576 = 1,
    standardVga = 2
};

// Size of a JPEG resolution code; codes other than 1, 2 and 3 give entry 0.
void jpegSize(int code, int standard, int& width, int& height);
// Size of an MPEG-4 resolution code 0..5; any other code leaves width and
// height as they were and answers false.
bool mpeg4Size(int code, int standard, int& width, int& height);
// Resolution code of a size (0 when no entry matches).
int jpegSizeToCode(int width, int height, int standard);
int mpeg4SizeToCode(int width, int height, int standard);

// Codec codes: 0 "JPEG", 4 "MPEG4", 5 "H.264", 1..3 unnamed.
enum CodecCode {
    codecJpeg = 0,
    codecMpeg4 = 4,
    codecH264 = 5
};
// The codec's name; the empty name for a code outside 0..5.
const char* codecName(int code);
// The first code whose name equals the text, -1 when none.
int codecCode(std::string_view name);
// The first index of the bit-rate table whose name equals the text
// ("4M", "4M", "2M", "1M", "512K", "512K", "256K", "200K", "128K", "64K"), 10
// when none.
int bitRateIndex(std::string_view name);

// Host quality of a camera quality code: 4 or more, or negative, gives 1; 3
// gives 4; 2 gives 6; 1 gives 9; 0 gives 10.
int qualityFromCamera(int code);

// True when the device's OEM text names that family.
bool hasFinerLadder(std::string_view oem);

// Frames per second of a stream record: an MPEG-4 record's rate is an index
// (makerRates selects the finer ladder), a JPEG record's rate is clamped to
// the system's range.
int frameRateFromSettings(const StreamSettings& settings, bool makerRates);
int frameRateFromRecord(int mpeg4, int rate, int standard, bool makerRates);
// Frames per second to the camera's MPEG-4 frame-rate index: the slowest
// step of the ladder at or above the rate, 0 above the ladder.
int frameRateToIndex(int fps, bool makerLadder);

// The frame-rate steps reported to the host for cameras without profile
// information.
const char* mpeg4RateSteps(bool makerRates, int standard);
const char* jpegRateSteps(bool audio, int standard);

// The camera model whose RS485 port is always offered for PTZ.
extern const char* const quirkModel;
bool isQuirkModel(std::string_view text);

#endif
