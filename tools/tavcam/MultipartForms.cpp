/*
 * Builds the text that surrounds stream payloads; the payloads themselves never pass through here.
 * The two families place the boundary differently: a single-profile tail already ends with the
 * boundary line of the next part, so singleProfileHeaders() writes none, while profilePartHead()
 * starts with one and its tail is just line ends.
 */
#include "MultipartForms.h"

#include <cstdio>
#include <ctime>

#include "WireForm.h"

namespace tavcam {

StreamFraming streamFraming(const WireForm& form, bool chunked)
{
    StreamFraming f;
    f.responseHead = "HTTP/1.1 200 OK\r\nContent-Type: " + form.streamType() + "\r\n";
    if (chunked)
        f.responseHead += "Transfer-Encoding: chunked\r\n";
    f.responseHead += "\r\n";
    f.boundaryLine = "--" + form.boundary() + "\r\n";
    std::string extra;
    for (int i = 0; i < form.extraLineEnds(); ++i)
        extra += "\r\n";
    // With the boundary word "myboundary", no extra line ends and oneLineEnd() false, this is 4 +
    // 12 + 2 = 18 bytes. Extra line ends go in front, directly behind the payload.
    f.singleTail = std::make_shared<const std::string>(extra + (form.oneLineEnd() ? "\r\n" : "\r\n\r\n") +
                                                       f.boundaryLine);
    f.profileTail = std::make_shared<const std::string>(extra + "\r\n");
    return f;
}

std::string formatUtc(int64_t seconds)
{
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
    out += h.length;
    out += "\r\n";
    // An unset optional drops its whole line, whereas a set value of 0 is still written.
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

std::string profilePartHead(const ProfileHeaders& h, const std::string& boundaryLine)
{
    std::string out;
    out.reserve(160);
    out += boundaryLine;
    out += "Content-Type: ";
    out += h.type;
    out += "\r\nContent-Length: ";
    out += h.length;
    out += "\r\n";
    if (h.timestampMillis)
        out += "X-Timestamp: " + std::to_string(*h.timestampMillis) + "\r\n";
    if (h.status) {
        char word[16];
        // Padded to eight digits: 0x1A becomes "0000001A".
        std::snprintf(word, sizeof word, "%08X", static_cast<unsigned>(*h.status));
        out += "X-Status: ";
        out += word;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

} // namespace tavcam
