// What the single-profile forms (JPEG and MPEG-4) share: their framing's
// line ends, their frame clock and their audio parts.
#ifndef TAVPI_MEDIA_STREAMSINGLEPROFILE_H
#define TAVPI_MEDIA_STREAMSINGLEPROFILE_H

#include <string_view>

#include "media/StreamFraming.h"

namespace singleprofile {

// A blank line between a part's payload and the next boundary line.
constexpr uint8_t lineEnds = 2;
constexpr std::string_view typeWav = "audio/wav";

// The frame clock: the seconds of "X-Time:" and the frame's number within
// them. Until the camera's time came (cameraTime), a part is stamped with
// the time it arrived.
struct Clock : FormState {
    bool cameraTime = false;
    int64_t frameSeconds = 0;
    int64_t frameMilliseconds = 0;
    int64_t frameIndex = 0;
    int64_t tagBase = 0;
};

// The part's time: the camera's clock, or when it arrived.
inline void stamp(const StreamState& state, const Clock& clock, int64_t milliseconds, StreamPart& part)
{
    if (clock.cameraTime) {
        part.seconds = clock.frameSeconds;
        part.milliseconds = milliseconds;
    } else {
        part.seconds = state.arrivalMilliseconds / 1000;
        part.milliseconds = state.arrivalMilliseconds % 1000;
    }
}

// An audio part on the single-profile audio clock, which then advances.
inline StepKind audioPart(const StreamState& state, Clock& clock, const framing::FramedPart& framed, StreamPart& part)
{
    part.payload = framed.payload;
    part.length = framed.length;
    stamp(state, clock, clock.frameMilliseconds, part);
    clock.frameMilliseconds += state.audioStep;
    return StepKind::Audio;
}

} // namespace singleprofile

#endif
