// The three ways of handing something to the host: a document, a frame, the
// return of a buffer. Every payload is valid only during the callback.
#ifndef TAVPI_CORE_HOSTSEND_H
#define TAVPI_CORE_HOSTSEND_H

#include <cstdint>

#include "host/HostRecords.h"

class TiXmlDocument;

void setEventCallback(TavEventCallback callback);
TavEventCallback eventCallback();

void sendEvent(const TavEventRecord& record, TavEventResult& result);
void sendRelease(const void* buffer);
void sendXml(const TiXmlDocument& document, uint32_t kind);
void sendFrame(uint32_t kind, const void* data, uint32_t length, uint32_t source, uint32_t format,
               uint32_t seconds, uint32_t milliseconds, uint8_t frameType, uint8_t frameFlags,
               const uint8_t* extra, uint32_t extraLength);

#endif
