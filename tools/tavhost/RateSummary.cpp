/*
 * Counts pictures per camera in a ring of one-second slots, works out the rate at which they
 * arrive, and prints it beside the rate asked for and the rate reported. picture and connected
 * feed the ring and its start mark, measure reads them without changing anything, and printRate
 * shows figures its caller has gathered.
 */
#include "RateSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "LogText.h"

namespace {

int64_t secondOf(double at) { return at < 0 ? 0 : static_cast<int64_t>(at); }

} // namespace

void RateMeter::picture(int device, double at)
{
    Counts& counts = devices_[device];
    const int64_t second = secondOf(at);
    // Slots are reused, so each second skipped has to be zeroed: from 10 to 13 clears 11, 12 and
    // 13. The first picture clears the whole ring. A picture from a second before the latest is
    // not counted.
    if (second > counts.last) {
        // The seconds since the last picture had none.
        const int64_t gap = counts.last < 0 ? Ring : std::min<int64_t>(second - counts.last, Ring);
        for (int64_t s = std::max<int64_t>(0, second - gap + 1); s <= second; ++s)
            counts.perSecond[s % Ring] = 0;
        counts.last = second;
    }
    if (second == counts.last)
        ++counts.perSecond[second % Ring];
}

void RateMeter::connected(int device, double at) { devices_[device].connected = secondOf(at); }

RateMeter::Measure RateMeter::measure(int device) const
{
    Measure measure;
    auto found = devices_.find(device);
    if (found == devices_.end() || found->second.last < 0)
        return measure;
    const Counts& counts = found->second;
    // Whole seconds only: not the one the connection began in, nor the one
    // the last picture came in.
    const int64_t end = counts.last;
    // Connected in second 5 with the last picture in 9, seconds 6 to 8 count, if Window reaches
    // back that far. Window has to stay below Ring, or the oldest slot would already be reused.
    int64_t begin = std::max<int64_t>(0, end - Window);
    if (counts.connected >= begin)
        begin = counts.connected + 1;
    // No whole second yet: known stays unset rather than giving a rate of 0.
    if (end - begin < 1)
        return measure;
    uint64_t pictures = 0;
    for (int64_t s = begin; s < end; ++s)
        pictures += counts.perSecond[s % Ring];
    measure.known = true;
    measure.seconds = static_cast<int>(end - begin);
    measure.perSecond = static_cast<double>(pictures) / static_cast<double>(measure.seconds);
    return measure;
}

void printRate(int device, const RateFigures& f)
{
    if (f.requested < 0 && f.reported < 0 && !f.arrived.known)
        return;
    std::printf("    rate: asked %s, the plug-in reports %s",
                f.requested >= 0 ? (std::to_string(f.requested) + " fps").c_str() : "nothing (1 fps)",
                f.reported >= 0 ? (std::to_string(f.reported) + " fps").c_str() : "nothing");
    if (f.arrived.known)
        std::printf(", %.1f pictures a second arrived (the last %d s)", f.arrived.perSecond, f.arrived.seconds);
    if (!f.steps.empty())
        std::printf(", the camera offers %s", f.steps.c_str());
    // The tolerance is a tenth of the reported rate but at least 1: 2.5 at 25 fps, 1 at 5 fps.
    const bool differs = f.arrived.known && f.reported >= 0 &&
                         std::fabs(f.arrived.perSecond - f.reported) > std::fmax(1.0, f.reported / 10.0);
    if (f.notOffered)
        std::printf(" (the rate asked for is not one of them)");
    else if (f.requested >= 0 && f.reported >= 0 && f.requested != f.reported)
        std::printf(" (it does not run at the rate asked for)");
    if (differs)
        std::printf(" (not the rate it reports)");
    std::printf("\n");
    if (differs) {
        char text[160];
        std::snprintf(text, sizeof text, "camera %d: the plug-in reports %d fps, but %.1f pictures a second arrived",
                      device, f.reported, f.arrived.perSecond);
        hostLine("warning", text);
    }
}
