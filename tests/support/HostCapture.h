// Captures what the plug-in hands to the host callback, for tests that drive
// the plug-in's classes in this process.
#ifndef TAVPI_TESTS_SUPPORT_HOSTCAPTURE_H
#define TAVPI_TESTS_SUPPORT_HOSTCAPTURE_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostRecords.h"

struct CapturedRecord {
    TavEventRecord record; // as received; `data` is no longer valid
    std::string payload;   // copy of the payload bytes
};

class HostCapture {
public:
    HostCapture();
    ~HostCapture();
    HostCapture(const HostCapture&) = delete;
    HostCapture& operator=(const HostCapture&) = delete;

    std::vector<CapturedRecord> records();
    std::vector<CapturedRecord> ofKind(uint32_t kind);
    // Payloads of the XML records of a kind, in order.
    std::vector<std::string> documents(uint32_t kind);
    void clear();

    // What the next callback answers, for tests of the error line.
    int returnValue = 0;
    int32_t errorValue = 0;

private:
    static int callback(const TavEventRecord* record, TavEventResult* result);
    std::mutex lock;
    std::vector<CapturedRecord> captured;
};

#endif
