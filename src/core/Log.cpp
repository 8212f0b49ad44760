/*
 * Builds XML documents for log lines and device events and passes them to sendXml. Each document
 * lives on the stack and owns the nodes linked into it, so the raw new calls need no matching
 * delete.
 */
#include "core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <tinyxml.h>

#include "core/HostSend.h"

namespace {
constexpr size_t kLineBuffer = 1024;
constexpr size_t kLineLimit = 1021;
} // namespace

void logMessage(int level, const char* format, ...)
{
    char line[kLineBuffer];
    va_list args;
    va_start(args, format);
    // The size includes the terminator, so 1022 bytes leave room for 1021 characters: a message of
    // 2000 is cut to its first 1021.
    int n = std::vsnprintf(line, kLineLimit + 1, format, args);
    va_end(args);
    // A failed format leaves the buffer's content unspecified; an empty line goes out instead.
    if (n < 0)
        line[0] = '\0';

    if (level != LogTrace) {
        TiXmlDocument document;
        document.LinkEndChild(new TiXmlDeclaration("", "", ""));
        TiXmlElement* message = new TiXmlElement("log_msg");
        message->SetAttribute("level", level);
        message->LinkEndChild(new TiXmlText(line));
        document.LinkEndChild(message);
        sendXml(document, TAV_RECORD_LOG_XML);
    }
    std::fprintf(stderr, "%s\n", line);
}

void sendDeviceEvent(uint32_t pluginId, int deviceNumber, const TiXmlElement* event)
{
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("", "", ""));
    TiXmlElement* root = new TiXmlElement("Ostrel");
    document.LinkEndChild(root);
    TiXmlElement* devices = new TiXmlElement("Devices");
    devices->SetAttribute("ID", static_cast<int>(pluginId));
    root->LinkEndChild(devices);
    TiXmlElement* device = new TiXmlElement("Device");
    device->SetAttribute("Number", deviceNumber);
    devices->LinkEndChild(device);
    // A null event still sends the envelope, with an empty Device.
    if (event)
        device->InsertEndChild(*event);
    sendXml(document, TAV_RECORD_EVENT_XML);
}
