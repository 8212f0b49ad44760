// The framing the stream forms share: the response head, a part's own
// header block, the strict length and the bytes that prove it, the
// separator between parts, and resynchronisation after a broken part. The
// forms differ only in how they find their first part and in what a framed
// part means (StreamForms' files).
#ifndef TAVPI_MEDIA_STREAMFRAMING_H
#define TAVPI_MEDIA_STREAMFRAMING_H

#include <cstdint>
#include <memory>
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

// What a form's framing is: the line ends its family's cameras put between
// a part's payload and the next boundary line (2, a blank line, for the
// single-profile streams; 1 for the profile streams), how it finds its first
// part, what a framed part means, and the state of its own it keeps.
struct Framing {
    uint8_t lineEnds;
    PartSync sync;
    PartMeaning meaning;
    std::unique_ptr<FormState> (*newState)(const StreamState& core);
};

// One step of a stream of this framing.
StreamStep step(const Framing& framing, StreamState& state, const char* begin, const char* end, StreamPart& part);

// The form's own state; the framing made it before the form's first step.
template <typename State> State& own(StreamState& state) { return static_cast<State&>(*state.own); }

// A character a boundary may have.
bool isBoundaryChar(char c);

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

// The first part opens behind the first boundary line from here on.
StreamStep firstBoundaryLine(StreamState& state, const char* begin, const char* end);

// Profile streams: synchronised on the response's content type (the head's,
// or without a head the family's in the stream), the first part opens at the
// first boundary line after it.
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
