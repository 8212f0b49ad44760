/*
 * Compresses YUV pictures to JPEG and prepares the result for sharing between senders. JpegEncoder
 * produces the bytes, and makeEncodedPicture wraps them with their CRC and the offset for a stamp.
 * At send time stampSegment builds the segment that belongs at that offset, so the shared bytes
 * are never altered.
 */
#include "Jpeg.h"

#include <cstdio>
#include <turbojpeg.h>

#include "Crc32.h"

namespace tavcam {

EncodedPicture makeEncodedPicture(std::string bytes)
{
    EncodedPicture p;
    // Must run before bytes is moved into the shared string below.
    p.crc = crc32(bytes.data(), bytes.size());
    // Behind SOI, and behind a JFIF segment when there is one, which readers
    // expect to come first.
    size_t at = 2;
    if (bytes.size() >= 6 && static_cast<uint8_t>(bytes[2]) == 0xFF && static_cast<uint8_t>(bytes[3]) == 0xE0) {
        // The big-endian length counts its own two bytes but not the marker: a length of 16 puts
        // the stamp at 2 + 2 + 16 = 20. A length running past the data leaves the offset at 2.
        size_t length = static_cast<uint8_t>(bytes[4]) << 8 | static_cast<uint8_t>(bytes[5]);
        if (2 + 2 + length <= bytes.size())
            at = 2 + 2 + length;
    }
    p.insertAt = at;
    p.bytes = std::make_shared<const std::string>(std::move(bytes));
    return p;
}

std::string stampSegment(int64_t sentMicros, int camera, uint64_t frame, const EncodedPicture& picture)
{
    char text[160];
    int n = std::snprintf(text, sizeof text, "tavcam-sent-us=%lld cam=%d frame=%llu len=%zu crc32=%08x",
                          static_cast<long long>(sentMicros), camera, static_cast<unsigned long long>(frame),
                          picture.bytes ? picture.bytes->size() : 0, picture.crc);
    if (n < 0)
        n = 0;
    // snprintf returns the length it wanted to write, which can exceed the buffer; the terminating
    // zero is not sent.
    if (n > static_cast<int>(sizeof text) - 1)
        n = sizeof text - 1;
    std::string out;
    out.reserve(4 + n);
    // A JPEG segment length includes its own two bytes, so 70 characters of text are announced as
    // 72, high byte first.
    size_t length = 2 + static_cast<size_t>(n);
    out += static_cast<char>(0xFF);
    out += static_cast<char>(0xFE);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out.append(text, n);
    return out;
}

JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) { }

JpegEncoder::~JpegEncoder()
{
    if (handle_)
        tjDestroy(static_cast<tjhandle>(handle_));
}

bool JpegEncoder::encode(const YuvPicture& picture, int quality, std::string& out, std::string* error)
{
    if (!handle_) {
        if (error)
            *error = "turbojpeg: no compressor";
        return false;
    }
    const unsigned char* planes[3] = {picture.y.data(), picture.u.data(), picture.v.data()};
    // 4:2:0 chroma rows have half the width, rounded up: 321 bytes for a width of 641.
    int strides[3] = {picture.width, (picture.width + 1) / 2, (picture.width + 1) / 2};
    // A null buffer makes the library allocate the output, so it has to go back through tjFree on
    // both paths.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    int rc = tjCompressFromYUVPlanes(static_cast<tjhandle>(handle_), planes, picture.width, strides, picture.height,
                                     TJSAMP_420, &buffer, &size, quality, TJFLAG_FASTDCT);
    if (rc != 0) {
        if (error)
            *error = tjGetErrorStr2(static_cast<tjhandle>(handle_));
        if (buffer)
            tjFree(buffer);
        return false;
    }
    out.assign(reinterpret_cast<const char*>(buffer), size);
    tjFree(buffer);
    return true;
}

} // namespace tavcam
