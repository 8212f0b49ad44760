// The framing the stream forms share: the response head, a part's own
// header block, the strict length and the bytes that prove it, the
// separator between parts, and resynchronisation after a broken part. The
// forms differ only in how they find their first part and in what a framed
// part means (StreamForms' files).
#ifndef TAVPI_MEDIA_STREAMFRAMING_H
#define TAVPI_MEDIA_STREAMFRAMING_H

#include <cstdint>
#include <string_view>

#include "media/StreamParts.h"

namespace framing {

using ::HeaderValue;
using ::PartHeaders;

// A part found framed right, handed to its form.
struct FramedPart {
    const char* begin; // the step's begin; offsets below count from it
    PartHeaders headers;
    uint32_t payload;
    uint32_t length;
};

// What a form makes of a framed part: Video, Audio or Skipped; Broken with
// rule set when a header the part needs is missing (the state must then be
// left as it was).
using PartMeaning = StepKind (*)(StreamState& state, const FramedPart& framed, StreamPart& part, const char*& rule);

// Where a form's first part starts, once the response head was checked:
// Skipped with the bytes in front of it, or NeedMore.
using PartSync = StreamStep (*)(StreamState& state, const char* begin, const char* end);

struct Framing {
    // The bytes between a part's closing line end and the next part's
    // headers.
    std::string_view separator;
    PartSync sync;
    PartMeaning meaning;
};

// One step of a stream of this framing.
StreamStep step(const Framing& framing, StreamState& state, const char* begin, const char* end, StreamPart& part);

// The boundary line every separator ends with.
constexpr std::string_view boundaryLine = "--myboundary\r\n";

// Offset of pattern in [begin + from, end), or UINT32_MAX.
uint32_t find(const char* begin, uint32_t from, const char* end, std::string_view pattern);

// The value's bytes as a view.
inline std::string_view text(const char* begin, const HeaderValue& v)
{
    return std::string_view(begin + v.from, v.to - v.from);
}

// A header's decimal value read as atoi reads it; no digits read as 0.
int64_t decimalOrZero(const char* begin, const HeaderValue& v);

// Skipped up to a pattern searched from the start, the pattern included; or
// the bytes that cannot begin it consumed (counted against the scan limit).
StreamStep skipPast(StreamState& state, const char* begin, const char* end, std::string_view pattern);

// Profile streams: synchronised on the response's content type, the first
// part opens at the first boundary line after it.
StreamStep profileSync(StreamState& state, const char* begin, const char* end);

// The type token of a part: the first blank-delimited word of its
// "Content-Type:" value (empty without one).
std::string_view typeToken(const char* begin, const HeaderValue& v);

} // namespace framing

// The forms, one file each.
StreamStep mjpegStep(StreamState& state, const char* begin, const char* end, StreamPart& part);
StreamStep mpeg4Step(StreamState& state, const char* begin, const char* end, StreamPart& part);
StreamStep profileJpegStep(StreamState& state, const char* begin, const char* end, StreamPart& part);
StreamStep profileH264Step(StreamState& state, const char* begin, const char* end, StreamPart& part);

#endif
