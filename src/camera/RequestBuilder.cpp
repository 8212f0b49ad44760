#include "camera/RequestBuilder.h"

#include <cstdint>

#include "camera/CameraAuthorization.h"
#include "camera/PrivacyMask.h"
#include "core/TextReaders.h"

namespace {

const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char upperHex[] = "0123456789ABCDEF";
const char lowerHex[] = "0123456789abcdef";

// "GET /" followed by the first path segment.
std::string headOf(CgiKeyword page)
{
    std::string head(cgiWord(kwGet));
    head += " /";
    head += cgiWord(page);
    return head;
}

// "GET /vb.htm?" and the key, the start of every configuration query.
std::string vbHead(CgiKeyword key)
{
    std::string head = headOf(kwVbHtm);
    head += cgiWord(kwQuery);
    head += cgiWord(key);
    return head;
}

void appendSetting(std::string& out, CgiKeyword key, const std::string& value)
{
    out += cgiWord(key);
    out += cgiWord(kwEquals);
    out += value;
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Lower-case hexadecimal without padding; the camera's mask layout has no
// room for a sign, so negative values are written as 0.
std::string hexOf(int value, size_t width)
{
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    std::string digits;
    // The loop body runs once even for 0, which gives "0"; 26 with width 3 gives "1a" and is then
    // padded to "01a".
    do {
        digits.insert(digits.begin(), lowerHex[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    while (digits.size() < width)
        digits.insert(digits.begin(), '0');
    return digits;
}

// A three-digit field of the mask text: the camera reads exactly three
// digits, so the value is kept within what three digits can hold.
std::string maskField(int value)
{
    if (value < 0)
        value = 0;
    // A fourth digit would shift the fields after it: 5000 is 1388 in hexadecimal and is written
    // as "fff" instead.
    if (value > 0xFFF)
        value = 0xFFF;
    return hexOf(value, 3);
}

} // namespace

std::string buildHttpTail(const std::string& host, const std::string& authorization)
{
    std::string tail(" HTTP/1.1\r\n");
    if (!host.empty()) {
        tail += "Host: ";
        tail += host;
        tail += "\r\n";
    }
    if (!authorization.empty()) {
        tail += "Authorization: Basic ";
        tail += authorization;
        tail += "\r\n";
    }
    // This empty line ends the header block, and buildAuthorizedRequest relies on it being the
    // last two characters.
    tail += "\r\n";
    return tail;
}

std::string buildAuthorizedRequest(const std::string& head, const std::string& host, const std::string& basicToken,
                                   CameraAuthorization* authorization, std::string& nonceUsed, AuthChannel channel)
{
    nonceUsed.clear();
    if (!authorization || !authorization->digestAsked())
        return head + buildHttpTail(host, basicToken);
    const std::string answer = authorization->answer(head, nonceUsed, channel);
    std::string text = head + buildHttpTail(host, std::string());
    if (!answer.empty()) {
        // In the place the Basic line takes: before the empty line.
        text.insert(text.size() - 2, "Authorization: " + answer + "\r\n");
    }
    return text;
}

std::string buildQueuedRequest(const std::string& head, const std::string& host, const std::string& basicToken,
                               const CameraAuthorization* authorization)
{
    if (authorization && authorization->digestAsked())
        return head + buildHttpTail(host, std::string());
    return head + buildHttpTail(host, basicToken);
}

const char* base64ResultText(int code)
{
    switch (code) {
    case base64Ok:
        return "Operation was successful";
    case base64BufferTooSmall:
        return "The given translation buffer was not of sufficient size";
    case base64Incomplete:
        return "The input did not represent a fully formed stream of octet couplings";
    default:
        return "Invalid data";
    }
}

// A return of 0 means either an empty source or a failure; only resultCode tells them apart.
size_t base64Encode(const void* source, size_t length, char* destination, size_t capacity, int* resultCode)
{
    if (resultCode)
        *resultCode = base64Ok;
    // Keeps the size computed below from overflowing: at the largest length let through, length +
    // 2 is (SIZE_MAX / 4) * 3, and the required size is SIZE_MAX / 4 * 4, which still fits.
    if (length > (SIZE_MAX / 4) * 3 - 2) {
        if (resultCode)
            *resultCode = base64BufferTooSmall;
        return 0;
    }
    const size_t required = (length + 2) / 3 * 4;
    if (!destination)
        return required;
    if (capacity < required) {
        if (resultCode)
            *resultCode = base64BufferTooSmall;
        return 0;
    }
    const unsigned char* in = static_cast<const unsigned char*>(source);
    size_t out = 0;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes form 24 bits, read off from the top as four 6-bit indexes: "Man" becomes
        // "TWFu".
        uint32_t group = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        destination[out++] = base64Alphabet[(group >> 18) & 0x3F];
        destination[out++] = base64Alphabet[(group >> 12) & 0x3F];
        destination[out++] = base64Alphabet[(group >> 6) & 0x3F];
        destination[out++] = base64Alphabet[group & 0x3F];
    }
    const size_t rest = length - i;
    if (rest > 0) {
        // The missing low bytes count as zero bits, and "=" fills the group to four characters:
        // "M" gives "TQ==", "Ma" gives "TWE=".
        uint32_t group = uint32_t(in[i]) << 16;
        if (rest == 2)
            group |= uint32_t(in[i + 1]) << 8;
        destination[out++] = base64Alphabet[(group >> 18) & 0x3F];
        destination[out++] = base64Alphabet[(group >> 12) & 0x3F];
        destination[out++] = rest == 2 ? base64Alphabet[(group >> 6) & 0x3F] : '=';
        destination[out++] = '=';
    }
    return out;
}

std::string base64Encode(std::string_view source)
{
    std::string token(base64Encode(source.data(), source.size(), nullptr, 0), '\0');
    // For an empty source &token[0] is the string's own terminator, still a valid pointer, and
    // nothing is written through it.
    size_t written = base64Encode(source.data(), source.size(), &token[0], token.size());
    token.resize(written);
    return token;
}

std::string percentEncode(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    // The unsigned type keeps c >> 4 within 0..15 as a table index for bytes from 0x80 up; a blank
    // becomes "%20".
    for (unsigned char c : value) {
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += upperHex[c >> 4];
            out += upperHex[c & 0xF];
        }
    }
    return out;
}

int leadingInteger(std::string_view value)
{
    int number = 0;
    readDecimal(value.data(), value.data() + value.size(), atoiNumber, number);
    return number;
}

int qualityToCamera(int quality)
{
    // The two scales run in opposite directions: 1 maps to 4, 2 to 4 map to 3, 5 and 6 to 2, and 7
    // to 9 to 1.
    static const int table[9] = {4, 3, 3, 3, 2, 2, 1, 1, 1};
    return quality >= 1 && quality <= 9 ? table[quality - 1] : 0;
}

int jpegResolutionCode(int code) { return code >= 1 && code <= 3 ? code : 0; }

int mpeg4ResolutionCode(int code) { return code >= 1 && code <= 5 ? code : 0; }

int timeFrequencyCode(int frequency) { return frequency >= -1 && frequency <= 8 ? frequency : 1; }

std::string buildPageHead(CgiKeyword page) { return headOf(page); }

std::string buildQueryHead(CgiKeyword key) { return vbHead(key); }

std::string buildSettingHead(CgiKeyword key, long long number)
{
    std::string head = vbHead(key);
    head += cgiWord(kwEquals);
    head += std::to_string(number);
    return head;
}

std::string buildTextSettingHead(CgiKeyword key, std::string_view value)
{
    std::string head = vbHead(key);
    head += cgiWord(kwEquals);
    head += percentEncode(value);
    return head;
}

std::string buildNtpServerHead(bool multiprofile, std::string_view server, int frequency)
{
    std::string head = vbHead(multiprofile ? kwNtpFqdn : kwSntpFqdn);
    head += cgiWord(kwEquals);
    // Encoded because more settings follow in the same query: a separator character inside the
    // server name must not start another one.
    head += percentEncode(server);
    head += cgiWord(kwAnd);
    // Zone and daylight switch are not host settings: every camera of a
    // generation gets the same fixed values.
    appendSetting(head, multiprofile ? kwWinTimeZone : kwTimeZone, multiprofile ? "28" : "12");
    head += cgiWord(kwAnd);
    appendSetting(head, kwSetDaylight, "0");
    head += cgiWord(kwAnd);
    appendSetting(head, kwTimeFrequency, std::to_string(timeFrequencyCode(frequency)));
    return head;
}

std::string buildDefaultRs485Head()
{
    std::string head = vbHead(kwSet485Speed);
    head += cgiWord(kwEquals);
    head += "2";
    head += cgiWord(kwAnd);
    appendSetting(head, kwSet485Type, "0");
    head += cgiWord(kwAnd);
    appendSetting(head, kwSet485Id, "1");
    return head;
}

// Only the JPEG request carries the frame rate; fps is ignored for MPEG-4, whose query appears
// only when audio is wanted.
std::string buildStreamRequest(bool mpeg4, unsigned fps, bool audio)
{
    std::string head = headOf(kwIpcam);
    head += cgiWord(kwSlash);
    if (mpeg4) {
        head += cgiWord(kwMpeg4Cgi);
        if (audio) {
            head += cgiWord(kwQuery);
            appendSetting(head, kwAudioStream, "1");
        }
        return head;
    }
    head += cgiWord(kwSjpegCgi);
    head += cgiWord(kwQuery);
    if (audio) {
        appendSetting(head, kwAudioStream, "1");
        head += cgiWord(kwAnd);
    }
    appendSetting(head, kwSetFps, std::to_string(fps));
    return head;
}

std::string buildProfileStreamRequest(unsigned profile, bool audio)
{
    std::string head = headOf(kwIpcam);
    head += cgiWord(kwSlash);
    head += cgiWord(kwStreamCgi);
    head += cgiWord(kwQuery);
    appendSetting(head, kwNowProfileId, std::to_string(profile));
    head += cgiWord(kwAnd);
    appendSetting(head, kwAudioStream, audio ? "1" : "0");
    return head;
}

// The parameters come as top, left, bottom, right but are written as left, top, right, bottom.
// With enabled 1, both extras 0, top 16, left 32, bottom 48 and right 64 the text is
// "10002001003f02f".
std::string privacyMaskText(int enabled, int extra1, int top, int left, int bottom, int right, int extra2)
{
    // These three fields are neither padded nor capped, so each must be at most 15 to stay one
    // digit; 16 would become "10" and move the fields after it.
    std::string text = hexOf(enabled, 0);
    text += hexOf(extra1, 0);
    text += hexOf(extra2, 0);
    text += maskField(left);
    text += maskField(top);
    text += maskField(right > 0 ? right - 1 : 0);
    text += maskField(bottom > 0 ? bottom - 1 : 0);
    return text;
}

std::string privacyMaskText(const PrivacyMask& mask)
{
    return privacyMaskText(mask.enabled, mask.extra1, mask.top, mask.left, mask.bottom, mask.right, mask.extra2);
}
