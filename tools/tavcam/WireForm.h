// How one camera puts its answers on the wire, where cameras and the HTTP
// servers in front of them differ from the family's own forms: the line
// ends before a boundary, the boundary's word and how the response head
// names it, bytes at the end of a payload, camera times, chunked transfer
// coding, connections kept alive between control requests, pauses inside a
// part, and a recorded stream played back byte for byte. Every name is a
// setting of the control language ("set CAMERAS NAME VALUE"); the defaults
// are the family's forms.
//   separator blank|crlf       single-profile parts: CR LF CR LF before the
//                              boundary line (blank) or one CR LF (crlf)
//   boundary WORD              the word of the boundary lines ("myboundary")
//   boundary-header FORM       how the response's Content-Type names it:
//                              family, bare, quoted, dashes, quoted-dashes,
//                              none, octet (the table in WireForm.cpp)
//   extra-line-ends N          N more CR LF between a payload and what closes it
//   part-tail HEX[,HEX...]     bytes added to the end of every video payload,
//                              the list taken in turn ("2d,0d,0a,00"); none
//   camera-time on|off         X-Time and X-Timestamp sent, or left out
//   transfer identity|chunked  every answer, control and stream, as it is or
//                              in chunked transfer coding
//   chunk-bytes N              chunks of N bytes whatever the parts (0: one
//                              chunk for each piece queued)
//   chunk-extension TEXT       written after every chunk size (";a=1")
//   chunk-trailer TEXT         trailer lines after the last chunk (escaped)
//   keep-alive S               control connections stay open and answer
//                              request after request, closed after S idle
//                              seconds (0: closed after each answer)
//   pause-after-payload MS     a part's closing bytes go out MS ms after its
//                              payload, so that a reader's read ends there
//   replay PATH                streams answer with the bytes of PATH as they
//                              are (a muxer's output) and end in order
//   replay-piece N             replayed bytes go out in pieces of 1 to N
//                              bytes, one piece a millisecond
#pragma once

#include <string>
#include <vector>

namespace tavcam {

class WireForm {
public:
    static bool owns(const std::string& name);
    // "" when set, else the error.
    std::string set(const std::string& name, const std::string& value);
    std::string get(const std::string& name) const;

    bool oneLineEnd() const { return oneLineEnd_; }
    const std::string& boundary() const { return boundary_; }
    // The value of the stream response's Content-Type.
    std::string streamType() const;
    int extraLineEnds() const { return extraLineEnds_; }
    // The bytes that end the n-th video payload (from 0); empty without.
    const std::string& partTail(unsigned long long n) const;
    bool cameraTime() const { return cameraTime_; }
    bool chunked() const { return chunked_; }
    size_t chunkBytes() const { return chunkBytes_; }
    const std::string& chunkExtension() const { return chunkExtension_; }
    const std::string& chunkTrailer() const { return chunkTrailer_; }
    int keepAliveSeconds() const { return keepAliveSeconds_; }
    int pauseAfterPayloadMillis() const { return pauseAfterPayloadMillis_; }
    const std::string& replayPath() const { return replayPath_; }
    size_t replayPiece() const { return replayPiece_; }

private:
    bool oneLineEnd_ = false;
    std::string boundary_ = "myboundary";
    std::string boundaryHeader_ = "family";
    int extraLineEnds_ = 0;
    std::vector<std::string> partTails_;
    bool cameraTime_ = true;
    bool chunked_ = false;
    size_t chunkBytes_ = 0;
    std::string chunkExtension_;
    std::string chunkTrailer_;
    int keepAliveSeconds_ = 0;
    int pauseAfterPayloadMillis_ = 0;
    std::string replayPath_;
    size_t replayPiece_ = 1460;
};

} // namespace tavcam
