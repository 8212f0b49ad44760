/*
 * Builds synthetic multipart camera streams in memory, the same bytes for the same arguments.
 * makeSample picks the form, seeds each payload with its frame index, wraps it in part headers and
 * appends it to one string, while the response header is kept apart. The two part wrappers put the
 * boundary on opposite sides of the payload, so each form's response header must match its
 * wrapper.
 */
#include "StreamSamples.h"

#include <cstdint>

namespace benchstream {
namespace {

// The boundary value already carries its two dashes; the delimiter lines below repeat it as it
// stands, without two more.
const char* const multipartType = "multipart/x-mixed-replace;boundary=--myboundary";
const char* const xTime = "X-Time: 2011-03-04 05:06:07\r\n";
constexpr size_t keyInterval = 30;

// Entropy-coded bytes: no CR, LF or ASCII letters, so that nothing in a
// payload resembles a header line.
std::string codedBytes(size_t length, uint32_t seed)
{
    std::string out(length, '\0');
    // The + 1 makes seed 0 start from 1: an xorshift state of 0 would stay 0 and give a constant
    // payload.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        unsigned char c = static_cast<unsigned char>(x);
        // Setting the top bit moves these bytes out of ASCII: CR 0x0D becomes 0x8D, 'A' 0x41
        // becomes 0xC1.
        if (c == '\r' || c == '\n' || (c >= 'A' && c <= 'z'))
            c = static_cast<unsigned char>(c | 0x80);
        out[i] = static_cast<char>(c);
    }
    return out;
}

std::string jpegPayload(size_t length, uint32_t seed)
{
    // The two markers take 4 bytes, so the result is exactly length bytes, or 4 when less is
    // asked.
    std::string body = codedBytes(length > 4 ? length - 4 : 0, seed);
    return std::string("\xFF\xD8", 2) + body + std::string("\xFF\xD9", 2);
}

std::string mpeg4Payload(bool key, size_t length, uint32_t seed)
{
    // The explicit length is needed: the literal starts with NUL and would otherwise give an empty
    // string.
    std::string picture = std::string("\x00\x00\x01\xB6", 4) + codedBytes(length, seed);
    if (!key)
        return picture;
    return std::string("\x00\x00\x01\x01\x00\x00\x01\x20", 8) + codedBytes(18, seed + 7) + picture;
}

std::string nalPayload(int type, size_t length, uint32_t seed)
{
    // Type 5 gives the byte 0x65, type 1 gives 0x61.
    return std::string("\x00\x00\x00\x01", 4) + static_cast<char>(0x60 | type) + codedBytes(length, seed);
}

// The boundary that closes this part also opens the next; Content-Length counts the payload alone,
// not the line ends after it.
std::string singlePart(const std::string& type, const std::string& payload, const std::string& extra)
{
    return "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n" + extra + "\r\n" +
           payload + "\r\n\r\n--myboundary\r\n";
}

std::string profilePart(const std::string& type, const std::string& payload, uint64_t stampMs)
{
    return "\r\n--myboundary\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(payload.size()) +
           "\r\nX-Timestamp: " + std::to_string(stampMs) + "\r\nX-Status: 0\r\n\r\n" + payload;
}

} // namespace

const char* formName(int form)
{
    // Indexed by Form, so the order must follow the enum.
    static const char* const names[] = {"mjpeg", "mpeg4", "profile-jpeg", "profile-h264"};
    return form >= 0 && form < 4 ? names[form] : "?";
}

Sample makeSample(int form, size_t payloadBytes, size_t frames)
{
    Sample s;
    s.frames = frames;
    switch (form) {
    case Mjpeg:
        s.header = std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + multipartType + "\r\n\r\n--myboundary\r\n";
        for (size_t i = 0; i < frames; ++i)
            s.parts += singlePart("image/jpeg", jpegPayload(payloadBytes, static_cast<uint32_t>(i)),
                                  "X-Tag: " + std::to_string(100 + i % 30) + "\r\n" + xTime);
        break;
    case Mpeg4:
        // Ends with the first boundary, since singlePart writes one only after its payload.
        s.header = std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + multipartType + "\r\n\r\n--myboundary\r\n";
        for (size_t i = 0; i < frames; ++i) {
            bool key = i % keyInterval == 0;
            // With 40960 payload bytes, frames 0 and 30 get 40960 and the others 8192.
            size_t length = key ? payloadBytes : payloadBytes / 5;
            s.parts += singlePart("image/mpeg4", mpeg4Payload(key, length, static_cast<uint32_t>(i)),
                                  (key ? std::string("X-Tag: 1\r\n") : std::string()) + xTime);
        }
        break;
    case ProfileJpeg:
        // No boundary here: profilePart begins with its own.
        s.header = std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + multipartType + "\r\n\r\n";
        for (size_t i = 0; i < frames; ++i)
            s.parts += profilePart("image/jpeg", jpegPayload(payloadBytes, static_cast<uint32_t>(i)),
                                   1300000000000ull + i * 33);
        break;
    case ProfileH264:
        s.header = std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + multipartType + "\r\n\r\n";
        for (size_t i = 0; i < frames; ++i) {
            bool key = i % keyInterval == 0;
            size_t length = key ? payloadBytes : payloadBytes / 5;
            s.parts += profilePart("video/x-h264", nalPayload(key ? 5 : 1, length, static_cast<uint32_t>(i)),
                                   1300000000000ull + i * 33);
        }
        break;
    }
    return s;
}

} // namespace benchstream
