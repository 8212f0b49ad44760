// The moving test picture: colour bars sliding sideways, a box bouncing
// across them, and lines of text (camera, frame counter, time) on a dark
// band, drawn straight into Y, Cb and Cr planes (4:2:0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavcam {

struct YuvPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, u, v; // chroma planes are (w+1)/2 x (h+1)/2

    void resize(int w, int h);
};

// detail 0 is a clean picture; higher values add a fixed grain that costs
// the encoder more bits, to make frames of a chosen size.
void drawPattern(YuvPicture& picture, uint64_t frame, int detail, const std::vector<std::string>& lines);

} // namespace tavcam
