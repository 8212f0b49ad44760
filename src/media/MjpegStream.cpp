// The single-profile JPEG stream: parts behind a blank line and the boundary
// line, the frame clock from "X-Time:" and the "X-Tag:" counter, audio parts
// in between.
#include <cstring>
#include <string_view>

#include "core/TextReaders.h"
#include "media/StreamFraming.h"
#include "media/StreamSingleProfile.h"

namespace {

constexpr uint32_t codeJpeg = 8;
constexpr uint8_t keyFrame = 1;

// The frame clock, and the rate the camera kept in its last whole second
// (frames numbered in it; 0 before a second came whole).
struct MjpegClock : singleprofile::Clock {
    int64_t keptRate = 0;
    int64_t highestIndex = 0;
    bool firstSecond = true;
};

using Clock = MjpegClock;

std::unique_ptr<FormState> newState(const StreamState&) { return std::unique_ptr<FormState>(new Clock); }

// The milliseconds of a frame's number within its second: its share of the
// second at the rate the stream runs at (the one its camera kept in the last
// whole second, or the one asked for). A number past the rate (a rate the
// camera does not keep) stays in its second, a millisecond after the one
// before, so that the frames keep their order and the second after them.
int64_t indexMilliseconds(const Clock& clock, int64_t asked)
{
    // Rates and numbers past a million frames a second are no second's.
    constexpr int64_t most = 1000000;
    const int64_t kept = clock.keptRate > 0 ? clock.keptRate : asked > 0 ? asked : 1;
    const uint32_t rate = static_cast<uint32_t>(kept < most ? kept : most);
    const int64_t number = clock.frameIndex > 0 ? clock.frameIndex : 0;
    const uint32_t index = static_cast<uint32_t>(number < most ? number : most);
    if (index < rate)
        return index * 1000u / rate;
    const uint32_t past = (rate - 1) * 1000u / rate + (index - rate + 1);
    return past < 999 ? past : 999;
}

// The first part follows the first boundary line behind the response head;
// a stream without a head is read from its first blank line and boundary
// line on.
StreamStep sync(StreamState& state, const char* begin, const char* end)
{
    StreamStep s;
    if (state.headLength > 0) {
        s = framing::firstBoundaryLine(state, begin, end);
    } else {
        const std::string_view line = state.boundary.plainLine();
        char first[4 + sizeof state.boundary.text];
        std::memcpy(first, "\r\n\r\n", 4);
        std::memcpy(first + 4, line.data(), line.size());
        s = framing::skipPast(state, begin, end, std::string_view(first, 4 + line.size()));
    }
    if (state.phase == StreamState::Phase::Part)
        state.synced = true;
    return s;
}

StepKind meaning(StreamState& state, const framing::FramedPart& framed, StreamPart& part, const char*& rule)
{
    Clock& clock = framing::own<Clock>(state);
    const char* b = framed.begin;
    const framing::PartHeaders& h = framed.headers;
    std::string_view type = framing::typeToken(b, h.type);
    bool audio = type == singleprofile::typeWav;
    if (audio && !h.tag.present) {
        rule = "audio part without X-Tag";
        return StepKind::Broken;
    }
    int64_t tag = framing::decimalOrZero(b, h.tag);
    int64_t seconds = 0;
    // A part without a type keeps the clock where it was.
    if (h.type.present && h.time.present && readCalendarTime(b + h.time.from, b + h.time.to, seconds)) {
        // The first part of a second counts its frames from its number,
        // whatever that number is (0 too).
        if (seconds != clock.frameSeconds || !clock.cameraTime) {
            // A second that followed the one before came whole: the frames
            // numbered in it are the rate the camera keeps.
            if (clock.cameraTime && seconds == clock.frameSeconds + 1 && !clock.firstSecond)
                clock.keptRate = clock.highestIndex + 1;
            clock.firstSecond = !clock.cameraTime || seconds != clock.frameSeconds + 1;
            clock.frameIndex = 0;
            clock.highestIndex = 0;
            clock.tagBase = tag;
        }
        clock.cameraTime = true;
        clock.frameSeconds = seconds;
        clock.frameIndex = tag - clock.tagBase;
        if (clock.frameIndex > clock.highestIndex)
            clock.highestIndex = clock.frameIndex;
    }
    int64_t milliseconds = indexMilliseconds(clock, state.framesPerSecond);
    clock.frameMilliseconds = milliseconds;
    if (audio)
        return singleprofile::audioPart(state, clock, framed, part);

    part.payload = framed.payload;
    part.length = framed.length;
    part.codecCode = codeJpeg;
    part.frameType = keyFrame;
    singleprofile::stamp(state, clock, milliseconds, part);
    part.hasStatus = h.alarm.present;
    part.status = static_cast<uint32_t>(framing::decimalOrZero(b, h.alarm));
    return StepKind::Video;
}

const framing::Framing mjpegFraming = {singleprofile::lineEnds, sync, meaning, newState};

} // namespace

StreamStep mjpegStep(StreamState& state, const char* begin, const char* end, StreamPart& part)
{
    return framing::step(mjpegFraming, state, begin, end, part);
}
