/*
 * Registers a static callback with the plug-in and stores a copy of each record it receives. The
 * callback finds its object through one file-wide pointer, so one capture can be in use at a time.
 * The lock lets records arrive on one thread while a test reads copies on another.
 */
#include "support/HostCapture.h"

#include "core/HostSend.h"

namespace {
HostCapture* active = nullptr;
}

HostCapture::HostCapture()
{
    active = this;
    setEventCallback(&HostCapture::callback);
}

HostCapture::~HostCapture()
{
    setEventCallback(nullptr);
    active = nullptr;
}

int HostCapture::callback(const TavEventRecord* record, TavEventResult* result)
{
    HostCapture* self = active;
    if (!self)
        return 0;
    std::lock_guard<std::mutex> guard(self->lock);
    CapturedRecord copy;
    copy.record = *record;
    // The bytes are copied now because the pointer is not kept valid for later; a buffer release
    // record is stored without payload.
    if (record->data && record->length && record->kind != TAV_RECORD_BUFFER_RELEASE)
        copy.payload.assign(static_cast<const char*>(record->data), record->length);
    self->captured.push_back(std::move(copy));
    result->error = self->errorValue;
    return self->returnValue;
}

std::vector<CapturedRecord> HostCapture::records()
{
    std::lock_guard<std::mutex> guard(lock);
    return captured;
}

std::vector<CapturedRecord> HostCapture::ofKind(uint32_t kind)
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<CapturedRecord> out;
    for (const auto& r : captured)
        if (r.record.kind == kind)
            out.push_back(r);
    return out;
}

std::vector<std::string> HostCapture::documents(uint32_t kind)
{
    // Takes no lock here: ofKind locks the mutex itself, and std::mutex cannot be locked twice by
    // one thread.
    std::vector<std::string> out;
    for (const auto& r : ofKind(kind))
        out.push_back(r.payload);
    return out;
}

void HostCapture::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    captured.clear();
}
