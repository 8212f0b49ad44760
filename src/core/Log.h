// The plug-in's one log operation and the event envelope.
#ifndef TAVPI_CORE_LOG_H
#define TAVPI_CORE_LOG_H

#include <cstdint>

class TiXmlElement;

// Log levels.
enum LogLevel {
    LogTrace = 0,
    LogState = 25,
    LogWarning = 50,
    LogFailure = 75
};

// Formats printf-style into at most 1021 characters, writes the line to
// standard error and, for every level but 0, sends it to the host as a
// "log_msg" document. Camera and host text is only ever an argument.
void logMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Wraps a copy of an event element in "Ostrel"/"Devices"/"Device" and sends it
// to the host as an event document.
void sendDeviceEvent(uint32_t pluginId, int deviceNumber, const TiXmlElement* event);

#endif
