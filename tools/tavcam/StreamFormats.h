// The camera's own codes for its single-profile streams: resolution codes to
// picture sizes, frame-rate indexes to frames per second, quality codes to
// encoder settings.
#pragma once

namespace tavcam {

struct PictureSize {
    int width;
    int height;
};

// videoMode 1 is the 576-line system; every other value the 480-line one.
PictureSize jpegSizeOf(int code, int videoMode);
PictureSize mpeg4SizeOf(int code, int videoMode);
// The frame-rate index of the MPEG-4 stream; the finer ladder belongs to the
// cameras whose maker word names "Corvane".
int mpeg4RateOf(int index, bool finerLadder, int videoMode);
// Camera quality code (0 best .. 4 worst) to a JPEG quality of 1..100.
int jpegQualityOf(int code);
// The same code to the MPEG-4 quantiser and the H.264 constant rate factor.
int mpeg4QuantiserOf(int code);
int h264RateFactorOf(int code);

} // namespace tavcam
