/*
 * Catches what the input code hands to the host callback and builds multipart streams to feed it.
 * Constructing a HostCapture registers captureRecord, which appends a copy of each record to the
 * capture that a file-wide pointer names; the filters then select from those copies by kind.
 * Because that pointer is shared, only the capture constructed last receives records, and
 * destroying any capture stops the recording.
 */
#include "MediaTestSupport.h"

#include "core/HostSend.h"
#include "media/TavInput.h"
#include "support/StreamFormFixtures.h"

namespace mediatest {

namespace {

HostCapture* activeCapture = nullptr;

int captureRecord(const TavEventRecord* record, TavEventResult*)
{
    if (!activeCapture || !record)
        return 0;
    HostRecord copy;
    copy.kind = record->kind;
    copy.source = record->source;
    copy.format = record->format;
    copy.seconds = record->seconds;
    copy.milliseconds = record->milliseconds;
    copy.frameType = record->frameType;
    copy.frameFlags = record->frameFlags;
    // The explicit length keeps zero bytes inside binary payloads. A buffer release record is
    // still listed, but with an empty payload.
    if (record->data && record->kind != TAV_RECORD_BUFFER_RELEASE)
        copy.payload.assign(static_cast<const char*>(record->data), record->length);
    activeCapture->records.push_back(copy);
    return 0;
}

} // namespace

HostCapture::HostCapture()
{
    // Set before the callback is registered, so the first record already finds its capture.
    activeCapture = this;
    setEventCallback(captureRecord);
}

HostCapture::~HostCapture()
{
    setEventCallback(nullptr);
    activeCapture = nullptr;
}

std::vector<HostRecord> HostCapture::frames() const
{
    std::vector<HostRecord> out;
    for (const HostRecord& r : records)
        if (r.kind == TAV_RECORD_VIDEO_FRAME || r.kind == TAV_RECORD_AUDIO_FRAME)
            out.push_back(r);
    return out;
}

std::vector<std::string> HostCapture::events() const
{
    std::vector<std::string> out;
    for (const HostRecord& r : records)
        if (r.kind == TAV_RECORD_EVENT_XML)
            out.push_back(r.payload);
    return out;
}

int HostCapture::logsContaining(const std::string& part) const
{
    int n = 0;
    for (const HostRecord& r : records)
        if (r.kind == TAV_RECORD_LOG_XML && r.payload.find(part) != std::string::npos)
            ++n;
    return n;
}

std::string mjpegHttpHeader()
{
    return "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--myboundary\r\n"
           "\r\n--myboundary\r\n";
}

// The boundary line comes after the part, as the HTTP header already ends with the first one.
// Content-Length counts the payload alone: "first" gives 5. Each extra header must bring its own
// CR LF, or the blank line that ends the headers is lost.
std::string singlePart(const std::string& type, const std::string& payload, const std::string& extraHeaders)
{
    return "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n" + extraHeaders +
           "\r\n" + payload + "\r\n\r\n--myboundary\r\n";
}

std::string profileHttpHeader()
{
    return "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--myboundary\r\n\r\n";
}

std::string profilePart(const std::string& type, const std::string& payload, const std::string& extraHeaders)
{
    return "--myboundary\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n" +
           extraHeaders + "\r\n" + payload + "\r\n";
}

std::unique_ptr<TavInput> makeFormInput(const formfixture::FormFixture& form)
{
    std::unique_ptr<TavInput> input(new TavInput(loopbackCamera, 3, 0));
    form.configure(*input);
    return input;
}

void feedInReads(TavInput& input, const std::string& bytes, size_t read)
{
    // With 10 bytes and reads of 4, the pieces are 4, 4 and 2.
    const size_t step = read ? read : bytes.size();
    for (size_t at = 0; at < bytes.size() && input.buffer; at += step) {
        const std::string piece = bytes.substr(at, step);
        // A take may accept less than offered, so the rest of the piece is offered again; the
        // buffer is checked each time because a take can close the input.
        for (size_t taken = 0; taken < piece.size() && input.buffer;) {
            const uint32_t took = input.takeBytes(piece.data() + taken, static_cast<uint32_t>(piece.size() - taken));
            if (took == 0)
                break;
            taken += took;
        }
    }
}

} // namespace mediatest
