#include "core/HostSend.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include <tinyxml.h>

#include "core/HostXml.h"
#include "core/PluginInstance.h"

namespace {

// Set by every Load and never cleared: a late callback after Unload still
// reaches the host that loaded us.
std::atomic<TavEventCallback> callbackPointer {nullptr};

TavEventRecord blankRecord()
{
    TavEventRecord record;
    // Clears padding as well, so no stray stack bytes reach the host and fields a sender does not
    // set read as zero.
    std::memset(&record, 0, sizeof record);
    record.size = sizeof(TavEventRecord);
    record.version = 1;
    return record;
}

TavEventResult blankResult()
{
    TavEventResult result;
    result.size = sizeof(TavEventResult);
    result.version = 1;
    result.error = 0;
    return result;
}

} // namespace

void setEventCallback(TavEventCallback callback) { callbackPointer.store(callback); }

TavEventCallback eventCallback() { return callbackPointer.load(); }

void sendEvent(const TavEventRecord& record, TavEventResult& result)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // stores a new one in between.
    TavEventCallback callback = callbackPointer.load();
    if (!callback)
        return;
    int ret = callback(&record, &result);
    if (ret != 0 || result.error != 0)
        std::fprintf(stderr, "%s: event ret %d error %d\n", pluginInstance().getName().c_str(), ret,
                     static_cast<int>(result.error));
}

void sendRelease(const void* buffer)
{
    TavEventRecord record = blankRecord();
    record.data = buffer;
    record.source = pluginInstance().getId();
    record.kind = TAV_RECORD_BUFFER_RELEASE;
    TavEventResult result = blankResult();
    sendEvent(record, result);
}

void sendXml(const TiXmlDocument& document, uint32_t kind) { sendXmlText(printDocument(document, false), kind); }

void sendXmlText(const std::string& text, uint32_t kind)
{
    TavEventRecord record = blankRecord();
    record.length = static_cast<uint32_t>(text.size());
    record.data = text.c_str();
    record.source = pluginInstance().getId();
    record.kind = kind;
    record.format = TAV_FORMAT_XML;
    TavEventResult result = blankResult();
    sendEvent(record, result);
}

void sendFrame(uint32_t kind, const void* data, uint32_t length, uint32_t source, uint32_t format, uint32_t seconds,
               uint32_t milliseconds, uint8_t frameType, uint8_t frameFlags, const uint8_t* extra, uint32_t extraLength)
{
    TavEventRecord record = blankRecord();
    record.length = length;
    record.data = data;
    record.source = source;
    record.kind = kind;
    record.format = format | TAV_FORMAT_VIDEO_BASE;
    record.mediaSize = 152;
    record.mediaVersion = 1;
    record.seconds = seconds;
    record.milliseconds = static_cast<uint16_t>(milliseconds);
    // For other kinds the frame type, flags and extra bytes stay zero, whatever the caller passed.
    if (kind == TAV_RECORD_VIDEO_FRAME) {
        record.frameType = frameType;
        record.frameFlags = frameFlags;
        // Capped at the room in the record, and extraLength reports the bytes copied, not those
        // offered. A null pointer counts as no bytes.
        uint32_t n = extra ? std::min<uint32_t>(extraLength, sizeof record.extra) : 0;
        if (n)
            std::memcpy(record.extra, extra, n);
        record.extraLength = n;
    }
    TavEventResult result = blankResult();
    sendEvent(record, result);
}
