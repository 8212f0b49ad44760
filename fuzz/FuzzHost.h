// The host side of a fuzz run: a callback that reads every byte it is handed
// (so that a payload pointing outside the plug-in's buffers is caught where
// it is delivered), keeps a digest of each frame and counts the released
// buffers; and a clock that stands still, so that a run depends on its input
// only. Both are installed for the life of a FuzzHost and the previous ones
// put back afterwards.
#ifndef TAVPI_FUZZ_FUZZHOST_H
#define TAVPI_FUZZ_FUZZHOST_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/HostSend.h"
#include "host/HostRecords.h"
#include "support/XmlCheck.h"

namespace fuzzing {

// One video or audio record as the host saw it.
struct FrameDigest {
    uint32_t kind;
    uint32_t source;
    uint32_t format;
    uint32_t seconds;
    uint32_t milliseconds;
    uint8_t frameType;
    uint8_t frameFlags;
    uint32_t length;
    uint64_t hash;

    bool operator==(const FrameDigest& o) const
    {
        return kind == o.kind && source == o.source && format == o.format && seconds == o.seconds &&
               milliseconds == o.milliseconds && frameType == o.frameType && frameFlags == o.frameFlags &&
               length == o.length && hash == o.hash;
    }
};

class StillClock final : public Clock {
public:
    int64_t nowMilliseconds() override { return now; }
    void sleepMilliseconds(int milliseconds) override { now += milliseconds; }
    int64_t now = 1300000000000LL;
};

class FuzzHost {
public:
    FuzzHost() : previousCallback(eventCallback()), previousClock(&currentClock())
    {
        active() = this;
        setEventCallback(&FuzzHost::receive);
        setClock(&clock);
    }
    ~FuzzHost()
    {
        setClock(previousClock);
        setEventCallback(previousCallback);
        active() = nullptr;
    }
    FuzzHost(const FuzzHost&) = delete;
    FuzzHost& operator=(const FuzzHost&) = delete;

    std::vector<FrameDigest> frames;
    // How often each host buffer came back.
    std::map<const void*, int> releases;
    size_t documents = 0;
    // The last configuration report, as the host received it.
    std::string lastReport;
    // What was wrong with the first document that was not well-formed XML.
    std::string malformed;

private:
    static FuzzHost*& active()
    {
        static FuzzHost* host = nullptr;
        return host;
    }

    // FNV-1a over the payload: touches every byte the plug-in claims.
    static uint64_t hashBytes(const void* data, uint32_t length)
    {
        uint64_t hash = 14695981039346656037ull;
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (uint32_t i = 0; bytes && i < length; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
        return hash;
    }

    static int receive(const TavEventRecord* record, TavEventResult*)
    {
        FuzzHost* host = active();
        if (!host || !record)
            return 0;
        if (record->kind == TAV_RECORD_BUFFER_RELEASE) {
            ++host->releases[record->data];
            return 0;
        }
        uint64_t hash = hashBytes(record->data, record->length);
        if (record->kind == TAV_RECORD_VIDEO_FRAME || record->kind == TAV_RECORD_AUDIO_FRAME) {
            host->frames.push_back(FrameDigest {record->kind, record->source, record->format, record->seconds,
                                                record->milliseconds, record->frameType, record->frameFlags,
                                                record->length, hash});
        } else {
            ++host->documents;
            const std::string text(record->data ? static_cast<const char*>(record->data) : "",
                                   record->data ? record->length : 0);
            if (host->malformed.empty()) {
                const std::string problem = xmlProblem(text);
                if (!problem.empty())
                    host->malformed = problem + " in " + text.substr(0, 200);
            }
            if (record->kind == TAV_RECORD_CONFIG_XML && record->data)
                host->lastReport = text;
        }
        return 0;
    }

    TavEventCallback previousCallback;
    Clock* previousClock;
    StillClock clock;
};

} // namespace fuzzing

#endif
