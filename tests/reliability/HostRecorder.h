// What reached the host, kept small enough for hundreds of cameras streaming
// for a minute: each frame's source, length and CRC-32 instead of its bytes,
// every buffer handed back, and the XML documents. Works for the plug-in
// linked into the test (install) and for one loaded with dlopen (pass
// HostRecorder::callback to Load).
#ifndef TAVPI_TESTS_RELIABILITY_HOSTRECORDER_H
#define TAVPI_TESTS_RELIABILITY_HOSTRECORDER_H

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostRecords.h"

struct RecordedFrame {
    uint32_t source = 0;
    uint32_t length = 0;
    uint32_t crc = 0; // CRC-32 of the payload as delivered
    // An MPEG-4 key frame arrives with the stream's configuration header in
    // front of the camera's part (which starts with a header of its own): the
    // part is the bytes from the second configuration start on, and the
    // header in front is described by its length and CRC-32, with the CRC of
    // as many bytes at the start of the part. Elsewhere the part is the
    // whole payload and the header is empty.
    uint32_t partLength = 0;
    uint32_t partCrc = 0;
    uint32_t headerLength = 0;
    uint32_t headerCrc = 0;
    uint32_t ownHeaderCrc = 0;
};

class HostRecorder {
public:
    HostRecorder();
    ~HostRecorder();
    HostRecorder(const HostRecorder&) = delete;
    HostRecorder& operator=(const HostRecorder&) = delete;

    // Becomes the callback of the plug-in linked into this process.
    void install();
    // The callback for a plug-in loaded with dlopen; records into the
    // recorder alive at the time (one at a time).
    static int callback(const TavEventRecord* record, TavEventResult* result);

    // Called for every buffer release, in the thread that sent it, before it
    // is recorded.
    std::function<void(const void* buffer)> onRelease;

    std::vector<RecordedFrame> frames();
    // Frames of one device (the device byte of the source), in order.
    std::vector<RecordedFrame> framesOf(int device);
    size_t frameCount() { return videoFrames.load(); }
    size_t frameCount(int device) { return device >= 0 && device < 256 ? perDevice[device].load() : 0; }
    size_t audioCount() { return audioFrames.load(); }
    size_t releaseCount() { return releases.load(); }
    size_t callbackCount() { return callbacks.load(); }
    std::vector<std::string> documents(uint32_t kind);
    // How many log documents sent to the host contain the text.
    size_t logsContaining(const std::string& text);
    // Waits, at most timeoutMs, until done() holds; it is checked after
    // every callback, so this is for a plug-in whose loop runs in another
    // thread.
    bool waitFor(const std::function<bool()>& done, int timeoutMs);

private:
    void record(const TavEventRecord& record);

    std::mutex lock;
    std::mutex waitLock;
    std::condition_variable changed;
    std::vector<RecordedFrame> video;
    std::vector<std::pair<uint32_t, std::string>> xml;
    std::atomic<size_t> videoFrames {0}, audioFrames {0}, releases {0}, callbacks {0};
    std::array<std::atomic<size_t>, 256> perDevice {};
};

#endif
