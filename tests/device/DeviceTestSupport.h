// Helpers of the device tests: host elements from text, the requests a
// device has queued, the events it sent.
#ifndef TAVPI_TESTS_DEVICE_DEVICETESTSUPPORT_H
#define TAVPI_TESTS_DEVICE_DEVICETESTSUPPORT_H

#include <tinyxml.h>

#include <string>
#include <vector>

#include "device/TavDevice.h"
#include "support/CameraCommandPrint.h"

// A namespace of their own: other test folders have helpers of the same names.
namespace devicetest {

// A parsed element that owns its document.
class HostElement {
public:
    explicit HostElement(const std::string& text) { document.Parse(text.c_str()); }
    const TiXmlElement* get() const { return document.RootElement(); }

private:
    TiXmlDocument document;
};

inline std::vector<std::string> queuedCommands(const TavDevice& device)
{
    std::vector<std::string> names;
    for (const QueuedRequest& request : device.control.sendQueue)
        names.push_back(cameraCommandName(request.command));
    return names;
}

// The value written after "key=" in each queued request of that command.
inline std::vector<std::string> queuedValues(const TavDevice& device, CameraCommand command, const std::string& key)
{
    std::vector<std::string> values;
    for (const QueuedRequest& request : device.control.sendQueue) {
        if (request.command != command)
            continue;
        size_t at = request.text.find(key + "=");
        if (at == std::string::npos) {
            values.push_back("<no " + key + ">");
            continue;
        }
        at += key.size() + 1;
        size_t end = request.text.find_first_of(" &", at);
        values.push_back(request.text.substr(at, end - at));
    }
    return values;
}

// The element printed compactly, as the host receives it.
inline std::string printed(const TiXmlNode& node)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    node.Accept(&printer);
    return printer.Str();
}

// The device's "Device" element as describe writes it.
inline std::string describeDevice(TavDevice& device)
{
    TiXmlElement devices("Devices");
    device.describe(&devices);
    const TiXmlElement* element = devices.FirstChildElement("Device");
    return element ? printed(*element) : std::string();
}

} // namespace devicetest

#endif
