// What the single-profile forms (JPEG and MPEG-4) share: their separator
// and their audio parts.
#ifndef TAVPI_MEDIA_STREAMSINGLEPROFILE_H
#define TAVPI_MEDIA_STREAMSINGLEPROFILE_H

#include <string_view>

#include "media/StreamFraming.h"

namespace singleprofile {

// Behind a part's closing line end: the rest of the 18-byte separator.
constexpr std::string_view separator = "\r\n--myboundary\r\n";
constexpr std::string_view typeWav = "audio/wav";

// An audio part on the single-profile audio clock, which then advances.
inline StepKind audioPart(StreamState& state, const framing::FramedPart& framed, StreamPart& part)
{
    part.payload = framed.payload;
    part.length = framed.length;
    part.seconds = state.frameSeconds;
    part.milliseconds = state.frameMilliseconds;
    state.frameMilliseconds += state.audioStep;
    return StepKind::Audio;
}

} // namespace singleprofile

#endif
