// Where a camera's reply on the control connection ends, read from its head
// as the bytes arrive (RFC 9112, 6.3): at its Content-Length, at the last
// chunk of a chunked body (decoded in place, so that what the reply handling
// reads is the head and the body as sent), right after the head for a
// status that has no body, or when the camera closes. Interim 1xx responses
// are read over. A keep-alive server then answers each request in its round
// trip instead of at its idle time-out; a reply whose framing cannot be read
// is read to the camera's close, as every reply was before.
#ifndef TAVPI_CAMERA_REPLYFRAMING_H
#define TAVPI_CAMERA_REPLYFRAMING_H

#include <cstdint>

#include "camera/ChunkedBody.h"

class ReplyFraming {
public:
    enum class Status : uint8_t {
        NeedMore, // the reply goes on (or ends only when the camera closes)
        Done,     // the framing says the reply is complete
    };

    struct Result {
        Status status = Status::NeedMore;
        // The reply now takes [0, end) of the buffer: less than what was
        // given once a chunked body is decoded, an interim response is taken
        // out or bytes behind the reply's end are left out.
        uint32_t end = 0;
        // Set once per reply when its framing could not be read and it is
        // read to the close or ended where the coding broke: why.
        const char* unread = nullptr;
    };

    // The reply's bytes [0, end) of buffer, of which [0, from) were given
    // before (and are as the last Result left them).
    Result take(char* buffer, uint32_t from, uint32_t end);

    // A new reply.
    void reset() { *this = ReplyFraming(); }

    // The status code of the final response, 0 until its head is read.
    int status() const { return finalStatus; }

private:
    enum class Phase : uint8_t {
        Head,       // the status line and the headers
        Length,     // a body of Content-Length bytes
        Chunked,    // a chunked body
        UntilClose, // a body the close ends
        Done,
    };

    // The head [0, headEnd) is complete: decides how the body ends.
    const char* readHead(const char* buffer, uint32_t headEnd);

    Phase phase = Phase::Head;
    uint32_t headScan = 0;  // where the search for the head's end goes on
    uint32_t bodyStart = 0; // where the body starts
    uint64_t length = 0;    // Content-Length
    int finalStatus = 0;
    ChunkedBody chunks;
};

#endif
