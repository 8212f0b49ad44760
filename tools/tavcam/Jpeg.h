// JPEG pictures as the simulated cameras send them. Every picture carries a
// comment segment (marker FF FE) right after the SOI and JFIF segments whose
// text starts "tavcam-sent-us=": the wall-clock time in microseconds at which
// the camera queued the part, then the camera number, the frame number of the
// connection, and the length and CRC-32 of the picture without that segment,
// so that a reader can check that it arrived byte for byte:
//   tavcam-sent-us=1700000000123456 cam=3 frame=42 len=41234 crc32=1a2b3c4d
// The stamp is written at send time; the rest of the picture can be shared
// by many cameras.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Pattern.h"

namespace tavcam {

struct EncodedPicture {
    std::shared_ptr<const std::string> bytes; // encoder output, without stamp
    size_t insertAt = 0;                      // where the stamp segment goes
    uint32_t crc = 0;                         // CRC-32 of bytes
};

EncodedPicture makeEncodedPicture(std::string bytes);

// The comment segment, marker and length included.
std::string stampSegment(int64_t sentMicros, int camera, uint64_t frame, const EncodedPicture& picture);

class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // quality 1..100; false (with the library's message in error) on failure.
    bool encode(const YuvPicture& picture, int quality, std::string& out, std::string* error = nullptr);

private:
    void* handle_;
};

} // namespace tavcam
