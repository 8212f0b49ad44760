// Reading the configuration file back at Open. TinyXML's tree of a whole
// file takes some fifteen times the file, so the file is read a camera at a
// time: its outline shows where each "Device" element lies, and TinyXML
// parses one of them at a time, the same bytes it would have parsed in the
// whole document. Every camera must read before any is applied, so a file
// broken anywhere applies nothing and is set aside. A file whose outline is
// not what TinyXML would read is read whole, as TinyXML reads it.
#include <string>
#include <vector>

#include <tinyxml.h>

#include "core/HostAttributes.h"
#include "core/HostXml.h"
#include "core/Log.h"
#include "core/PluginInstance.h"
#include "core/Utf8Text.h"
#include "core/XmlOutline.h"
#include "manager/ConfigurationFile.h"
#include "manager/DeviceElements.h"
#include "manager/Manager.h"

namespace {

// Parses the bytes of [begin, end) of a text already made UTF-8.
void parseSpan(TiXmlDocument& document, const std::string& text, size_t begin, size_t end)
{
    // The zero bytes behind keep TinyXML's steps over a character inside.
    std::string piece(text, begin, end - begin);
    piece.append(4, '\0');
    document.Parse(piece.c_str(), nullptr, TIXML_ENCODING_UTF8);
}

bool isDeviceDocument(const TiXmlDocument& document)
{
    const TiXmlElement* root = document.RootElement();
    return !document.Error() && root && root->ValueStr() == "Device" && !root->NextSibling() &&
           document.FirstChild() == root;
}

} // namespace

bool ipManager::applyFileByDevice(const std::string& text)
{
    XmlOutline outline;
    std::string reason;
    if (!outlineXml(text.data(), text.size(), "Ostrel", "Devices", "Device", outline, reason))
        return false;

    // The file without its cameras: the root, its "Devices" elements and
    // whatever else it holds.
    std::string skeleton;
    size_t at = 0;
    for (const XmlOutline::Group& group : outline.groups) {
        for (const XmlSpan& item : group.items) {
            skeleton.append(text, at, item.begin - at);
            at = item.end;
        }
    }
    skeleton.append(text, at, std::string::npos);
    TiXmlDocument outer;
    parseSpan(outer, skeleton, 0, skeleton.size());
    if (outer.Error())
        return false;
    const TiXmlElement* root = outer.FirstChildElement("Ostrel");
    if (!root)
        return !outline.rootFound;
    std::vector<const TiXmlElement*> groups;
    for (const TiXmlElement* element = root->FirstChildElement("Devices"); element;
         element = element->NextSiblingElement("Devices")) {
        // Every camera of the outline was cut out of it.
        if (element->FirstChildElement("Device"))
            return false;
        groups.push_back(element);
    }
    if (!outline.rootFound || groups.size() != outline.groups.size())
        return false;

    for (const XmlOutline::Group& group : outline.groups) {
        for (const XmlSpan& item : group.items) {
            // No camera the plug-in writes is larger; TinyXML's tree of a
            // larger one would not be bounded.
            if (item.end - item.begin > kMaxDeviceFileBytes)
                return false;
            TiXmlDocument camera;
            parseSpan(camera, text, item.begin, item.end);
            if (!isDeviceDocument(camera))
                return false;
        }
    }

    TavInstance& identity = pluginInstance();
    for (size_t g = 0; g < groups.size(); ++g) {
        if (!hasPluginId(groups[g]))
            continue;
        int seconds = 0;
        if (identity.usesSecondsPerConnect() && readInt(groups[g], "SecondsPerConnect", seconds))
            identity.secondsPerConnect = seconds;
        bool changed = false;
        RefusedNumbers refused;
        for (const XmlSpan& item : outline.groups[g].items) {
            TiXmlDocument camera;
            parseSpan(camera, text, item.begin, item.end);
            if (applyDeviceElement(camera.RootElement(), true, refused))
                changed = true;
        }
        if (changed)
            reportWanted = true;
    }
    return true;
}

void ipManager::readConfigurationFile()
{
    const std::string path = pluginInstance().getConfigFileName();
    std::string text, reason;
    const ConfigFileState state = readConfigFile(path, kMaxConfigFileBytes, text, reason);
    if (state == ConfigFileState::Missing)
        return;
    if (state == ConfigFileState::Device) {
        logMessage(LogFailure, "config file %s is %s, not read", path.c_str(), reason.c_str());
        return;
    }
    if (state == ConfigFileState::Read) {
        const std::string refusal = xmlRefusal(text.data(), text.size(), kConfigFileLimits);
        if (refusal.empty()) {
            makeValidUtf8(text);
            if (applyFileByDevice(text))
                return;
            TiXmlDocument document;
            std::string wholeRefusal;
            parseXmlText(document, text.data(), text.size(), kWholeConfigFileLimits, &wholeRefusal);
            std::string().swap(text);
            if (!document.Error()) {
                applyConfiguration(document, true);
                return;
            }
            reason = !wholeRefusal.empty() ? "is refused: " + wholeRefusal
                                           : std::string("does not parse (") + document.ErrorDesc() + ")";
        } else {
            reason = "is refused: " + refusal;
        }
    }
    // Kept aside rather than overwritten by the report that follows: it
    // may hold the only copy of the cameras' settings.
    std::string aside, error;
    bool alreadyKept = false;
    if (setFileAside(path, aside, alreadyKept, error)) {
        if (alreadyKept)
            logMessage(LogFailure, "config file %s %s, the same as %s kept before", path.c_str(), reason.c_str(),
                       aside.c_str());
        else
            logMessage(LogFailure, "config file %s %s, kept as %s", path.c_str(), reason.c_str(), aside.c_str());
    } else {
        logMessage(LogFailure, "config file %s %s and could not be kept aside: %s", path.c_str(), reason.c_str(),
                   error.c_str());
        keepConfigurationFile = true;
    }
}
