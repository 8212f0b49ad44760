// The module list, the report (which is also the configuration file), and
// the host's configuration and command documents.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <tinyxml.h>

#include "core/HostAttributes.h"
#include "core/HostSend.h"
#include "core/HostXml.h"
#include "core/Log.h"
#include "core/PluginInstance.h"
#include "core/PrintedXml.h"
#include "device/ipDevice.h"
#include "manager/DeviceElements.h"
#include "manager/Manager.h"

namespace {

// A null parent gives null, so lookups can be nested: a chain through Servers, Server and Globals
// ends in null when one level is absent, and the caller tests only the final result.
const TiXmlElement* firstChild(const TiXmlNode* parent, const char* name)
{
    return parent ? parent->FirstChildElement(name) : nullptr;
}

} // namespace

void ipManager::sendModuleList()
{
    ipPluginInstance& identity = pluginInstance();
    TiXmlDocument document;
    startDocument(document);
    TiXmlElement* root = new TiXmlElement("Ostrel");
    root->SetAttribute("Delta", 0);
    // LinkEndChild passes ownership to the tree. The document deletes every linked node when it
    // goes out of scope, so nothing here is deleted by hand.
    document.LinkEndChild(root);
    TiXmlElement* modules = new TiXmlElement("Modules");
    root->LinkEndChild(modules);
    TiXmlElement* module = new TiXmlElement("Module");
    module->SetAttribute("Name", identity.getName());
    // Written as an int and therefore in decimal: 0x260000 appears as 2490368.
    module->SetAttribute("ID", static_cast<int>(identity.getId()));
    module->SetAttribute("Version", identity.getVersion());
    modules->LinkEndChild(module);
    sendXml(document, TAV_RECORD_CONFIG_XML);
}

void ipManager::sendReport()
{
    reportWanted = false;
    TavInstance& identity = pluginInstance();
    XmlLines printed;
    {
        // The kept elements print from their lines, not rebuilt as trees,
        // and the report is printed once for the host and the file.
        KeptAsLines keptAsLines;
        TiXmlDocument document;
        startDocument(document);
        TiXmlElement* root = new TiXmlElement("Ostrel");
        root->SetAttribute("Delta", 0);
        document.LinkEndChild(root);

        TiXmlElement* devicesElement = new TiXmlElement("Devices");
        devicesElement->SetAttribute("ID", static_cast<int>(identity.getId()));
        devicesElement->SetAttribute("Description", identity.getMaker());
        devicesElement->SetAttribute("MaxDevices", 255);
        devicesElement->SetAttribute("DefaultUsername", identity.getDefaultUsername());
        devicesElement->SetAttribute("DefaultPassword", identity.getDefaultPassword());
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
        printed.append(document);
    }

    std::string error;
    if (keepConfigurationFile) {
        // The file could be neither read nor set aside: it may hold the only
        // copy of the cameras' settings, and a report must not replace it.
        if (!keptFileLogged)
            logMessage(LogFailure, "config file %s left as it is, reports are not saved",
                       identity.getConfigFileName().c_str());
        keptFileLogged = true;
    } else if (!saveLinesAtomically(printed, identity.getConfigFileName(), error)) {
        logMessage(LogFailure, "config file save error %s", error.c_str());
    }
    sendXmlText(printed.compact(), TAV_RECORD_CONFIG_XML);
}

bool ipManager::applyDeviceElement(const TiXmlElement* element, bool fileMode, RefusedNumbers& refused)
{
    int number = 0;
    if (!deviceNumber(element, number, refused))
        return false;
    std::unique_ptr<ipDevice>& slot = devices[number - 1];
    const char* address = element->Attribute("ipAddress");
    if (address && *address == '\0') {
        if (!slot)
            return false;
        slot.reset();
        return true;
    }
    bool created = fileMode;
    bool changed = false;
    if (!slot) {
        slot.reset(pluginInstance().createDevice(number));
        created = true;
        // A new device changes the set of devices the host knows.
        changed = true;
    }
    if (slot->applyConfig(element, created))
        changed = true;
    return changed;
}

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
            if (fileMode && identity.usesSecondsPerConnect() && readInt(devicesElement, "SecondsPerConnect", seconds))
                identity.secondsPerConnect = seconds;

            bool changed = false;
            RefusedNumbers refused;
            for (const TiXmlElement* element = devicesElement->FirstChildElement("Device"); element;
                 element = element->NextSiblingElement("Device")) {
                if (applyDeviceElement(element, fileMode, refused))
                    changed = true;
            }
            if (changed)
                reportWanted = true;
        }
    }

    const TiXmlElement* globals = firstChild(firstChild(firstChild(root, "Servers"), "Server"), "Globals");
    if (delta || !globals)
        return;

    std::string address;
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

// Handles PTZ, then Devices, then WebServices elements, whatever their order in the document.
void ipManager::dispatchCommands(const TiXmlDocument& document)
{
    if (document.Error()) {
        logMessage(LogFailure, "write xml document error %s", document.ErrorDesc());
        return;
    }
    const TiXmlElement* root = document.FirstChildElement("Ostrel");
    if (!root)
        return;

    RefusedNumbers refused;
    auto eachDevice = [this, &refused](const TiXmlElement* parent, auto&& command) {
        for (const TiXmlElement* element = parent->FirstChildElement("Device"); element;
             element = element->NextSiblingElement("Device")) {
            int number = 0;
            // Commands never create a device: a valid number with an empty slot is passed over
            // silently.
            if (deviceNumber(element, number, refused) && devices[number - 1])
                command(devices[number - 1].get(), element);
        }
    };
    auto hostCommand = [](ipDevice* target, const TiXmlElement* element) { target->hostCommand(element); };

    // The same word Load returns as formatWord3; when it is 0, PTZ elements are not looked at.
    if (pluginInstance().getFormatWord3() != 0) {
        for (const TiXmlElement* ptz = root->FirstChildElement("PTZ"); ptz; ptz = ptz->NextSiblingElement("PTZ")) {
            if (!hasPluginId(ptz))
                continue;
            for (const TiXmlElement* devicesElement = ptz->FirstChildElement("Devices"); devicesElement;
                 devicesElement = devicesElement->NextSiblingElement("Devices")) {
                // The ID is checked again at this level, since one PTZ element may hold several
                // Devices elements.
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
    for (const TiXmlElement* web = root->FirstChildElement("WebServices"); web;
         web = web->NextSiblingElement("WebServices")) {
        // Device elements sit directly under WebServices, with no Devices level between, and go to
        // a different handler.
        eachDevice(web, [](ipDevice* target, const TiXmlElement* element) { target->webServicesCommand(element); });
    }
}
