// The single-profile MPEG-4 stream: the JPEG stream's framing, parts from
// the first key frame on, the configuration header of that key frame put in
// front of every key frame.
#include <string_view>
#include <vector>

#include "core/TextReaders.h"
#include "media/StreamFraming.h"
#include "media/StreamScan.h"
#include "media/StreamSingleProfile.h"

namespace {

constexpr std::string_view typeMpeg4 = "image/mpeg4";
constexpr std::string_view contentType = "Content-Type:";
// The explicit length is needed because the literal begins with zero bytes: without it the view
// would end at the first of them and be empty.
constexpr std::string_view configStart = std::string_view("\x00\x00\x01\x01\x00\x00\x01\x20", 8);
constexpr std::string_view pictureStart = std::string_view("\x00\x00\x01\xB6", 4);
constexpr uint32_t codeMpeg4 = 0x20;
constexpr uint8_t keyFrame = 1;
constexpr uint8_t deltaFrame = 2;

struct Mpeg4State : singleprofile::Clock {
    // The configuration bytes of the connection's first key frame.
    std::vector<uint8_t> configHeader;
};

std::unique_ptr<FormState> newState(const StreamState&) { return std::unique_ptr<FormState>(new Mpeg4State); }

// Behind the response head (and the boundary line that may follow it); a
// stream without a head opens at its first "Content-Type:".
StreamStep sync(StreamState& state, const char* begin, const char* end)
{
    StreamStep s;
    const uint32_t available = static_cast<uint32_t>(end - begin);
    if (state.headLength == 0) {
        uint32_t found = framing::find(begin, 0, end, contentType);
        if (found == NotFound)
            return framing::skipPast(state, begin, end, contentType);
        s.consumed = found;
    } else {
        // The head was read: the first part, or the boundary line in front
        // of it, follows it.
        uint32_t at = 0;
        std::string_view line = state.boundary.plainLine();
        uint32_t n = available - at < line.size() ? available - at : static_cast<uint32_t>(line.size());
        if (std::string_view(begin + at, n) == line.substr(0, n)) {
            if (n < line.size())
                return s;
            at += n;
        }
        s.consumed = at;
    }
    state.synced = true;
    state.phase = StreamState::Phase::Part;
    // Skipped even with nothing consumed: the phase moved on.
    s.kind = StepKind::Skipped;
    return s;
}

void takeConfiguration(Mpeg4State& state, const framing::FramedPart& framed)
{
    state.configHeader.clear();
    const char* b = framed.begin;
    uint32_t end = framed.payload + framed.length;
    uint32_t config = findBytes(b, framed.payload, end, configStart);
    uint32_t picture = findBytes(b, framed.payload, end, pictureStart);
    if (config == NotFound || picture == NotFound || config >= picture)
        return;
    try {
        state.configHeader.assign(b + config, b + picture);
    } catch (...) {
        state.configHeader.clear();
    }
}

StepKind meaning(StreamState& state, const framing::FramedPart& framed, StreamPart& part, const char*& rule)
{
    Mpeg4State& own = framing::own<Mpeg4State>(state);
    const char* b = framed.begin;
    const framing::PartHeaders& h = framed.headers;
    std::string_view type = framing::typeToken(b, h.type);
    bool audio = type == singleprofile::typeWav;
    if (audio && !h.tag.present) {
        rule = "audio part without X-Tag";
        return StepKind::Broken;
    }
    bool tagged = h.tag.present;
    if (tagged && type == typeMpeg4)
        own.frameMilliseconds = 0;
    int64_t seconds = 0;
    if (h.time.present && readCalendarTime(b + h.time.from, b + h.time.to, seconds)) {
        own.cameraTime = true;
        own.frameIndex = 0;
        own.frameSeconds = seconds;
    }
    int64_t milliseconds = own.frameIndex * 1000 / (state.framesPerSecond > 0 ? state.framesPerSecond : 1);
    if (audio)
        return singleprofile::audioPart(state, own, framed, part);

    if (tagged && !state.haveKeyFrame) {
        takeConfiguration(own, framed);
        state.haveKeyFrame = true;
    }
    if (!state.haveKeyFrame)
        return StepKind::Skipped;
    part.payload = framed.payload;
    part.length = framed.length;
    part.codecCode = codeMpeg4;
    part.frameType = tagged ? keyFrame : deltaFrame;
    if (tagged) {
        part.prefix = own.configHeader.data();
        part.prefixLength = static_cast<uint32_t>(own.configHeader.size());
    }
    singleprofile::stamp(state, own, milliseconds, part);
    part.hasStatus = h.alarm.present;
    part.status = static_cast<uint32_t>(framing::decimalOrZero(b, h.alarm));
    ++own.frameIndex;
    return StepKind::Video;
}

const framing::Framing mpeg4Framing = {singleprofile::lineEnds, sync, meaning, newState};

} // namespace

StreamStep mpeg4Step(StreamState& state, const char* begin, const char* end, StreamPart& part)
{
    return framing::step(mpeg4Framing, state, begin, end, part);
}
