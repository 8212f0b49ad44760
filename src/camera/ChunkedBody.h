// A response body in HTTP/1.1 chunked transfer coding, decoded in place as
// it arrives: every server and proxy that speaks HTTP/1.1 may send one, the
// stream and the control replies alike. The decoder is a small state machine
// over the coded bytes of each read; it keeps no coded byte between reads,
// so the bytes in front of where a read lands are always decoded body, and
// the readers behind it (the multipart framing, the reply parser) never see
// the chunks' framing. A read can be spread (readv) so that the chunks' data
// lands where the decoded body goes and only the framing between two chunks,
// as long as the last one was, lands in a side buffer: then no data byte is
// moved and the decoder looks at the framing alone. Where the framing was
// not where it was foretold, or a read was not spread, chunk data is moved
// down over the framing it follows.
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

    // Where a read's coded bytes go: data[0] bytes in place, then
    // framing[0] bytes aside, then data[1] in place, and so on; data[framings]
    // in place last. The framing after the chunk in hand is foretold from
    // the last chunk's; further chunks only when the last two had one size
    // (a server that cuts the body into equal chunks).
    struct Spread {
        static constexpr int MostFramings = 64;
        static constexpr uint32_t FramingLongest = 32;
        // Only the first framings + 1 entries of data and framings of
        // framing are set.
        int framings = 0;
        uint32_t data[MostFramings + 1];
        uint8_t framing[MostFramings];
    };
    // How to spread a read of up to room bytes; no framing when none can be
    // foretold (the read goes in one piece).
    void spread(uint32_t room, Spread& plan) const;
    // Decodes the count coded bytes a read spread as planned put in place
    // from offset from of buffer and in side (the framings, one behind the
    // other), as decode() does the same bytes read in one piece; what
    // follows the body's end is not kept (codedEnd is decodedEnd).
    Result decodeSpread(char* buffer, uint32_t from, uint32_t count, const Spread& plan, const char* side);

    // Data bytes moved down over framing so far.
    uint64_t bytesMoved() const { return moved; }

    // A new body.
    void reset() { *this = ChunkedBody(); }
    bool ended() const { return phase == Phase::Ended; }

    // Past these the coding is no coding: a size no body reaches, a line no
    // server writes.
    static constexpr unsigned SizeDigitsLimit = 15;
    static constexpr uint32_t LineLimit = 4096;
    static constexpr uint32_t TrailersLimit = 16384;

private:
    // Puts the left bytes a spread read brought from framing k on back in
    // the order they came, from offset at of buffer; answers their count.
    uint32_t unspread(char* buffer, uint32_t at, uint32_t left, const Spread& plan, int k, const char* side);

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
    // The framing between the last two chunks (0 before a second chunk) and
    // the sizes of the last two chunks, to foretell where the next read's
    // framing stands.
    uint32_t framingRun = 0;
    uint32_t lastFraming = 0;
    uint64_t lastChunk = 0;
    uint64_t chunkBefore = 0;
    uint64_t moved = 0;
};

#endif
