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
// them.
struct Clock : FormState {
    int64_t frameSeconds = 0;
    int64_t frameMilliseconds = 0;
    int64_t frameIndex = 0;
    int64_t tagBase = 0;
};

// An audio part on the single-profile audio clock, which then advances.
inline StepKind audioPart(const StreamState& state, Clock& clock, const framing::FramedPart& framed, StreamPart& part)
{
    part.payload = framed.payload;
    part.length = framed.length;
    part.seconds = clock.frameSeconds;
    part.milliseconds = clock.frameMilliseconds;
    clock.frameMilliseconds += state.audioStep;
    return StepKind::Audio;
}

} // namespace singleprofile

#endif
