// The camera's multipart streams cut into parts, one step at a time, over a
// byte range [begin, end) of the receive buffer. Each stream form is a small
// parser with a per-connection state; a step answers what it consumed, that
// it needs more bytes, or that the part in hand is broken. A part is handed
// out only once it is framed right: one strict decimal "Content-Length:" of
// a non-empty payload, read inside the part's own header block, and the
// line end that closes the part right behind the payload (or the stream's
// orderly end there). The caller keeps the buffer and does the delivery.
#ifndef TAVPI_MEDIA_STREAMPARTS_H
#define TAVPI_MEDIA_STREAMPARTS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

enum class StepKind : uint8_t {
    NeedMore, // nothing can be decided before more bytes arrive
    Skipped,  // consumed bytes that carry nothing to deliver
    Video,    // a video part: see StreamPart
    Audio,    // an audio part: see StreamPart
    Broken,   // the part in hand is not framed right (rule says why); the
              // parser looks for the next separator from here on
    Refused,  // the stream cannot be read at all (rule says why)
};

struct StreamStep {
    StepKind kind = StepKind::NeedMore;
    uint32_t consumed = 0;
    const char* rule = nullptr;
    // Something of the stream that was read over, to be logged once per
    // connection (a header line that is no header line).
    const char* notice = nullptr;
};

// A part to deliver; offsets count from the step's begin.
struct StreamPart {
    uint32_t payload = 0;
    uint32_t length = 0;
    uint32_t codecCode = 0;
    uint8_t frameType = 0;
    int64_t seconds = 0;
    int64_t milliseconds = 0;
    bool hasStatus = false;
    uint32_t status = 0;
    // What an audio part holds (the header's TAV_AUDIO_ codes; 16-bit PCM
    // unless the part's type names another).
    uint32_t audioCoding = 0;
    // Audio in four-bit samples whose nibbles the camera sends swapped.
    bool swapNibbles = false;
    // Bytes that go in front of the payload (an MPEG-4 key frame's
    // configuration header, kept by the form); none when empty.
    const uint8_t* prefix = nullptr;
    uint32_t prefixLength = 0;
};

// A header's value inside a part's header block: [from, to) from the part's
// start, blanks trimmed.
struct HeaderValue {
    bool present = false;
    uint32_t from = 0;
    uint32_t to = 0;
};

struct PartHeaders {
    HeaderValue type;
    HeaderValue length;
    HeaderValue tag;
    HeaderValue time;
    HeaderValue alarm;
    HeaderValue timestamp;
    HeaderValue status;
    // A second "Content-Length:" with another value.
    bool lengthsDiffer = false;
    // Every line of the block is a "Name: value" line (the others are read
    // over).
    bool wellFormed = true;
};

// What a form keeps of a connection beside the common core: each form
// defines its own, in its own file, and the core holds it.
struct FormState {
    virtual ~FormState() = default;
};

// The boundary of a connection's multipart body: the delimiter every
// boundary line starts with ("--" and the boundary), kept with the line end
// of a plain boundary line behind it.
struct StreamBoundary {
    // Two dashes and the 70 characters a boundary may have at most.
    static constexpr size_t Longest = 72;
    char text[Longest + 2] = {};
    uint8_t length = 0;

    std::string_view delimiter() const { return std::string_view(text, length); }
    // The delimiter and CR LF: the boundary line as most cameras write it.
    std::string_view plainLine() const { return std::string_view(text, length + 2u); }
    // False, leaving the boundary as it was, when the text is no delimiter
    // this one can hold.
    bool set(std::string_view delimiter);
};

// The boundary of the family's streams.
constexpr std::string_view familyDelimiter = "--myboundary";

// What a parser keeps between steps of one connection: the framing's
// common core, and the form's own state.
struct StreamState {
    enum class Phase : uint8_t {
        Head,
        Sync,
        Part,
        Separator,
        Resync,
        Ended, // the body's closing boundary line came: the rest is not read
    };

    Phase phase = Phase::Head;
    // The first part's place was found.
    bool synced = false;
    // A key frame was seen: the coded forms deliver from it on.
    bool haveKeyFrame = false;
    // Set by the input before parsing: the stream's frames per second, the
    // audio clock's step, when the bytes being parsed arrived (milliseconds
    // since 1970), and that no byte will follow them (the camera ended the
    // stream in order).
    int framesPerSecond = 30;
    int audioStep = 200;
    int64_t arrivalMilliseconds = 0;
    bool endOfStream = false;
    // The connection's framing, read from the response head: its boundary;
    // whether its body comes in chunked transfer coding (the input decodes
    // it before the parser sees it); the line ends between a part's payload
    // and the next boundary line, the one that closes the part included, as
    // the connection's first separator had them (lineEndsKnown; before it,
    // as the form's cameras write them).
    StreamBoundary boundary;
    bool chunked = false;
    uint8_t lineEnds = 0;
    bool lineEndsKnown = false;
    // The boundary was spelled with its leading dashes, as the family's
    // cameras name it.
    bool familySpelling = true;
    // The part in hand whose header block was read and found right, while
    // its payload is still arriving: read once, not at every read.
    bool partKnown = false;
    PartHeaders partHeaders;
    uint32_t partPayload = 0;
    uint32_t partLength = 0;
    // Bytes from the start of the part in hand to the end of the line end
    // that closes it, once its header block was read; 0 before.
    uint64_t partExtent() const { return partKnown ? static_cast<uint64_t>(partPayload) + partLength + 2 : 0; }
    // Length of the HTTP response head in front of the first part, 0 when
    // the stream came without one.
    uint32_t headLength = 0;
    // Bytes looked through for a separator since the last one was found;
    // past scanLimit (the receive buffer's size) the stream is given up.
    uint32_t scanned = 0;
    uint32_t scanLimit = 1048576;
    // The form's own state, made by the form at its first step of the
    // connection (ownedBy names the form's framing).
    std::unique_ptr<FormState> own;
    const void* ownedBy = nullptr;

    StreamState() { reset(); }
    // A new connection.
    void reset();
};

using StreamStepper = StreamStep (*)(StreamState& state, const char* begin, const char* end, StreamPart& part);

struct StreamForm {
    const char* name;
    unsigned profile; // 0: single-profile stream; 1: any profile
    int codec;
    StreamStepper step;
};

// The form of a stream pulled with this profile and codec, or null when the
// combination has none.
const StreamForm* streamFormFor(unsigned profileId, int codec);

// The whole table: tests, the fuzz target and the benchmarks go through
// every form.
const StreamForm* streamForms(unsigned& count);

#endif
