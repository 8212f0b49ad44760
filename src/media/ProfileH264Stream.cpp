// The profile H.264 stream: one NAL unit a part, delivered from the first
// key unit (IDR slice or parameter set) on.
#include "media/StreamProfile.h"

namespace {

constexpr std::string_view typeH264 = "video/x-h264";
constexpr uint32_t codeH264 = 0x40;
constexpr uint8_t keyFrame = 1;
constexpr uint8_t deltaFrame = 2;

bool isKeyUnit(int nal) { return nal == 5 || nal == 7 || nal == 8; }

StepKind meaning(StreamState& state, const framing::FramedPart& framed, StreamPart& part, const char*&)
{
    std::string_view type = framing::typeToken(framed.begin, framed.headers.type);
    profileparts::readTimeAndStatus(state, framed, part);
    if (!profileparts::contains(type, typeH264))
        return profileparts::audioOrSkipped(type, framed, part);
    uint8_t frameType = deltaFrame;
    // The unit type follows a four-byte start code.
    if (framed.length >= 5 && isKeyUnit(static_cast<unsigned char>(framed.begin[framed.payload + 4]) & 0x1F)) {
        frameType = keyFrame;
        state.haveKeyFrame = true;
    }
    // A status word counts even on a unit that is not delivered.
    if (!state.haveKeyFrame)
        return StepKind::Skipped;
    part.payload = framed.payload;
    part.length = framed.length;
    part.codecCode = codeH264;
    part.frameType = frameType;
    return StepKind::Video;
}

const framing::Framing profileH264Framing = {profileparts::lineEnds, framing::profileSync, meaning, nullptr};

} // namespace

StreamStep profileH264Step(StreamState& state, const char* begin, const char* end, StreamPart& part)
{
    return framing::step(profileH264Framing, state, begin, end, part);
}
