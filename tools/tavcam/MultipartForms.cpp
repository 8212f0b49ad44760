/*
 * Holds the fixed byte strings of both stream families and formats the headers of their parts.
 * Optional fields that are unset produce no line at all, so the caller decides per part which
 * headers appear. The payload and the bytes after it are not added here.
 */
#include "MultipartForms.h"

#include <cstdio>
#include <ctime>

namespace tavcam {

const char kStreamResponseHead[] = "HTTP/1.1 200 OK\r\n"
                                   "Content-Type: multipart/x-mixed-replace;boundary=--myboundary\r\n"
                                   "\r\n";
const char kSingleProfileSeparator[] = "\r\n\r\n--myboundary\r\n";
const char kProfileBoundaryLine[] = "--myboundary\r\n";
const char kProfilePartEnd[] = "\r\n";

// sizeof also counts the terminating zero, hence the minus one: 4 + 12 + 2 = 18.
static_assert(sizeof kSingleProfileSeparator - 1 == kSingleProfileSeparatorLength, "separator is 18 bytes");

std::string formatUtc(int64_t seconds)
{
    // gmtime_r ignores the local time zone and fills the caller's own struct; 0 gives "1970-01-01
    // 00:00:00".
    time_t t = static_cast<time_t>(seconds);
    tm parts {};
    gmtime_r(&t, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string singleProfileHeaders(const SingleProfileHeaders& h)
{
    std::string out;
    out.reserve(160);
    out += "Content-Type: ";
    out += h.type;
    out += "\r\nContent-Length: ";
    // The length is sent as the text given and is not checked against the payload.
    out += h.length;
    out += "\r\n";
    if (h.tag) {
        out += "X-Tag: " + std::to_string(*h.tag) + "\r\n";
    }
    if (h.timeSeconds) {
        out += "X-Time: " + formatUtc(*h.timeSeconds) + "\r\n";
    }
    if (h.alarm) {
        out += "X-Alarm: " + std::to_string(*h.alarm) + "\r\n";
    }
    out += "\r\n";
    return out;
}

std::string profilePartHead(const ProfileHeaders& h)
{
    std::string out;
    out.reserve(160);
    out += kProfileBoundaryLine;
    out += "Content-Type: ";
    out += h.type;
    out += "\r\nContent-Length: ";
    out += h.length;
    out += "\r\nX-Timestamp: " + std::to_string(h.timestampMillis) + "\r\n";
    if (h.status) {
        char word[16];
        // Padded to eight upper-case digits: 42 becomes "0000002A".
        std::snprintf(word, sizeof word, "%08X", static_cast<unsigned>(*h.status));
        out += "X-Status: ";
        out += word;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

} // namespace tavcam
