/*
 * Predicts, from the text alone, what a document will do, and returns the answer as warnings in a
 * DocumentFindings. Both checks take the same path: parse, let root accept the document, let ours
 * accept each element by its identifier, then let eachCamera hand every Device with a usable
 * number to a callback. checkConfiguration also reads and updates the KnownCameras map, because
 * the same Device means something else for a new camera than for a known one. The map must
 * therefore be filled by readSavedFile first, and the documents checked in the order they are
 * sent. checkCommands keeps no such state.
 */
#include "DocumentCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <tinyxml.h>

namespace {

// Compared as text, not as a number, so "0x260000" or "02490368" does not match. The warning in
// ours spells the number out again and has to change with it.
const char pluginId[] = "2490368";

// Succeeds only when the number reaches the end of the text: "25" gives 25, while "25fps", "25 ",
// an empty text and a missing attribute (null) fail. On failure out keeps the value the caller
// gave it, and several callers rely on their initial 0.
bool wholeNumber(const char* text, long& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0')
        return false;
    out = value;
    return true;
}

// A missing attribute reads as the bare word missing, and an empty one as "", so a warning tells
// the two apart.
std::string quoted(const char* text) { return text ? std::string("\"") + text + "\"" : std::string("missing"); }

// Null means that the reason is already among the warnings and the caller can return at once. The
// element belongs to the document, which has to outlive it.
const TiXmlElement* root(const TiXmlDocument& document, DocumentFindings& findings)
{
    if (document.Error()) {
        findings.warnings.push_back(std::string("it is not well-formed XML (line ") +
                                    std::to_string(document.ErrorRow()) + ": " + document.ErrorDesc() +
                                    "); the plug-in logs an error and ignores it");
        return nullptr;
    }
    const TiXmlElement* ostrel = document.FirstChildElement("Ostrel");
    if (!ostrel) {
        // A document can hold no element at all, and first is then null.
        const TiXmlElement* first = document.FirstChildElement();
        findings.warnings.push_back(std::string("its root element is <") + (first ? first->Value() : "nothing") +
                                    ">; the plug-in reads only <Ostrel> documents and ignores it");
    }
    return ostrel;
}

// A "Devices" element is the plug-in's only with its identifier in decimal.
bool ours(const TiXmlElement* devices, const char* where, DocumentFindings& findings)
{
    // Also used for PTZ elements; where names the element in the warning. A missing ID is refused
    // like a foreign one.
    const char* id = devices->Attribute("ID");
    if (id && std::strcmp(id, pluginId) == 0)
        return true;
    findings.warnings.push_back(std::string(where) + " ID " + quoted(id) +
                                " is not this plug-in's identifier 2490368 (0x260000, written in decimal): "
                                "the cameras in it are ignored");
    return false;
}

// The cameras in a "Devices" element the plug-in will look at.
template <typename Each> void eachCamera(const TiXmlElement* devices, DocumentFindings& findings, Each each)
{
    for (const TiXmlElement* device = devices->FirstChildElement("Device"); device;
         device = device->NextSiblingElement("Device")) {
        // A bad number skips this Device only, and the ones after it are still visited. A number
        // that occurs twice reaches the callback twice, in document order.
        long number = 0;
        const char* text = device->Attribute("Number");
        if (!wholeNumber(text, number) || number < 1 || number > 255) {
            findings.warnings.push_back(std::string("Device Number ") + quoted(text) +
                                        " is not a camera number (1 to 255): the element is ignored");
            continue;
        }
        each(static_cast<int>(number), device);
    }
}

// The number of edits between two short words, ignoring case: a misspelt
// attribute name is near the one meant.
size_t editDistance(const std::string& a, const std::string& b)
{
    // One row of the usual edit-distance table is enough. Before pass i, row[j] is the distance
    // from the first i-1 letters of a to the first j letters of b. "ipAdress" against "ipAddress"
    // gives 1, and "IPaddr" gives 3.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // diagonal keeps the previous pass's value for j-1, which row[j - 1] has lost by the time
        // the inner loop needs it.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The casts matter: tolower is undefined for the negative values a plain char can
            // have.
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            const size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

// "camera N has no ipAddress", with the attribute that was probably meant.
std::string missingAddress(int number, const TiXmlElement* device)
{
    std::string text = "camera " + std::to_string(number) + " has no ipAddress";
    for (const TiXmlAttribute* attribute = device->FirstAttribute(); attribute; attribute = attribute->Next()) {
        const std::string name = attribute->Name();
        // The length test loses no match: ipAddress has 9 letters, so a name of 12 or more is at
        // least 3 edits away. A name that differs only in case has distance 0 and is reported too,
        // since the caller found no attribute with the exact spelling.
        if (name.size() < 12 && editDistance(name, "ipAddress") <= 2) {
            text += " (it has " + name + "=, but the plug-in reads only ipAddress, spelt so)";
            break;
        }
    }
    return text + ": the plug-in creates it without an address, and it never connects";
}

// False when there is no Video element or its Inputs is no number. The callers need that apart
// from Inputs="0", which is true with inputs at 0.
bool readInputs(const TiXmlElement* device, long& inputs)
{
    const TiXmlElement* video = device->FirstChildElement("Video");
    return video && wholeNumber(video->Attribute("Inputs"), inputs);
}

const TiXmlElement* channelZero(const TiXmlElement* device)
{
    const TiXmlElement* codec = device->FirstChildElement("Codec");
    const TiXmlElement* encoder = codec ? codec->FirstChildElement("Encoder") : nullptr;
    for (const TiXmlElement* channel = encoder ? encoder->FirstChildElement("Channel") : nullptr; channel;
         channel = channel->NextSiblingElement("Channel")) {
        // A Channel without a Number counts as channel 0; one whose Number is not numeric does
        // not. The first match wins.
        long number = 0;
        if (!channel->Attribute("Number") || (wholeNumber(channel->Attribute("Number"), number) && number == 0))
            return channel;
    }
    return nullptr;
}

} // namespace

void KnownCameras::readSavedFile(const std::string& path)
{
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str()))
        return;
    const TiXmlElement* ostrel = document.FirstChildElement("Ostrel");
    for (const TiXmlElement* devices = ostrel ? ostrel->FirstChildElement("Devices") : nullptr; devices;
         devices = devices->NextSiblingElement("Devices")) {
        const char* id = devices->Attribute("ID");
        if (!id || std::strcmp(id, pluginId) != 0)
            continue;
        // A camera without a usable Video Inputs is still entered, with false. Being in the map at
        // all is what makes checkConfiguration treat it as existing, so leaving it out would bring
        // warnings meant for new cameras.
        for (const TiXmlElement* device = devices->FirstChildElement("Device"); device;
             device = device->NextSiblingElement("Device")) {
            long number = 0, inputs = 0;
            if (wholeNumber(device->Attribute("Number"), number) && number >= 1 && number <= 255)
                hasInput[static_cast<int>(number)] = readInputs(device, inputs) && inputs > 0;
        }
    }
}

DocumentFindings checkConfiguration(const std::string& text, KnownCameras& known)
{
    DocumentFindings findings;
    TiXmlDocument document;
    document.Parse(text.c_str());
    const TiXmlElement* ostrel = root(document, findings);
    if (!ostrel)
        return findings;
    long delta = 0;
    // Nothing below applies without a numeric Delta, so the check ends here and known stays as it
    // was. Any value other than 0 is handled like 1.
    if (!wholeNumber(ostrel->Attribute("Delta"), delta)) {
        findings.warnings.push_back("<Ostrel> has Delta " + quoted(ostrel->Attribute("Delta")) +
                                    ", not a number: the plug-in ignores the document (Delta=\"1\" changes "
                                    "cameras, Delta=\"0\" the global settings)");
        return findings;
    }
    bool anyCamera = false;
    const bool globals = ostrel->FirstChildElement("Servers") != nullptr;
    for (const TiXmlElement* devices = ostrel->FirstChildElement("Devices"); devices;
         devices = devices->NextSiblingElement("Devices")) {
        // One warning covers all Devices elements, hence the break. The cameras are not visited,
        // so known does not change.
        if (delta == 0) {
            findings.warnings.push_back("Delta=\"0\" changes only the global settings: the cameras in it are "
                                        "ignored (send them with Delta=\"1\")");
            break;
        }
        if (!ours(devices, "Devices", findings))
            continue;
        eachCamera(devices, findings, [&](int number, const TiXmlElement* device) {
            // Set before the removal below, so that a document which only removes cameras still
            // counts as configuring one.
            anyCamera = true;
            const char* address = device->Attribute("ipAddress");
            // An empty ipAddress differs from an absent one: empty removes the camera, absent
            // leaves a known camera's address alone. After the erase, a later Device with this
            // number is judged as a new camera again.
            if (address && !*address) {
                known.hasInput.erase(number); // removes the camera
                return;
            }
            long inputs = 0;
            const bool inputsGiven = readInputs(device, inputs);
            auto camera = known.hasInput.find(number);
            if (camera == known.hasInput.end()) {
                // The document creates the camera: it has only what it says.
                if (!address)
                    findings.warnings.push_back(missingAddress(number, device));
                if (channelZero(device) && !(inputsGiven && inputs > 0))
                    findings.warnings.push_back(
                        "camera " + std::to_string(number) +
                        " has a Codec/Encoder/Channel but no Video Inputs=\"1\": a new camera has no video "
                        "input to take the Channel's settings until then, so it records at 1 frame a second");
                // Entered without an input first; the next step sets it to true if Inputs is above
                // 0. From here on, later elements and documents find the camera known.
                camera = known.hasInput.emplace(number, false).first;
            }
            // Without Inputs the earlier answer stands, so a document that changes only the frame
            // rate does not take the input away.
            if (inputsGiven)
                camera->second = inputs > 0;
            // A missing Enabled is reported only together with an address, as a partial change to
            // a known camera may well omit it. The second branch has to test for the attribute,
            // because enabled is still 0 when it is absent.
            long enabled = 0;
            if (!wholeNumber(device->Attribute("Enabled"), enabled) && address)
                findings.warnings.push_back("camera " + std::to_string(number) +
                                            " has no Enabled=\"1\": unless an earlier document enabled it, it "
                                            "stays disabled and is never connected");
            else if (device->Attribute("Enabled") && enabled == 0)
                findings.warnings.push_back("camera " + std::to_string(number) +
                                            " is disabled (Enabled=\"0\"): it is not connected");
            const TiXmlElement* channel = channelZero(device);
            long rate = 0;
            // Framerate="25" on channel 0 of camera 3 gives requestedRates[3] = 25; a later Device
            // for the same camera overwrites it.
            if (channel && wholeNumber(channel->Attribute("Framerate"), rate))
                findings.requestedRates[number] = static_cast<int>(rate);
            else if (address)
                findings.warnings.push_back("camera " + std::to_string(number) +
                                            " has no Codec/Encoder/Channel Framerate: unless an earlier "
                                            "document set one, it records at 1 frame a second");
        });
    }
    // These closing checks are independent. Delta="1" with nothing but Servers gives two warnings:
    // the settings are ignored, and no camera is configured.
    if (delta != 0 && globals)
        findings.warnings.push_back("Delta=\"" + std::to_string(delta) +
                                    "\": the global settings (Servers) in it are ignored (send them with "
                                    "Delta=\"0\")");
    if (delta != 0 && !anyCamera)
        findings.warnings.push_back("it configures no camera of this plug-in: nothing changes");
    if (delta == 0 && !globals)
        findings.warnings.push_back("Delta=\"0\" without Servers/Server/Globals: nothing changes");
    return findings;
}

// Commands have no Delta, and the camera numbers are checked for range only, not against the
// cameras known.
DocumentFindings checkCommands(const std::string& text)
{
    DocumentFindings findings;
    TiXmlDocument document;
    document.Parse(text.c_str());
    const TiXmlElement* ostrel = root(document, findings);
    if (!ostrel)
        return findings;
    bool anyCamera = false;
    auto note = [&](int, const TiXmlElement*) { anyCamera = true; };
    // Cameras are looked for in two places, PTZ/Devices and Devices directly under the root. In
    // the first, both the PTZ element and its Devices need the right ID.
    for (const TiXmlElement* ptz = ostrel->FirstChildElement("PTZ"); ptz; ptz = ptz->NextSiblingElement("PTZ")) {
        if (!ours(ptz, "PTZ", findings))
            continue;
        for (const TiXmlElement* devices = ptz->FirstChildElement("Devices"); devices;
             devices = devices->NextSiblingElement("Devices"))
            if (ours(devices, "PTZ/Devices", findings))
                eachCamera(devices, findings, note);
    }
    for (const TiXmlElement* devices = ostrel->FirstChildElement("Devices"); devices;
         devices = devices->NextSiblingElement("Devices"))
        if (ours(devices, "Devices", findings))
            eachCamera(devices, findings, note);
    // WebServices names no Device to check, so its presence alone counts as a command and prevents
    // the closing warning.
    if (ostrel->FirstChildElement("WebServices"))
        anyCamera = true;
    if (!anyCamera)
        findings.warnings.push_back("it holds no command for a camera of this plug-in: nothing happens");
    return findings;
}
