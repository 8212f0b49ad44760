// What the profile forms (JPEG and H.264) share: their framing's line ends,
// their time stamps and status words, and their audio parts.
#ifndef TAVPI_MEDIA_STREAMPROFILE_H
#define TAVPI_MEDIA_STREAMPROFILE_H

#include <string_view>

#include "media/StreamFraming.h"

namespace profileparts {

// The next part's boundary line right behind a part's closing line end.
constexpr uint8_t lineEnds = 1;

// Time and status of a part into part; audio types answer Audio, others
// Skipped (the caller decides on its video type first).
void readTimeAndStatus(const StreamState& state, const framing::FramedPart& framed, StreamPart& part);
StepKind audioOrSkipped(std::string_view type, const framing::FramedPart& framed, StreamPart& part);

inline bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

} // namespace profileparts

#endif
