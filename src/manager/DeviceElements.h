// The "Device" elements of the host's documents and the configuration
// file: which number they name, and one line for all that name none.
#ifndef TAVPI_MANAGER_DEVICEELEMENTS_H
#define TAVPI_MANAGER_DEVICEELEMENTS_H

#include <cstddef>

#include <tinyxml.h>

#include "core/HostAttributes.h"
#include "core/Log.h"
#include "manager/Manager.h"

// Counts the device elements of one document whose number names no device,
// so that a document full of them is one log line.
struct RefusedNumbers {
    size_t count = 0;
    int first = 0;
    RefusedNumbers() = default;
    RefusedNumbers(const RefusedNumbers&) = delete;
    RefusedNumbers& operator=(const RefusedNumbers&) = delete;
    ~RefusedNumbers()
    {
        if (count > 0)
            logMessage(LogWarning, "%zu Device elements with a number outside 1 to %d (first %d) ignored", count,
                       ipManager::kMaxDeviceNumber, first);
    }
};

// A "Device" child's number when it names a device, 1 to 255: 0 and 256 in
// the device bits of a frame's source word would make it the plug-in's own.
inline bool deviceNumber(const TiXmlElement* device, int& number, RefusedNumbers& refused)
{
    if (!readInt(device, "Number", number))
        return false;
    if (number >= 1 && number <= ipManager::kMaxDeviceNumber)
        return true;
    if (refused.count++ == 0)
        refused.first = number;
    return false;
}

#endif
