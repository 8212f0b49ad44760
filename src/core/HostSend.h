// The three ways of handing something to the host: a document, a frame, the
// return of a buffer. Every payload is valid only during the callback.
#ifndef TAVPI_CORE_HOSTSEND_H
#define TAVPI_CORE_HOSTSEND_H

#include <cstdint>
#include <string>

#include "host/HostRecords.h"

class TiXmlDocument;

// Where a frame comes from, and what the report calls a channel: the
// plug-in's identifier, the camera's number in bits 8 to 15 and the channel
// (a video input, or an audio input plus 16) in bits 0 to 7.
constexpr uint32_t sourceWord(uint32_t pluginId, int device, int channel)
{
    return pluginId | (static_cast<uint32_t>(device) & 0xFFu) << 8 | (static_cast<uint32_t>(channel) & 0xFFu);
}
// The channel of an input's audio.
constexpr int audioChannelOf(int input) { return input + 16; }

void setEventCallback(TavEventCallback callback);
TavEventCallback eventCallback();

void sendEvent(const TavEventRecord& record, TavEventResult& result);
void sendRelease(const void* buffer);
void sendXml(const TiXmlDocument& document, uint32_t kind);
// A document already printed, compact and well-formed.
void sendXmlText(const std::string& text, uint32_t kind);
void sendFrame(uint32_t kind, const void* data, uint32_t length, uint32_t source, uint32_t format, uint32_t seconds,
               uint32_t milliseconds, uint8_t frameType, uint8_t frameFlags, const uint8_t* extra,
               uint32_t extraLength);

#endif
