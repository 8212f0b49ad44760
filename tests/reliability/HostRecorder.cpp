/*
 * Turns the plug-in's event records into counts, checksums and copied documents that a test can
 * query from its own thread. The static callback finds the living recorder through one
 * process-wide pointer, hands it the record, then wakes waitFor. Frames and documents are kept
 * under one mutex and waiting uses a second, so a predicate run by waitFor may call documents() or
 * frames() without locking a mutex it already holds. The counters are atomics and are read without
 * a lock.
 */
#include "reliability/HostRecorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "core/HostSend.h"
#include "support/TavcamPicture.h"
#include "support/XmlCheck.h"

namespace {

// The callback has no argument for a user pointer, so it finds its recorder here. While this is
// null, records are answered but not kept.
std::atomic<HostRecorder*> active {nullptr};

constexpr uint32_t kMpeg4Format = 0x1000020;
constexpr uint8_t kKeyFrame = 1;
// Video object start, then video object layer start.
const unsigned char kConfigurationStart[] = {0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x20};

// Offset of the second configuration start, 0 when there is none.
uint32_t joinedHeaderLength(const unsigned char* data, uint32_t length)
{
    const uint32_t n = sizeof kConfigurationStart;
    if (length < 2 * n || std::memcmp(data, kConfigurationStart, n) != 0)
        return 0;
    // Starts at 1 to pass over the match already found at 0. A 30-byte header in front of a part
    // that begins with its own header gives 30.
    for (uint32_t i = 1; i + n <= length; ++i)
        if (std::memcmp(data + i, kConfigurationStart, n) == 0)
            return i;
    return 0;
}

} // namespace

HostRecorder::HostRecorder()
{
    for (auto& count : perDevice)
        count = 0;
    active = this;
}

HostRecorder::~HostRecorder()
{
    if (eventCallback() == &HostRecorder::callback)
        setEventCallback(nullptr);
    // compare_exchange_strong needs a variable it can overwrite. The pointer is cleared only if it
    // still names this recorder, so a newer one stays registered.
    HostRecorder* self = this;
    active.compare_exchange_strong(self, nullptr);
}

void HostRecorder::install() { setEventCallback(&HostRecorder::callback); }

int HostRecorder::callback(const TavEventRecord* record, TavEventResult* result)
{
    if (HostRecorder* self = active.load(); self && record) {
        self->record(*record);
        // Taken after record() has updated the counts. A waiter holds this mutex from its test of
        // done() until it sleeps, so the notification cannot fall between the two and be lost.
        std::lock_guard<std::mutex> guard(self->waitLock);
        self->changed.notify_all();
    }
    if (result)
        result->error = 0;
    return 0;
}

void HostRecorder::record(const TavEventRecord& record)
{
    ++callbacks;
    switch (record.kind) {
    case TAV_RECORD_VIDEO_FRAME: {
        RecordedFrame frame;
        frame.source = record.source;
        frame.length = record.length;
        frame.crc = record.data ? tavcamCrc32(record.data, record.length) : 0;
        frame.partLength = frame.length;
        frame.partCrc = frame.crc;
        if (record.data && record.format == kMpeg4Format && record.frameType == kKeyFrame) {
            const auto* bytes = static_cast<const unsigned char*>(record.data);
            if (uint32_t header = joinedHeaderLength(bytes, record.length)) {
                frame.headerLength = header;
                frame.headerCrc = tavcamCrc32(bytes, header);
                frame.partLength = record.length - header;
                frame.partCrc = tavcamCrc32(bytes + header, frame.partLength);
                // A part shorter than the header in front cannot hold a copy of it, so
                // ownHeaderCrc then stays 0.
                if (frame.partLength >= header)
                    frame.ownHeaderCrc = tavcamCrc32(bytes + header, header);
            }
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            video.push_back(frame);
        }
        // Bits 8 to 15 of the source are the device: 0x260100 counts for device 1. The mask keeps
        // the index inside the 256 counters. Counting after the push means that a test which sees
        // the count also finds the frame.
        ++perDevice[(record.source >> 8) & 0xFF];
        ++videoFrames;
        break;
    }
    case TAV_RECORD_AUDIO_FRAME:
        ++audioFrames;
        break;
    case TAV_RECORD_BUFFER_RELEASE:
        if (onRelease)
            onRelease(record.data);
        ++releases;
        break;
    default: {
        std::string text;
        if (record.data && record.length)
            text.assign(static_cast<const char*>(record.data), record.length);
        const std::string problem = xmlProblem(text);
        // An EXPECT does not leave the function, so a malformed document is stored all the same.
        EXPECT_EQ(problem, "") << "a document that is not well-formed XML: " << text.substr(0, 400);
        std::lock_guard<std::mutex> guard(lock);
        xml.emplace_back(record.kind, std::move(text));
        break;
    }
    }
}

std::vector<RecordedFrame> HostRecorder::frames()
{
    std::lock_guard<std::mutex> guard(lock);
    return video;
}

std::vector<RecordedFrame> HostRecorder::framesOf(int device)
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<RecordedFrame> out;
    for (const RecordedFrame& f : video)
        if (static_cast<int>((f.source >> 8) & 0xFF) == device)
            out.push_back(f);
    return out;
}

std::vector<std::string> HostRecorder::documents(uint32_t kind)
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> out;
    for (const auto& entry : xml)
        if (entry.first == kind)
            out.push_back(entry.second);
    return out;
}

size_t HostRecorder::logsContaining(const std::string& text)
{
    std::lock_guard<std::mutex> guard(lock);
    size_t n = 0;
    for (const auto& entry : xml)
        if (entry.first == TAV_RECORD_LOG_XML && entry.second.find(text) != std::string::npos)
            ++n;
    return n;
}

bool HostRecorder::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // done() runs with waitLock held, and callbacks wait for that mutex, so a predicate should be
    // short. It is tested before the deadline is, so even a timeout of 0 gets one look.
    std::unique_lock<std::mutex> guard(waitLock);
    while (!done()) {
        // A predicate on something other than callbacks (a poster's count)
        // is looked at again at least every 50 ms.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        changed.wait_until(guard, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    }
    return true;
}
