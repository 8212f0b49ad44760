// The camera's multipart streams cut into parts, one step at a time, over a
// byte range [begin, end) of the receive buffer. Each stream form is a small
// parser with a per-connection state; a step answers what it consumed, that
// it needs more bytes, or that the part in hand is broken. A part is handed
// out only once it is framed right: one strict decimal "Content-Length:" of
// a non-empty payload, read inside the part's own header block, and the
// line end that closes the part right behind the payload. The caller keeps
// the buffer and does the delivery.
#ifndef TAVPI_MEDIA_STREAMPARTS_H
#define TAVPI_MEDIA_STREAMPARTS_H

#include <cstdint>
#include <vector>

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
    // An MPEG-4 key frame: the connection's configuration header goes in
    // front of it.
    bool joinConfig = false;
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
    // Every line of the block is a "Name: value" line.
    bool wellFormed = true;
};

// What a parser keeps between steps of one connection.
struct StreamState {
    enum class Phase : uint8_t {
        Head,
        Sync,
        Part,
        Separator,
        Resync
    };

    Phase phase = Phase::Head;
    bool synced = false;
    bool haveKeyFrame = false;
    // Frame clock of the single-profile streams.
    int64_t frameSeconds = 0;
    int64_t frameMilliseconds = 0;
    int64_t frameIndex = 0;
    int64_t tagBase = 0;
    // Set by the input before parsing: the stream's frames per second and
    // the audio clock's step.
    int framesPerSecond = 30;
    int audioStep = 200;
    // The part in hand whose header block was read and found right, while
    // its payload is still arriving: read once, not at every read.
    bool partKnown = false;
    PartHeaders partHeaders;
    uint32_t partPayload = 0;
    uint32_t partLength = 0;
    // Bytes from the start of the part in hand to the end of the line end
    // that closes it, once its header block was read; 0 before.
    uint64_t partExtent() const { return partKnown ? static_cast<uint64_t>(partPayload) + partLength + 2 : 0; }
    // MPEG-4 configuration bytes of the connection's first key frame.
    std::vector<uint8_t> configHeader;
    // Length of the HTTP response head in front of the first part, 0 when
    // the stream came without one.
    uint32_t headLength = 0;
    // Bytes looked through for a separator since the last one was found;
    // past scanLimit (the receive buffer's size) the stream is given up.
    uint32_t scanned = 0;
    uint32_t scanLimit = 1048576;

    // A new connection opened at the given time.
    void reset(int64_t connectSeconds);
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

// The whole table, for tools that try every form.
const StreamForm* streamForms(unsigned& count);

#endif
