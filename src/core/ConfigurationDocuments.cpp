// The module list, the report (which is also the configuration file), and
// the host's configuration and command documents.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <tinyxml.h>

#include "core/HostSend.h"
#include "core/HostXml.h"
#include "core/Log.h"
#include "core/Manager.h"
#include "core/PluginInstance.h"
#include "core/HostAttributes.h"
#include "device/ipDevice.h"

namespace {

// Passes null through, so lookups can be nested and a missing level yields null at the end instead
// of a crash.
const TiXmlElement* firstChild(const TiXmlNode* parent, const char* name)
{
    return parent ? parent->FirstChildElement(name) : nullptr;
}

// A "Device" child's number when it names a slot, 1 to 256.
bool deviceNumber(const TiXmlElement* device, int& number)
{
    // The range is tested only after readInt has set the number. A number out of range, such as 0
    // or 257, is still stored, so callers may index devices[number - 1] only after a true answer.
    return readInt(device, "Number", number) && number >= 1 && number <= ipManager::kSlots;
}

} // namespace

// LinkEndChild hands each new element to its parent, so the document on the stack frees the whole
// tree on return and nothing here is deleted by hand.
void ipManager::sendModuleList()
{
    ipPluginInstance& identity = pluginInstance();
    TiXmlDocument document;
    startDocument(document);
    TiXmlElement* root = new TiXmlElement("Ostrel");
    root->SetAttribute("Delta", 0);
    document.LinkEndChild(root);
    TiXmlElement* modules = new TiXmlElement("Modules");
    root->LinkEndChild(modules);
    TiXmlElement* module = new TiXmlElement("Module");
    module->SetAttribute("Name", identity.getName());
    module->SetAttribute("ID", static_cast<int>(identity.getId()));
    module->SetAttribute("Version", identity.getVersion());
    modules->LinkEndChild(module);
    sendXml(document, TAV_RECORD_CONFIG_XML);
}

// One tree serves two purposes: it is saved as the configuration file and then sent to the host.
// What must survive a restart therefore has to be written by this method or by a slot's describe
// methods.
void ipManager::sendReport()
{
    TavInstance& identity = pluginInstance();
    TiXmlDocument document;
    startDocument(document);
    TiXmlElement* root = new TiXmlElement("Ostrel");
    // applyConfiguration takes devices from a host document only when Delta is not zero. This
    // report can still be read back from the file, because file mode does not look at Delta.
    root->SetAttribute("Delta", 0);
    document.LinkEndChild(root);

    TiXmlElement* devicesElement = new TiXmlElement("Devices");
    devicesElement->SetAttribute("ID", static_cast<int>(identity.getId()));
    devicesElement->SetAttribute("Description", identity.getMaker());
    devicesElement->SetAttribute("MaxDevices", 255);
    devicesElement->SetAttribute("DefaultUsername", identity.getDefaultUsername());
    devicesElement->SetAttribute("DefaultPassword", identity.getDefaultPassword());
    // Written under the same condition under which applyConfiguration reads it back from the file.
    if (identity.usesSecondsPerConnect())
        devicesElement->SetAttribute("SecondsPerConnect", identity.secondsPerConnect);
    if (identity.getDefaultPort() != 0)
        devicesElement->SetAttribute("DefaultPort", identity.getDefaultPort());
    root->LinkEndChild(devicesElement);

    for (unsigned i = 0; i < identity.getOemCount(); ++i) {
        TiXmlElement* oem = new TiXmlElement("OEM");
        oem->SetAttribute("Description", identity.getOemMaker(i));
        oem->SetAttribute("DefaultUsername", identity.getOemUsername(i));
        oem->SetAttribute("DefaultPassword", identity.getOemPassword(i));
        devicesElement->LinkEndChild(oem);
    }
    // Empty slots leave no element, so reading the file back creates no device for them.
    for (auto& slot : devices) {
        if (slot)
            slot->describe(devicesElement);
    }

    if (identity.hasAnalytics()) {
        TiXmlElement* analytics = new TiXmlElement("Analytics");
        analytics->SetAttribute("ID", static_cast<int>(identity.getId()));
        root->LinkEndChild(analytics);
        for (auto& slot : devices) {
            if (slot)
                slot->describeAnalytics(analytics);
        }
    }

    // Saved before it is sent, and a failed save is only logged: the host gets the report either
    // way.
    std::string error;
    if (!saveDocumentAtomically(document, identity.getConfigFileName(), error))
        logMessage(LogFailure, "config file save error %s", error.c_str());
    sendXml(document, TAV_RECORD_CONFIG_XML);
}

void ipManager::readConfigurationFile()
{
    const std::string path = pluginInstance().getConfigFileName();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad())
        return;
    // An empty file gives an empty text here. TinyXML reports that as an error, so such a file is
    // set aside like a broken one.
    const std::string text = content.str();

    TiXmlDocument document;
    parseHostDocument(document, text.data(), text.size());
    if (document.Error()) {
        // Kept aside rather than overwritten by the report that follows: it
        // may hold the only copy of the cameras' settings.
        std::string aside = path + ".unreadable";
        logMessage(LogFailure, "config file %s does not parse (%s), kept as %s", path.c_str(),
                   document.ErrorDesc(), aside.c_str());
        if (std::rename(path.c_str(), aside.c_str()) != 0)
            logMessage(LogFailure, "config file %s could not be kept aside: %s", path.c_str(), std::strerror(errno));
        return;
    }
    applyConfiguration(document, true);
}

// Works in two ways. The file, or a host document with a non-zero Delta, changes devices; a host
// document with Delta 0 changes only the global settings. File mode keeps delta true and so
// returns before the globals.
void ipManager::applyConfiguration(const TiXmlDocument& document, bool fileMode)
{
    if (document.Error()) {
        logMessage(LogFailure, "config xml document error %s", document.ErrorDesc());
        return;
    }
    const TiXmlElement* root = document.FirstChildElement("Ostrel");
    if (!root)
        return;

    TavInstance& identity = pluginInstance();
    bool delta = true;
    if (!fileMode) {
        int value = 0;
        // A host document whose Delta is missing or malformed is dropped whole, since it cannot be
        // told which of the two kinds it is.
        if (!readInt(root, "Delta", value))
            return;
        delta = value != 0;
    }

    if (delta) {
        for (const TiXmlElement* devicesElement = root->FirstChildElement("Devices"); devicesElement;
             devicesElement = devicesElement->NextSiblingElement("Devices")) {
            if (!hasPluginId(devicesElement))
                continue;
            int seconds = 0;
            if (fileMode && identity.usesSecondsPerConnect() &&
                readInt(devicesElement, "SecondsPerConnect", seconds))
                identity.secondsPerConnect = seconds;

            // Gathered over one Devices element, so twenty changed cameras in it cause one report,
            // not twenty.
            bool changed = false;
            for (const TiXmlElement* element = devicesElement->FirstChildElement("Device"); element;
                 element = element->NextSiblingElement("Device")) {
                int number = 0;
                if (!deviceNumber(element, number))
                    continue;
                // Numbers start at 1 and slots at 0: number 1 is devices[0]. It is a reference, so
                // reset and creation below act on the array itself.
                std::unique_ptr<ipDevice>& slot = devices[number - 1];
                const char* address = element->Attribute("ipAddress");
                // An ipAddress that is present but empty removes the device; one that is missing
                // leaves the device in place and the other attributes are applied. Removing from
                // an empty slot changes nothing and causes no report.
                if (address && *address == '\0') {
                    if (slot) {
                        slot.reset();
                        changed = true;
                    }
                    continue;
                }
                // In file mode every device counts as created, even when its slot was already
                // filled; from the host only one made just below does.
                bool created = fileMode;
                if (!slot) {
                    slot.reset(identity.createDevice(number));
                    created = true;
                    // A new device changes the set of devices the host knows.
                    changed = true;
                }
                if (slot->applyConfig(element, created))
                    changed = true;
            }
            // The report also saves the file, so this is what makes a host's change last. After
            // the file is read, newly created devices set the flag too, and the file is written
            // again.
            if (changed)
                sendReport();
        }
    }

    const TiXmlElement* globals =
        firstChild(firstChild(firstChild(root, "Servers"), "Server"), "Globals");
    // Tested after the device part, so a host document changes either devices or globals, not
    // both.
    if (delta || !globals)
        return;

    std::string address;
    // Comparing first spares the cameras an update when the host repeats the same address. The new
    // address is stored before the loop because updateNtpServer is not given it as an argument.
    if (readText(globals, "IPCameraNTPAddress", address) && address != identity.ntpAddress) {
        identity.ntpAddress = address;
        for (auto& slot : devices) {
            if (slot)
                slot->updateNtpServer();
        }
    }
    int seconds = 0;
    if (readInt(globals, "SecondsPerConnect", seconds))
        identity.secondsPerConnect = seconds;
}

// Commands go only to devices that exist: an empty slot or a bad number is skipped without a log
// line, and nothing here creates a device or sends a report.
void ipManager::dispatchCommands(const TiXmlDocument& document)
{
    if (document.Error()) {
        logMessage(LogFailure, "write xml document error %s", document.ErrorDesc());
        return;
    }
    const TiXmlElement* root = document.FirstChildElement("Ostrel");
    if (!root)
        return;

    // Shared walk over the Device children of one parent; the command receives the live device and
    // its element.
    auto eachDevice = [this](const TiXmlElement* parent, auto&& command) {
        for (const TiXmlElement* element = parent->FirstChildElement("Device"); element;
             element = element->NextSiblingElement("Device")) {
            int number = 0;
            if (deviceNumber(element, number) && devices[number - 1])
                command(devices[number - 1].get(), element);
        }
    };
    auto hostCommand = [](ipDevice* target, const TiXmlElement* element) { target->hostCommand(element); };

    // With format word 3 at zero, PTZ elements are skipped altogether. Otherwise the identifier
    // must match twice, on the PTZ element and on the Devices element inside it.
    if (pluginInstance().getFormatWord3() != 0) {
        for (const TiXmlElement* ptz = root->FirstChildElement("PTZ"); ptz; ptz = ptz->NextSiblingElement("PTZ")) {
            if (!hasPluginId(ptz))
                continue;
            for (const TiXmlElement* devicesElement = ptz->FirstChildElement("Devices"); devicesElement;
                 devicesElement = devicesElement->NextSiblingElement("Devices")) {
                if (hasPluginId(devicesElement))
                    eachDevice(devicesElement, hostCommand);
            }
        }
    }
    for (const TiXmlElement* devicesElement = root->FirstChildElement("Devices"); devicesElement;
         devicesElement = devicesElement->NextSiblingElement("Devices")) {
        if (hasPluginId(devicesElement))
            eachDevice(devicesElement, hostCommand);
    }
    // Device children sit directly under WebServices here, without a Devices level between.
    for (const TiXmlElement* web = root->FirstChildElement("WebServices"); web;
         web = web->NextSiblingElement("WebServices")) {
        eachDevice(web, [](ipDevice* target, const TiXmlElement* element) { target->webServicesCommand(element); });
    }
}
