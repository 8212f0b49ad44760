#include "media/StreamProfile.h"

#include "host/HostRecords.h"
#include "media/StreamScan.h"

namespace profileparts {
namespace {

constexpr std::string_view typeMulaw = "audio/x-mulaw";
constexpr std::string_view typeAdpcm = "audio/x-adpcm";

// Hexadecimal digits of a status word; none read as 0.
uint32_t statusWord(const char* begin, const framing::HeaderValue& v)
{
    uint32_t value = 0;
    if (!readStatusWord(begin, v.from, v.to, value))
        return 0;
    return value;
}

} // namespace

void readTimeAndStatus(const StreamState& state, const framing::FramedPart& framed, StreamPart& part)
{
    const char* b = framed.begin;
    const framing::PartHeaders& h = framed.headers;
    // Without the camera's time (or with one that cannot be read) a part is
    // stamped with the time it arrived.
    int64_t stamp = state.arrivalMilliseconds;
    if (h.timestamp.present && !readTimestamp(b, h.timestamp.from, h.timestamp.to, stamp))
        stamp = state.arrivalMilliseconds;
    part.seconds = stamp / 1000;
    part.milliseconds = stamp % 1000;
    part.hasStatus = h.status.present;
    part.status = h.status.present ? statusWord(b, h.status) : 0;
}

StepKind audioOrSkipped(std::string_view type, const framing::FramedPart& framed, StreamPart& part)
{
    // Substring match, so parameters around the type name do not prevent it.
    bool mulaw = contains(type, typeMulaw);
    bool adpcm = !mulaw && contains(type, typeAdpcm);
    if (!mulaw && !adpcm) {
        part.hasStatus = false;
        return StepKind::Skipped;
    }
    part.payload = framed.payload;
    part.length = framed.length;
    part.audioCoding = adpcm ? TAV_AUDIO_G726 : TAV_AUDIO_MULAW;
    part.swapNibbles = adpcm;
    part.hasStatus = false;
    return StepKind::Audio;
}

} // namespace profileparts
