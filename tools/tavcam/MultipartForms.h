// The exact byte forms of the camera's streams. Both families answer with
//   HTTP/1.1 200 OK CR LF
//   Content-Type: multipart/x-mixed-replace;boundary=--myboundary CR LF
//   CR LF
// (the wire form, WireForm.h, can name another word and spell the header
// as other servers do, add chunked transfer coding, end a single-profile
// part with one CR LF before the boundary line, put more line ends behind
// a payload and leave the camera times out).
// Single-profile streams ("sjpeg.cgi", "mpeg4.cgi") then send "--myboundary"
// CR LF, so that the end of the response head and this line form the 18-byte
// separator CR LF CR LF "--myboundary" CR LF, and every part is
//   headers, CR LF, payload, the same 18-byte separator.
// Their headers, in this order:
//   Content-Type: image/jpeg | image/mpeg4 | audio/wav
//   Content-Length: <payload bytes>
//   X-Tag: <frame counter from 1>      every JPEG and audio part; MPEG-4 key frames only
//   X-Time: YYYY-MM-DD HH:MM:SS (UTC)  JPEG parts and MPEG-4 key frames
//   X-Alarm: <status word, decimal>    video parts
// Profile streams ("stream.cgi") send every part as
//   "--myboundary" CR LF, headers, CR LF, payload, CR LF
// so that each part after the first starts with CR LF "--myboundary" CR LF.
// Their headers:
//   Content-Type: video/x-h264 | image/jpeg | video/mpeg4 | audio/x-mulaw | audio/x-adpcm
//   Content-Length: <payload bytes>
//   X-Timestamp: <milliseconds since 1970, UTC>
//   X-Status: <status word, 8 hexadecimal digits>   video parts
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavcam {

class WireForm;

// The bytes that frame the parts of one stream.
struct StreamFraming {
    std::string responseHead; // through its blank line
    std::string boundaryLine; // "--myboundary" CR LF
    // Single-profile: what follows every payload, the 18 bytes CR LF CR LF
    // "--myboundary" CR LF in the family's form.
    std::shared_ptr<const std::string> singleTail;
    // Profile: what closes every payload, CR LF in the family's form.
    std::shared_ptr<const std::string> profileTail;
};

StreamFraming streamFraming(const WireForm& form, bool chunked);

struct SingleProfileHeaders {
    const char* type = "image/jpeg";
    std::string length; // normally the payload size in decimal
    std::optional<uint64_t> tag;
    std::optional<int64_t> timeSeconds; // seconds since 1970
    std::optional<uint32_t> alarm;
};

struct ProfileHeaders {
    const char* type = "video/x-h264";
    std::string length;
    std::optional<int64_t> timestampMillis;
    std::optional<uint32_t> status;
};

// Header lines followed by the empty line.
std::string singleProfileHeaders(const SingleProfileHeaders& h);
// Boundary line, header lines and the empty line.
std::string profilePartHead(const ProfileHeaders& h, const std::string& boundaryLine);

std::string formatUtc(int64_t seconds); // "2011-03-04 05:06:07"

} // namespace tavcam
