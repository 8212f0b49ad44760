// A response body in HTTP/1.1 chunked transfer coding, decoded in place as
// it arrives: every server and proxy that speaks HTTP/1.1 may send one, the
// stream and the control replies alike. The decoder is a small state machine
// over the coded bytes of each read; it keeps no coded byte between reads,
// so the bytes in front of where a read lands are always decoded body, and
// the readers behind it (the multipart framing, the reply parser) never see
// the chunks' framing. Chunk data is moved down over the framing it follows;
// the framing itself is looked at once.
#ifndef TAVPI_CAMERA_CHUNKEDBODY_H
#define TAVPI_CAMERA_CHUNKEDBODY_H

#include <cstdint>

class ChunkedBody {
public:
    enum class Status : uint8_t {
        NeedMore, // the last chunk has not come yet
        Done,     // the last chunk and the trailers are in: the body ended
        Broken,   // the coding cannot be read (rule says why)
    };

    struct Result {
        Status status = Status::NeedMore;
        // The decoded body now ends here: [from, decodedEnd) holds the
        // chunks' data of [from, end).
        uint32_t decodedEnd = 0;
        // Coded bytes read up to here: end, unless the body ended before it
        // (the bytes behind are not the body's and were left where they
        // were).
        uint32_t codedEnd = 0;
        const char* rule = nullptr;
    };

    // Decodes the coded bytes [from, end) of buffer, which follow the body
    // decoded so far. After Broken or Done nothing more is read.
    Result decode(char* buffer, uint32_t from, uint32_t end);

    // A new body.
    void reset() { *this = ChunkedBody(); }
    bool ended() const { return phase == Phase::Ended; }

    // Past these the coding is no coding: a size no body reaches, a line no
    // server writes.
    static constexpr unsigned SizeDigitsLimit = 15;
    static constexpr uint32_t LineLimit = 4096;
    static constexpr uint32_t TrailersLimit = 16384;

private:
    enum class Phase : uint8_t {
        Size,        // the chunk size's hexadecimal digits
        Extension,   // blanks and extensions after the size, to the line end
        SizeLineEnd, // the LF after the size line's CR
        Data,        // the chunk's data
        DataEnd,     // the CR LF after the data
        DataLineEnd, // the LF of it
        TrailerStart,
        Trailer,
        TrailerEnd, // the LF of the empty line that ends the trailers
        Ended,
        Broken,
    };

    Phase phase = Phase::Size;
    uint64_t remaining = 0;
    unsigned digits = 0;
    bool sizeSeen = false;
    uint32_t lineLength = 0;
    uint32_t trailerBytes = 0;
};

#endif
