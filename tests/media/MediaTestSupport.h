// Shared pieces of the stream input tests: a clock the test steps, a capture
// of everything handed to the host callback, and builders of the camera's
// multipart stream forms.
#ifndef TAVPI_TESTS_MEDIA_MEDIATESTSUPPORT_H
#define TAVPI_TESTS_MEDIA_MEDIATESTSUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/CameraEndpoint.h"
#include "core/Clock.h"

class TavInput;

namespace formfixture {
struct FormFixture;
}

namespace mediatest {

// The camera of an input that is fed bytes and never connects.
inline const CameraEndpoint loopbackCamera {"127.0.0.1", 80, ""};

class FakeClock final : public Clock {
public:
    explicit FakeClock(int64_t startMilliseconds = 1300000000000LL) : now(startMilliseconds) { }
    int64_t nowMilliseconds() override { return now; }
    void sleepMilliseconds(int milliseconds) override { now += milliseconds; }
    void advanceSeconds(int64_t seconds) { now += seconds * 1000; }
    int64_t now;
};

// Installs the clock for the life of the object.
class ClockGuard {
public:
    explicit ClockGuard(Clock& clock) { setClock(&clock); }
    ~ClockGuard() { setClock(nullptr); }
};

struct HostRecord {
    uint32_t kind = 0;
    uint32_t source = 0;
    uint32_t format = 0;
    uint32_t seconds = 0;
    uint32_t milliseconds = 0;
    uint8_t frameType = 0;
    uint8_t frameFlags = 0;
    std::string payload;

    bool operator==(const HostRecord& o) const
    {
        return kind == o.kind && source == o.source && format == o.format && seconds == o.seconds &&
               milliseconds == o.milliseconds && frameType == o.frameType && frameFlags == o.frameFlags &&
               payload == o.payload;
    }
};

// Copies every record handed to the host while it lives.
class HostCapture {
public:
    HostCapture();
    ~HostCapture();
    std::vector<HostRecord> records;

    // Video and audio records only.
    std::vector<HostRecord> frames() const;
    // Event documents (TAV_RECORD_EVENT_XML) as text.
    std::vector<std::string> events() const;
    // Log documents whose text contains part.
    int logsContaining(const std::string& part) const;
    void clear() { records.clear(); }
};

// An input of device 3 that reads the form's streams, as the device sets
// one up for it.
std::unique_ptr<TavInput> makeFormInput(const formfixture::FormFixture& form);
// Hands the bytes to the input as reads of `read` bytes each (0: all at
// once) would, until the input has taken them all or has closed.
void feedInReads(TavInput& input, const std::string& bytes, size_t read = 0);

// Single-profile streams.
std::string mjpegHttpHeader();
std::string singlePart(const std::string& type, const std::string& payload, const std::string& extraHeaders);
// Profile streams: every part opens with its boundary line and closes with a
// line end.
std::string profileHttpHeader();
std::string profilePart(const std::string& type, const std::string& payload, const std::string& extraHeaders);

} // namespace mediatest

#endif
