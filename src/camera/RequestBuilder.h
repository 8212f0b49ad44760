// The text of every camera request: the header block, the authorization
// token, the value conversions applied before a number is written, and the
// request heads of the single-profile commands and the stream pulls. Nothing
// here touches a socket; every builder returns the head ("GET /...") without
// the HTTP version, to be followed by buildHttpTail.
#ifndef TAVPI_CAMERA_REQUESTBUILDER_H
#define TAVPI_CAMERA_REQUESTBUILDER_H

#include <cstddef>
#include <string>
#include <string_view>

#include "camera/CameraAuthorization.h"
#include "camera/CgiKeyword.h"

struct PrivacyMask;

// " HTTP/1.1" CR LF, the Host line when host is not empty, the Authorization
// line when authorization is not empty, and the empty line.
std::string buildHttpTail(const std::string& host, const std::string& authorization);

// The whole request for a head as it goes out on the channel's connection:
// with Basic (the token) until the camera has asked for Digest, then with
// the next Digest answer, whose nonce goes to nonceUsed. A null
// authorization is Basic.
std::string buildAuthorizedRequest(const std::string& head, const std::string& host, const std::string& basicToken,
                                   CameraAuthorization* authorization, std::string& nonceUsed,
                                   AuthChannel channel = AuthChannel::Control);
// The request for a head as it waits in a queue: with Basic until the camera
// has asked for Digest, then without an Authorization line, since the
// connection answers when the request goes out and no nc may be taken for a
// request the camera never sees.
std::string buildQueuedRequest(const std::string& head, const std::string& host, const std::string& basicToken,
                               const CameraAuthorization* authorization);

// Result codes of the base64 codec.
enum Base64Result {
    base64Ok = 0,             // "Operation was successful"
    base64BufferTooSmall = 1, // "The given translation buffer was not of sufficient size"
    base64Incomplete = 2,     // "The input did not represent a fully formed stream of octet couplings"
    base64InvalidData = 3     // "Invalid data"
};
const char* base64ResultText(int code);

// Standard base64 without line breaks and without a terminating NUL. With no
// destination, returns the required size. With a destination smaller than the
// required size, writes nothing, returns 0 and sets base64BufferTooSmall.
size_t base64Encode(const void* source, size_t length, char* destination, size_t capacity, int* resultCode = nullptr);
// Convenience form: the token as a string.
std::string base64Encode(std::string_view source);

// Every byte outside ASCII letters, digits, "-", ".", "_", "~" becomes "%XX".
std::string percentEncode(std::string_view value);

// Leading decimal integer of a host value (blanks skipped, optional sign, 0
// when there is none); saturates at the int range instead of overflowing.
int leadingInteger(std::string_view value);

// Host quality 1..9 to the camera's code 4..1; 0 for anything else.
int qualityToCamera(int quality);
// Resolution codes of the single-profile settings: JPEG keeps 1..3, MPEG-4
// keeps 1..5, anything else becomes 0.
int jpegResolutionCode(int code);
int mpeg4ResolutionCode(int code);
// -1 and 0..8 stay, anything else becomes 1.
int timeFrequencyCode(int frequency);
// 0 stays 0, anything else is 1.
inline int switchValue(long long value) { return value != 0 ? 1 : 0; }

// Request heads built from the keyword table.
std::string buildPageHead(CgiKeyword page);                               // GET /ini.htm
std::string buildQueryHead(CgiKeyword key);                               // GET /vb.htm?key
std::string buildSettingHead(CgiKeyword key, long long number);           // GET /vb.htm?key=number
std::string buildTextSettingHead(CgiKeyword key, std::string_view value); // value percent-encoded
std::string buildNtpServerHead(bool multiprofile, std::string_view server, int frequency);
std::string buildDefaultRs485Head();

// The stream pulls of single-profile cameras (JPEG or MPEG-4) and of profile
// cameras.
std::string buildStreamRequest(bool mpeg4, unsigned fps, bool audio);
std::string buildProfileStreamRequest(unsigned profile, bool audio);

// The privacy mask as the camera's "maskarea" text: enabled, first extra and
// second extra field in hexadecimal, then left, top, right - 1, bottom - 1
// zero-padded to three hexadecimal digits.
std::string privacyMaskText(int enabled, int extra1, int top, int left, int bottom, int right, int extra2);
std::string privacyMaskText(const PrivacyMask& mask);

#endif
