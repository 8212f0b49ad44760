// A 5 x 7 bitmap font for the text drawn into test pictures: digits,
// upper-case letters and a few signs. Other characters draw as blanks.
#pragma once

#include <cstdint>

namespace tavcam {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Seven rows, top first; bit 4 of a row is the leftmost pixel.
const uint8_t* glyphRows(char c);

} // namespace tavcam
