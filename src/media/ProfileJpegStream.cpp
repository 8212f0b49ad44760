// The profile JPEG stream: parts found by their boundary line, times from
// "X-Timestamp:", status words from "X-Status:".
#include "media/StreamProfile.h"

namespace {

constexpr std::string_view typeJpeg = "image/jpeg";
constexpr uint32_t codeJpeg = 8;
constexpr uint8_t keyFrame = 1;

StepKind meaning(StreamState& state, const framing::FramedPart& framed, StreamPart& part, const char*&)
{
    std::string_view type = framing::typeToken(framed.begin, framed.headers.type);
    profileparts::readTimeAndStatus(state, framed, part);
    if (!profileparts::contains(type, typeJpeg))
        return profileparts::audioOrSkipped(type, framed, part);
    part.payload = framed.payload;
    part.length = framed.length;
    part.codecCode = codeJpeg;
    part.frameType = keyFrame;
    return StepKind::Video;
}

const framing::Framing profileJpegFraming = {profileparts::lineEnds, framing::profileSync, meaning, nullptr};

} // namespace

StreamStep profileJpegStep(StreamState& state, const char* begin, const char* end, StreamPart& part)
{
    return framing::step(profileJpegFraming, state, begin, end, part);
}
