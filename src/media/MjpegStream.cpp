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

using Clock = singleprofile::Clock;

std::unique_ptr<FormState> newState(const StreamState& core)
{
    std::unique_ptr<Clock> clock(new Clock);
    clock->frameSeconds = core.connectSeconds;
    return clock;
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
        if (seconds != clock.frameSeconds || clock.tagBase == 0) {
            clock.frameIndex = 0;
            clock.tagBase = tag;
        }
        clock.frameSeconds = seconds;
        clock.frameIndex = tag - clock.tagBase;
    }
    int64_t milliseconds = clock.frameIndex * 1000 / (state.framesPerSecond > 0 ? state.framesPerSecond : 30);
    clock.frameMilliseconds = milliseconds;
    if (audio)
        return singleprofile::audioPart(state, clock, framed, part);

    part.payload = framed.payload;
    part.length = framed.length;
    part.codecCode = codeJpeg;
    part.frameType = keyFrame;
    part.seconds = clock.frameSeconds;
    part.milliseconds = milliseconds;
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
