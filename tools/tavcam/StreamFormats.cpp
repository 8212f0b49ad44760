/*
 * Looks up camera codes in fixed tables and has an answer for every code, even one outside its
 * table. Sizes and rates then fall back to entry 0, qualities to the middle entry 2.
 */
#include "StreamFormats.h"

namespace tavcam {
namespace {

struct SizeRow {
    PictureSize lines480;
    PictureSize lines576;
};

const SizeRow jpegSizes[] = {
    {{360, 240}, {360, 288}},
    {{720, 480}, {720, 576}},
    {{720, 240}, {720, 288}},
    {{720, 480}, {720, 576}},
};

const SizeRow mpeg4Sizes[] = {
    {{720, 480}, {720, 576}}, {{640, 480}, {640, 480}}, {{720, 224}, {720, 288}},
    {{640, 240}, {640, 240}}, {{352, 240}, {352, 288}}, {{320, 240}, {320, 240}},
};

// Index 0 is the system's full rate.
const int ordinaryRates[] = {0, 24, 15, 10, 5};
// The 0 is a marker that mpeg4RateOf() replaces by 25 or 30.
const int finerRates[] = {0, 20, 15, 12, 10, 7, 5, 3};

const int jpegQualities[] = {92, 85, 75, 60, 45};
// A larger number means coarser coding here, so these rise while the JPEG qualities fall.
const int mpeg4Quantisers[] = {2, 3, 5, 8, 12};
const int h264RateFactors[] = {18, 21, 24, 28, 32};

// An out-of-range code is not moved to the nearest end: 9 in a table of 5 gives entry 0.
template <typename T, int N> const T& clampedEntry(const T (&table)[N], int code)
{
    if (code < 0 || code >= N)
        code = 0;
    return table[code];
}

} // namespace

PictureSize jpegSizeOf(int code, int videoMode)
{
    const SizeRow& row = clampedEntry(jpegSizes, code);
    return videoMode == 1 ? row.lines576 : row.lines480;
}

PictureSize mpeg4SizeOf(int code, int videoMode)
{
    const SizeRow& row = clampedEntry(mpeg4Sizes, code);
    return videoMode == 1 ? row.lines576 : row.lines480;
}

int mpeg4RateOf(int index, bool finerLadder, int videoMode)
{
    // Index 5 gives 7 on the finer ladder, but is past the end of the ordinary one and so gives
    // the full rate.
    int rate = finerLadder ? clampedEntry(finerRates, index) : clampedEntry(ordinaryRates, index);
    if (rate == 0)
        rate = videoMode == 1 ? 25 : 30;
    return rate;
}

int jpegQualityOf(int code) { return code >= 0 && code < 5 ? jpegQualities[code] : jpegQualities[2]; }

int mpeg4QuantiserOf(int code) { return code >= 0 && code < 5 ? mpeg4Quantisers[code] : mpeg4Quantisers[2]; }

int h264RateFactorOf(int code) { return code >= 0 && code < 5 ? h264RateFactors[code] : h264RateFactors[2]; }

} // namespace tavcam
