// The single-profile JPEG stream: parts behind the 18-byte separator, the
// frame clock from "X-Time:" and the "X-Tag:" counter, audio parts in
// between.
#include <string_view>

#include "core/TextReaders.h"
#include "media/StreamFraming.h"
#include "media/StreamSingleProfile.h"

namespace {

constexpr std::string_view firstSeparator = "\r\n\r\n--myboundary\r\n";
constexpr uint32_t codeJpeg = 8;
constexpr uint8_t keyFrame = 1;

// synced is set only once the search has moved the state on to Part; until then the call just
// passes on the step from skipPast.
StreamStep sync(StreamState& state, const char* begin, const char* end)
{
    StreamStep s = framing::skipPast(state, begin, end, firstSeparator);
    if (state.phase == StreamState::Phase::Part)
        state.synced = true;
    return s;
}

// Turns one framed part into audio or video. The clock is updated before the two separate, so
// audio parts move it as well.
StepKind meaning(StreamState& state, const framing::FramedPart& framed, StreamPart& part, const char*& rule)
{
    const char* b = framed.begin;
    const framing::PartHeaders& h = framed.headers;
    std::string_view type = framing::typeToken(b, h.type);
    bool audio = type == singleprofile::typeWav;
    // The tag is what places a part within its second, so audio without one is refused, with rule
    // naming the reason.
    if (audio && !h.tag.present) {
        rule = "audio part without X-Tag";
        return StepKind::Broken;
    }
    int64_t tag = framing::decimalOrZero(b, h.tag);
    int64_t seconds = 0;
    // A part without a type keeps the clock where it was.
    if (h.type.present && h.time.present && readCalendarTime(b + h.time.from, b + h.time.to, seconds)) {
        // A new second makes its first tag the base, index 0. A base of 0 counts as not yet set,
        // so the next timed part sets it again.
        if (seconds != state.frameSeconds || state.tagBase == 0) {
            state.frameIndex = 0;
            state.tagBase = tag;
        }
        state.frameSeconds = seconds;
        state.frameIndex = tag - state.tagBase;
    }
    // With base 100 and 25 frames a second, tag 103 gives index 3 and 120 ms. A rate of zero or
    // less counts as 30, which also avoids dividing by zero. The result is not limited to 999:
    // index 30 at 25 gives 1200.
    int64_t milliseconds = state.frameIndex * 1000 / (state.framesPerSecond > 0 ? state.framesPerSecond : 30);
    state.frameMilliseconds = milliseconds;
    if (audio)
        return singleprofile::audioPart(state, framed, part);

    part.payload = framed.payload;
    part.length = framed.length;
    part.codecCode = codeJpeg;
    part.frameType = keyFrame;
    part.seconds = state.frameSeconds;
    part.milliseconds = milliseconds;
    // hasStatus tells a part without the alarm header from one whose status is 0.
    part.hasStatus = h.alarm.present;
    part.status = static_cast<uint32_t>(framing::decimalOrZero(b, h.alarm));
    return StepKind::Video;
}

const framing::Framing mjpegFraming = {singleprofile::separator, sync, meaning};

} // namespace

StreamStep mjpegStep(StreamState& state, const char* begin, const char* end, StreamPart& part)
{
    return framing::step(mjpegFraming, state, begin, end, part);
}
