#include "device/TavDevice.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include <tinyxml.h>

#include "core/Log.h"
#include "core/PluginInstance.h"
#include "core/TextReaders.h"
#include "device/TavGio.h"
#include "media/TavInput.h"
#include "ptz/CProtocol.h"

namespace {

int clampCount(int count) { return count < 0 ? 0 : (count > 1 ? 1 : count); }

// Calls visit(begin, end) for every non-empty ";"-separated token.
template <typename Visit> void forEachToken(const char* text, Visit visit)
{
    if (!text)
        return;
    const char* start = text;
    // The terminator is handled like a separator so that the last token is visited too: "5;;15"
    // yields "5" and "15".
    for (const char* p = text;; ++p) {
        if (*p == ';' || *p == '\0') {
            if (p > start)
                visit(start, p);
            if (*p == '\0')
                break;
            start = p + 1;
        }
    }
}

} // namespace

// control receives settings and cameraAuth, which are declared before it in the class and are
// therefore already constructed.
TavDevice::TavDevice(int number_) : control(pluginInstance().getMaker(), settings, cameraAuth), number(number_)
{
    settings.cameraPort = pluginInstance().getDefaultPort();
}

TavDevice::~TavDevice()
{
    // A count of 0 never leaves an object behind, so each pointer is the
    // whole of its kind.
    delete input;
    input = nullptr;
    delete trigger;
    trigger = nullptr;
    delete output;
    output = nullptr;
    delete ptzProtocol;
    ptzProtocol = nullptr;
    // The vector holds owning raw pointers, so each element is deleted before the list is cleared.
    for (Resolution* resolution : camera.resolutions)
        delete resolution;
    camera.resolutions.clear();
}

void TavDevice::tick(uint32_t, uint16_t) { }
void TavDevice::webServicesCommand(const TiXmlElement*) { }
void TavDevice::describeAnalytics(TiXmlElement*) { }
void TavDevice::hostData(const void*, uint32_t, uint8_t) { }

void TavDevice::setInputCount(int count)
{
    inputCount = clampCount(count);
    if (inputCount == 1 && !input) {
        input = new (std::nothrow) TavInput(settings, number, 0);
        if (input) {
            input->cameraAuth = &cameraAuth;
            // One lookup of the camera's name serves both connections.
            input->shareAddress(control.cameraAddress());
        }
    } else if (inputCount == 0 && input) {
        delete input;
        input = nullptr;
    }
}

void TavDevice::setOutputCount(int count)
{
    outputCount = clampCount(count);
    if (outputCount == 1 && !output) {
        output = new (std::nothrow) TavGio(this, "Alarm Output", reportOutputChange);
        // Lets releaseAlarmOutput look at the new output on a later cycle. Deleting the output
        // leaves the flag alone, as releaseAlarmOutput clears it when it finds no output.
        outputToRelease = output != nullptr;
    } else if (outputCount == 0 && output) {
        delete output;
        output = nullptr;
    }
}

void TavDevice::setTriggerCount(int count)
{
    triggerCount = clampCount(count);
    if (triggerCount == 1 && !trigger) {
        trigger = new (std::nothrow) TavGio(this, "Trigger Input", reportInputChange);
    } else if (triggerCount == 0 && trigger) {
        delete trigger;
        trigger = nullptr;
    }
}

void TavDevice::setRateSteps(const char* text)
{
    camera.rateSteps.clear();
    std::vector<int> steps;
    size_t offered = 0;
    forEachToken(text, [&steps, &offered](const char* begin, const char* end) {
        // Counted before the limit is checked, so that the warning can tell how many were dropped.
        ++offered;
        int rate = 0;
        if (steps.size() < MaxRateSteps) {
            readDecimal(begin, end, listNumber, rate);
            steps.push_back(rate);
        }
    });
    if (offered > steps.size())
        logMessage(LogWarning, "%s camera offers %zu frame rates, %zu kept", settings.ipAddress.c_str(), offered,
                   steps.size());
    // Sorting comes after the limit, so the first MaxRateSteps in the camera's order are kept, not
    // the lowest. "30;5;15" is stored as "5,15,30", and duplicates stay.
    std::sort(steps.begin(), steps.end());
    for (size_t i = 0; i < steps.size(); ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(steps[i]));
        if (i > 0)
            camera.rateSteps += ',';
        camera.rateSteps += number;
    }
}

void TavDevice::setResolutions(const char* text)
{
    // Frees the old entries, so a Resolution pointer taken from the list earlier is invalid after
    // this call.
    for (Resolution* resolution : camera.resolutions)
        delete resolution;
    camera.resolutions.clear();
    size_t offered = 0;
    forEachToken(text, [this, &offered](const char* begin, const char* end) {
        ++offered;
        // No size is written in more than a few characters; a longer name
        // is no resolution.
        if (camera.resolutions.size() >= MaxResolutions || static_cast<size_t>(end - begin) > MaxResolutionName)
            return;
        Resolution* resolution = new (std::nothrow) Resolution;
        if (!resolution)
            return;
        // The name keeps the camera's own spelling beside the parsed numbers: "1280x720" also
        // gives width 1280 and height 720.
        resolution->name.assign(begin, end);
        // The separator is usually "x"; a size cut short keeps what was read.
        readSize(begin, end, listNumber, resolution->width, resolution->height);
        camera.resolutions.push_back(resolution);
    });
    // Overlong names and failed allocations count as offered too, so the warning can appear with
    // fewer than MaxResolutions kept.
    if (offered > camera.resolutions.size())
        logMessage(LogWarning, "%s camera offers %zu resolutions, %zu kept", settings.ipAddress.c_str(), offered,
                   camera.resolutions.size());
}

// The identity creates the devices it names; defined here so that the ground
// layer never includes the device.
ipDevice* TavInstance::createDevice(int number) { return new TavDevice(number); }
