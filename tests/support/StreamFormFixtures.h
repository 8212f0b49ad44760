// One fixture per row of the stream forms' table (streamForms()): what a
// camera of that form sends, enough to build its streams. The tests, the
// stream fuzz target and the parser benchmark go through the table and take
// each form's fixture here, so that a new form is its own file, its row and
// its fixture. A form without a fixture fails the tests that go through
// the table.
#ifndef TAVPI_TESTS_SUPPORT_STREAMFORMFIXTURES_H
#define TAVPI_TESTS_SUPPORT_STREAMFORMFIXTURES_H

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "camera/StreamSettings.h"
#include "media/StreamParts.h"
#include "media/TavInput.h"

namespace formfixture {

struct FormFixture {
    // The name of the form's row.
    const char* form;
    // The family's framing. A single-profile stream puts a boundary line
    // behind its response head, and a blank line and the boundary line
    // behind every part; a profile stream puts the boundary line in front of
    // every part and a line end behind it.
    bool singleProfile;
    // A coded stream: key frames now and then, smaller frames between.
    bool coded;
    const char* videoType;
    const char* audioType;
    // A picture the form delivers with body in it: a key frame (the first
    // one delivered) or one that follows a key frame.
    std::string (*picture)(bool key, const std::string& body);
    // A payload the form delivers on its own and as it is (a key frame
    // with nothing joined to it), with body in it; its part carries the
    // lines of a key frame.
    std::string (*plainFrame)(const std::string& body);
    // The header lines a picture or an audio block of the form carries
    // besides its type and length: the single-profile streams' tag (on
    // MPEG-4 key frames and audio only); n numbers the part from 1.
    std::string (*lines)(bool key, bool audio, size_t n);
    // A header line that raises motion, and one with the camera's time.
    const char* motionLine;
    const char* timeLine;
    // The form's stream asked for at 30 frames a second.
    void (*configure)(TavInput& input);
};

namespace detail {

// A picture's start and end markers around the body.
inline std::string jpegPicture(bool, const std::string& body)
{
    return std::string("\xFF\xD8", 2) + body + std::string("\xFF\xD9", 2);
}

inline std::string mpeg4Picture(bool key, const std::string& body)
{
    const std::string picture = std::string("\x00\x00\x01\xB6", 4) + body;
    if (!key)
        return picture;
    return std::string("\x00\x00\x01\x01\x00\x00\x01\x20", 8) + "vol-config" + picture;
}

inline std::string h264Picture(bool key, const std::string& body)
{
    return std::string("\x00\x00\x00\x01", 4) + (key ? '\x65' : '\x41') + body;
}

inline std::string jpegFrame(const std::string& body) { return jpegPicture(true, body); }
inline std::string mpeg4Frame(const std::string& body) { return std::string("\x00\x00\x01\xB6", 4) + body; }
inline std::string h264Frame(const std::string& body) { return h264Picture(true, body); }

inline std::string tagLine(size_t n) { return "X-Tag: " + std::to_string(n) + "\r\n"; }
inline std::string jpegLines(bool, bool, size_t n) { return tagLine(n); }
inline std::string mpeg4Lines(bool key, bool audio, size_t n) { return key || audio ? tagLine(n) : std::string(); }
inline std::string profileLines(bool, bool, size_t) { return std::string(); }

inline void thirtyFramesJpeg(TavInput& input)
{
    StreamSettings jpeg;
    jpeg.standard = 0;
    jpeg.mpeg4 = 0;
    jpeg.rate = 30;
    input.storeSettings(jpeg);
}

inline void thirtyFramesMpeg4(TavInput& input)
{
    input.codec = 4;
    StreamSettings mpeg4;
    mpeg4.standard = 0;
    mpeg4.mpeg4 = 1;
    mpeg4.resolution = 1;
    mpeg4.quality = 2;
    mpeg4.rate = 0; // the full rate of the 480-line system: 30
    mpeg4.makerRates = 0;
    input.storeSettings(mpeg4);
}

inline void profileJpeg(TavInput& input) { input.profileId = 1; }

inline void profileH264(TavInput& input)
{
    input.profileId = 1;
    input.codec = 5;
}

} // namespace detail

inline const FormFixture fixtures[] = {
    {"mjpeg", true, false, "image/jpeg", "audio/wav", detail::jpegPicture, detail::jpegFrame, detail::jpegLines,
     "X-Alarm: 8\r\n", "X-Time: 2011-03-04 05:06:07\r\n", detail::thirtyFramesJpeg},
    {"mpeg4", true, true, "image/mpeg4", "audio/wav", detail::mpeg4Picture, detail::mpeg4Frame, detail::mpeg4Lines,
     "X-Alarm: 8\r\n", "X-Time: 2011-03-04 05:06:07\r\n", detail::thirtyFramesMpeg4},
    {"profile-jpeg", false, false, "image/jpeg", "audio/x-mulaw", detail::jpegPicture, detail::jpegFrame,
     detail::profileLines, "X-Status: 00010000\r\n", "X-Timestamp: 1299215167990\r\n", detail::profileJpeg},
    {"profile-h264", false, true, "video/x-h264", "audio/x-mulaw", detail::h264Picture, detail::h264Frame,
     detail::profileLines, "X-Status: 00010000\r\n", "X-Timestamp: 1299215167990\r\n", detail::profileH264},
};

// The fixture of a form, or null when it has none.
inline const FormFixture* fixtureOf(const StreamForm& form)
{
    for (const FormFixture& fixture : fixtures)
        if (std::string_view(fixture.form) == form.name)
            return &fixture;
    return nullptr;
}

// The fixture of the form of this name; a name of none is the caller's
// mistake, not a test of the first form.
inline const FormFixture& fixtureNamed(std::string_view name)
{
    for (const FormFixture& fixture : fixtures)
        if (name == fixture.form)
            return fixture;
    std::abort();
}

// Every form of the table that has a fixture, in the table's order.
inline std::vector<const FormFixture*> everyForm()
{
    std::vector<const FormFixture*> out;
    unsigned count = 0;
    const StreamForm* forms = streamForms(count);
    for (unsigned i = 0; i < count; ++i)
        if (const FormFixture* fixture = fixtureOf(forms[i]))
            out.push_back(fixture);
    return out;
}

// The family's boundary as its cameras write it.
inline const std::string boundaryLine = "--myboundary\r\n";

// The response head, with the boundary line that the single-profile
// streams put in front of their first part.
inline std::string head(const FormFixture& fixture)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--myboundary\r\n\r\n" +
           (fixture.singleProfile ? boundaryLine : std::string());
}

// A part of these header lines (each closed by its line end) and payload,
// framed as the family frames it.
inline std::string framed(const FormFixture& fixture, const std::string& headerLines, const std::string& payload)
{
    if (fixture.singleProfile)
        return headerLines + "\r\n" + payload + "\r\n\r\n" + boundaryLine;
    return boundaryLine + headerLines + "\r\n" + payload + "\r\n";
}

// A part of this type and payload with its length and further lines.
inline std::string part(const FormFixture& fixture, const std::string& type, const std::string& payload,
                        const std::string& lines)
{
    return framed(fixture,
                  "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n" + lines,
                  payload);
}

// The n-th picture of a stream, with the lines the form needs.
inline std::string picturePart(const FormFixture& fixture, bool key, const std::string& body, size_t n,
                               const std::string& moreLines = std::string())
{
    return part(fixture, fixture.videoType, fixture.picture(key, body), fixture.lines(key, false, n) + moreLines);
}

// The n-th part of a stream with a frame the form delivers as it is.
inline std::string plainPart(const FormFixture& fixture, const std::string& body, size_t n)
{
    return part(fixture, fixture.videoType, fixture.plainFrame(body), fixture.lines(true, false, n));
}

inline std::string audioPart(const FormFixture& fixture, const std::string& samples, size_t n,
                             const std::string& moreLines = std::string())
{
    return part(fixture, fixture.audioType, samples, fixture.lines(false, true, n) + moreLines);
}

// How a server frames the parts of a stream: the content type its head
// names, the delimiter of its boundary lines, and the line ends between a
// payload and the next boundary line.
struct ServerFraming {
    const char* name;
    const char* contentType;
    const char* delimiter;
    const char* beforeBoundary;
};

// The framings real servers write: the family's cameras (a blank line
// before the boundary, the single-profile streams' habit), the standard one
// line end of RFC 2046 as FFmpeg's and GStreamer's muxers write it, extra
// line ends, and the spellings a content type names its boundary in.
inline const ServerFraming serverFramings[] = {
    {"familyBlankLine", "multipart/x-mixed-replace;boundary=--myboundary", "--myboundary", "\r\n\r\n"},
    {"familyOneLineEnd", "multipart/x-mixed-replace;boundary=--myboundary", "--myboundary", "\r\n"},
    {"familyExtraLineEnds", "multipart/x-mixed-replace;boundary=--myboundary", "--myboundary", "\r\n\r\n\r\n"},
    {"mpjpegMuxer", "multipart/x-mixed-replace;boundary=myboundary", "--myboundary", "\r\n"},
    {"multipartMuxer", "multipart/x-mixed-replace; boundary=ThisRandomString", "--ThisRandomString", "\r\n"},
    {"quotedWithDashes", "multipart/x-mixed-replace; boundary=\"--cam.7:A (2)\"", "--cam.7:A (2)", "\r\n"},
    {"otherParameters", "Multipart/X-Mixed-Replace; charset=UTF-8; BOUNDARY = frame_b0undary ; q=1", "--frame_b0undary",
     "\r\n"},
    {"standardBlankLine", "multipart/x-mixed-replace;boundary=frame", "--frame", "\r\n\r\n"},
    {"noBoundaryNamed", "multipart/x-mixed-replace", "--myboundary", "\r\n"},
};

// The head of such a server's response, with the first boundary line.
inline std::string serverHead(const ServerFraming& framing, bool chunked = false)
{
    return std::string("HTTP/1.1 200 OK\r\nServer: test\r\nContent-Type: ") + framing.contentType + "\r\n" +
           (chunked ? "Transfer-Encoding: chunked\r\n" : "") + "Cache-Control: no-cache\r\n\r\n";
}

inline std::string serverFirstLine(const ServerFraming& framing) { return framing.delimiter + std::string("\r\n"); }

// A part of this type and payload with the form's lines, and the boundary
// line behind it.
inline std::string serverPart(const ServerFraming& framing, const std::string& type, const std::string& payload,
                              const std::string& lines)
{
    return "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n" + lines + "\r\n" +
           payload + framing.beforeBoundary + framing.delimiter + "\r\n";
}

} // namespace formfixture

#endif
