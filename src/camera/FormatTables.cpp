/*
 * Translates between the camera's numeric stream codes and the sizes, names and rates the host
 * uses. Constant tables hold the data, and the functions look up by code in one direction and
 * search for the first match in the other. The video standard picks a table column or a full rate,
 * and the maker flag picks one of two MPEG-4 rate ladders. There is no changing state, so calls
 * may come in any order.
 */
#include "camera/FormatTables.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "camera/StreamSettings.h"
#include "core/TextReaders.h"

namespace {

// Resolution names by code, 480-line column first.
const char* const jpegNames[4][2] = {
    {"360x240", "360x288"},
    {"720x480", "720x576"},
    {"720x240", "720x288"},
    {"720x480", "720x576"},
};

const char* const mpeg4Names[6][2] = {
    {"720x480", "720x576"}, {"640x480", "640x480"}, {"720x224", "720x288"},
    {"640x240", "640x240"}, {"352x240", "352x288"}, {"320x240", "320x240"},
};

const char* const codecNames[6] = {"JPEG", "", "", "", "MPEG4", "H.264"};

// "4M" and "512K" stand twice, so a search by name yields indexes 0 and 4 and never 1 or 5.
const char* const bitRateNames[10] = {"4M", "4M", "2M", "1M", "512K", "512K", "256K", "200K", "128K", "64K"};

// The MPEG-4 rates of a camera family: frames per second of the rate
// indexes from 1 on, fastest first (index 0 is the system's full rate), and
// the steps offered to the host.
struct RateLadder {
    int rates[7];
    // Number of rates in use. The ordinary ladder fills four of the seven places and the rest are
    // zero, so loops must stop at count.
    int count;
    const char* steps480;
    const char* steps576;
};

const RateLadder ordinaryLadder = {{24, 15, 10, 5}, 4, "5,10,15,24,30", "5,10,15,24,25"};
const RateLadder finerLadder = {{20, 15, 12, 10, 7, 5, 3}, 7, "3,5,7,10,12,15,20,30", "3,5,7,10,12,15,20,25"};

const RateLadder& ladderOf(bool finer) { return finer ? finerLadder : ordinaryLadder; }

// Everything but standard576, standardVga included, takes the 480-line column.
int column(int standard) { return standard == standard576 ? 1 : 0; }

// The table names are written "width" "x" "height".
void sizeOfName(const char* name, int& width, int& height)
{
    int w = 0;
    int h = 0;
    readSize(name, name + std::strlen(name), bareDigits, w, h);
    width = w;
    height = h;
}

// Compares sizes as text and returns the first match. For JPEG, 720x480 stands at codes 1 and 3,
// so it gives 1. A result of 0 means either entry 0 or no match.
int codeOfSize(const char* const (*names)[2], int count, int width, int height, int standard)
{
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%dx%d", width, height);
    for (int code = 0; code < count; ++code) {
        if (std::strcmp(names[code][column(standard)], wanted) == 0)
            return code;
    }
    return 0;
}

} // namespace

const char* const quirkModel = "ZT-9150";

bool hasFinerLadder(std::string_view oem) { return oem == finerLadderMaker; }

void jpegSize(int code, int standard, int& width, int& height)
{
    if (code < 1 || code > 3)
        code = 0;
    sizeOfName(jpegNames[code][column(standard)], width, height);
}

bool mpeg4Size(int code, int standard, int& width, int& height)
{
    if (code < 0 || code > 5)
        return false;
    sizeOfName(mpeg4Names[code][column(standard)], width, height);
    return true;
}

int jpegSizeToCode(int width, int height, int standard)
{
    int code = codeOfSize(jpegNames, 4, width, height, standard);
    return code >= 1 && code <= 3 ? code : 0;
}

int mpeg4SizeToCode(int width, int height, int standard)
{
    int code = codeOfSize(mpeg4Names, 6, width, height, standard);
    return code >= 1 && code <= 5 ? code : 0;
}

const char* codecName(int code) { return code >= 0 && code <= 5 ? codecNames[code] : ""; }

int codecCode(std::string_view name)
{
    for (int code = 0; code < 6; ++code) {
        if (name == codecNames[code])
            return code;
    }
    return -1;
}

int bitRateIndex(std::string_view name)
{
    for (int index = 0; index < 10; ++index) {
        if (name == bitRateNames[index])
            return index;
    }
    return 10;
}

int qualityFromCamera(int code)
{
    // The largest host quality whose camera code is the given one; codes
    // above the table, and the -1 of settings never read, count as the best.
    if (code < 0 || code >= 4)
        return 1;
    static const int hostQuality[4] = {10, 9, 6, 4};
    return hostQuality[code];
}

// An MPEG-4 rate counts from 1 into the ladder: 2 on the ordinary ladder is rates[1], 15 fps.
// Index 0 or one past the ladder gives the full rate. A JPEG rate is already in frames per second,
// so 40 on a 480-line system becomes 30.
int frameRateFromRecord(int mpeg4, int rate, int standard, bool makerRates)
{
    const int fullRate = standard == standard576 ? 25 : 30;
    if (mpeg4 == 1) {
        const RateLadder& ladder = ladderOf(makerRates);
        return rate >= 1 && rate <= ladder.count ? ladder.rates[rate - 1] : fullRate;
    }
    if (rate < 1)
        return 1;
    return rate > fullRate ? fullRate : rate;
}

int frameRateFromSettings(const StreamSettings& settings, bool makerRates)
{
    return frameRateFromRecord(settings.mpeg4, settings.rate, settings.standard, makerRates);
}

int frameRateToIndex(int fps, bool makerLadder)
{
    const RateLadder& ladder = ladderOf(makerLadder);
    int index = 0;
    // Counts the steps at or above fps, and that count is the 1-based index. On the ordinary
    // ladder 12 fps passes 24 and 15 and gives 2, which is 15 fps; 30 passes none and gives 0; 3
    // passes all four and gives 4, which is 5 fps.
    while (index < ladder.count && ladder.rates[index] >= fps)
        ++index;
    return index;
}

const char* mpeg4RateSteps(bool makerRates, int standard)
{
    const RateLadder& ladder = ladderOf(makerRates);
    return standard == standard576 ? ladder.steps576 : ladder.steps480;
}

const char* jpegRateSteps(bool audio, int standard)
{
    // With audio the standard is not consulted, and the list starts at 5, not 1.
    if (audio)
        return "5,10,15,20,25,30";
    return standard == standard576 ? "1,5,10,15,20,25" : "1,5,10,15,20,25,30";
}

bool isQuirkModel(std::string_view text) { return text == quirkModel; }
