/*
 * Paints one numbered frame of the test picture into planar 4:2:0 memory. drawPattern() expects a
 * picture already sized by YuvPicture::resize(), with a width above zero because it takes
 * remainders by it. It paints in layers, each over the last: bars, optional grain, the box, the
 * dark band and then the text. Motion and grain are derived from the frame number alone, so the
 * same arguments give the same picture.
 */
#include "Pattern.h"

#include <algorithm>

#include "Font.h"

namespace tavcam {
namespace {

struct Colour {
    uint8_t y, u, v;
};

// White, yellow, cyan, green, magenta, red, blue, black.
const Colour bars[] = {
    {235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
    {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128},
};

// One step of a xorshift generator. Zero would stay zero for ever, so the seed must not be zero.
uint32_t grain(uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Clips the rectangle to the picture. Chroma is written on even rows only, and the right edge
// rounds up: luma columns 3 to 5 touch chroma columns 1 and 2.
void fillRect(YuvPicture& p, int x0, int y0, int w, int h, Colour c)
{
    int x1 = std::min(p.width, x0 + w), y1 = std::min(p.height, y0 + h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    int cw = (p.width + 1) / 2;
    for (int y = y0; y < y1; ++y) {
        std::fill(p.y.begin() + y * p.width + x0, p.y.begin() + y * p.width + x1, c.y);
        if ((y & 1) == 0)
            for (int x = x0 / 2; x < (x1 + 1) / 2; ++x) {
                p.u[(y / 2) * cw + x] = c.u;
                p.v[(y / 2) * cw + x] = c.v;
            }
    }
}

// Sets luma only, so the letters take the neutral chroma of the band under them. Pixels outside
// the picture are skipped one by one.
void drawText(YuvPicture& p, int x0, int y0, int scale, const std::string& text)
{
    int x = x0;
    for (char c : text) {
        const uint8_t* rows = glyphRows(c);
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < kGlyphWidth; ++col)
                if (rows[row] & (0x10 >> col))
                    for (int dy = 0; dy < scale; ++dy) {
                        int py = y0 + row * scale + dy;
                        if (py < 0 || py >= p.height)
                            continue;
                        for (int dx = 0; dx < scale; ++dx) {
                            int px = x + col * scale + dx;
                            if (px >= 0 && px < p.width)
                                p.y[py * p.width + px] = 235;
                        }
                    }
        x += (kGlyphWidth + 1) * scale;
    }
}

} // namespace

void YuvPicture::resize(int w, int h)
{
    width = w;
    height = h;
    // Starts black: luma 16, with both chroma planes at the neutral 128.
    y.assign(static_cast<size_t>(w) * h, 16);
    size_t chroma = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
    u.assign(chroma, 128);
    v.assign(chroma, 128);
}

void drawPattern(YuvPicture& p, uint64_t frame, int detail, const std::vector<std::string>& lines)
{
    const int barCount = 8;
    int barWidth = std::max(1, p.width / barCount);
    int shift = static_cast<int>((frame * 4) % static_cast<uint64_t>(p.width));
    // Bars, one column at a time, sliding right by four pixels a frame.
    for (int x = 0; x < p.width; ++x) {
        // With no shift and a width of 100, a bar is 12 wide and column 99 lands in bar 8, which
        // the last remainder wraps to bar 0.
        int bar = ((x + p.width - shift) % p.width) / barWidth % barCount;
        const Colour& c = bars[bar];
        for (int y = 0; y < p.height; ++y)
            p.y[y * p.width + x] = c.y;
    }
    int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    for (int x = 0; x < cw; ++x) {
        // Chroma column x takes the colour of luma column 2x, which keeps the planes sliding
        // together.
        int bar = ((2 * x + p.width - shift) % p.width) / barWidth % barCount;
        const Colour& c = bars[bar];
        for (int y = 0; y < ch; ++y) {
            p.u[y * cw + x] = c.u;
            p.v[y * cw + x] = c.v;
        }
    }
    if (detail > 0) {
        int amplitude = 12 * detail;
        // Seeded from the frame number, so the grain repeats for the same frame; the low bit keeps
        // the seed from being zero.
        uint32_t seed = static_cast<uint32_t>(frame * 2654435761u) | 1;
        for (size_t i = 0; i < p.y.size(); ++i) {
            seed = grain(seed);
            // Detail 1 has amplitude 12: a remainder by 25, less 12, moves luma by -12 to 12.
            int value = p.y[i] + static_cast<int>(seed % (2 * amplitude + 1)) - amplitude;
            p.y[i] = static_cast<uint8_t>(std::clamp(value, 16, 235));
        }
    }
    // A grey box bouncing between the edges.
    int box = std::max(8, p.height / 6);
    int spanX = std::max(1, p.width - box), spanY = std::max(1, p.height - box);
    // A triangle wave: with spanX 100, frame 20 gives 140, which folds back to 60.
    int bx = static_cast<int>((frame * 7) % (2 * spanX));
    int by = static_cast<int>((frame * 5) % (2 * spanY));
    if (bx > spanX)
        bx = 2 * spanX - bx;
    if (by > spanY)
        by = 2 * spanY - by;
    fillRect(p, bx, by, box, box, {128, 128, 128});
    // Text on a dark band along the top.
    int scale = std::max(1, p.height / 120);
    int lineHeight = (kGlyphHeight + 2) * scale;
    int band = lineHeight * static_cast<int>(lines.size()) + 2 * scale;
    fillRect(p, 0, 0, p.width, band, {16, 128, 128});
    for (size_t i = 0; i < lines.size(); ++i)
        drawText(p, 2 * scale, scale + static_cast<int>(i) * lineHeight + scale, scale, lines[i]);
}

} // namespace tavcam
