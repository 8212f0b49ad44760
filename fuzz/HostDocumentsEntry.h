// The host's documents applied to a manager with devices. The first byte
// shapes the run, the rest, cut at NUL bytes, is up to seven documents.
// - Bit 6: the first document is the configuration file "tavpi.xml" that the
//   manager reads when the host opens it; otherwise the file starts empty.
// - A configuration document then creates three devices (in the file's
//   absence, the only ones).
// - Every other document is posted as the host would: bit i (0 to 5) makes
//   the i-th of them a command document (Write, message id 2) instead of a
//   configuration document (IOCTL, id 1). The loop handles them all and
//   sends a last report, which it saves to "tavpi.xml".
// - Bit 7: the saved file is opened twice more, as the next Opens would.
// - A document that starts with byte 1 is a recipe for a large structured
//   one: the next byte picks the shape (many attributes on one element, long
//   lists of children, schedules, devices, presets, PTZ commands, alarm
//   holds), the two after it times four how many items, the rest the text
//   each item carries.
// Every host buffer must come back exactly once, the saved file must read
// back as a document, the second reopening must bring back the report of the
// first unchanged, and every document the host gets, and the file, must be
// well-formed XML.
#ifndef TAVPI_FUZZ_HOSTDOCUMENTSENTRY_H
#define TAVPI_FUZZ_HOSTDOCUMENTSENTRY_H

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "FuzzHost.h"
#include "core/HostXml.h"
#include "core/PluginInstance.h"
#include "manager/ConfigurationFile.h"
#include "manager/Manager.h"

namespace fuzzing {

inline const char* const hostDevicesDocument =
    "<?xml version=\"1.0\" ?>"
    "<Ostrel Delta=\"1\"><Devices ID=\"2490368\">"
    "<Device Number=\"1\" Enabled=\"1\" ipAddress=\"127.0.0.1\" username=\"root\" password=\"pw\" Port=\"8080\">"
    "<Video><Input Number=\"0\" Brightness=\"60\"/></Video></Device>"
    "<Device Number=\"2\" Enabled=\"0\" ipAddress=\"127.0.0.2\" OEM=\"Corvane\"/>"
    "<Device Number=\"256\" Enabled=\"1\" ipAddress=\"127.0.0.3\"><PTZ Enabled=\"1\"/></Device>"
    "</Devices></Ostrel>";

// The file and six documents, or six documents.
constexpr size_t hostDocumentPieces = 6;
constexpr uint8_t fileBit = 0x40;
constexpr uint8_t reopenBit = 0x80;

struct HostDocumentsOutcome {
    size_t posted = 0;
    // Every posted buffer was released exactly once, and nothing else was.
    bool releasedOnce = true;
    // The file the last report was saved to reads back as a document.
    bool savedFileParses = true;
    // The reports of the two reopenings (empty without bit 7).
    std::string report;
    std::string reopenedReport;
    // What was wrong with the first document that was not well-formed XML.
    std::string malformed;
};

namespace detail {

// Without a text, no file.
inline bool writeConfigurationFile(bool withFile, const std::string& text)
{
    const std::string path = pluginInstance().getConfigFileName();
    std::remove((path + ".unreadable").c_str());
    std::remove((path + ".unreadable.1").c_str());
    if (!withFile) {
        std::remove(path.c_str());
        return true;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(file);
}

inline std::string savedFile()
{
    std::ifstream file(pluginInstance().getConfigFileName(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline bool savedFileParses(const std::string& text)
{
    TiXmlDocument document;
    parseXmlText(document, text.data(), text.size(), kConfigFileLimits);
    return !text.empty() && !document.Error();
}

// The text as an attribute value.
inline std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out + "\"";
}

constexpr char expansionMark = 1;

// A large document built from a short recipe (see the top of the file).
inline std::string expandedDocument(const std::string& recipe)
{
    if (recipe.size() < 4)
        return recipe;
    const unsigned shape = static_cast<unsigned char>(recipe[1]) % 7;
    const size_t count = (static_cast<size_t>(static_cast<unsigned char>(recipe[2])) << 8 |
                          static_cast<unsigned char>(recipe[3])) *
                         4;
    const std::string value = quoted(recipe.substr(4));
    std::string items;
    // Past the size limit a document is refused whole; building more is waste.
    for (size_t i = 0; i < count && items.size() <= kMaxXmlBytes; ++i) {
        const std::string n = std::to_string(i);
        switch (shape) {
        case 0:
            items += " a" + n + "=" + value;
            break;
        case 1:
            items += "<Line" + n + " Text=" + value + "/>";
            break;
        case 2:
            items += "<Entry FirstHour=\"" + std::to_string(i % 168) + "\" LastHour=\"167\" Record=" + value + "/>";
            break;
        case 3:
            items += "<Device Number=\"" + std::to_string(i % 300) + "\" Enabled=\"0\" ipAddress=" + value + "/>";
            break;
        case 4:
            items += "<Preset Number=\"" + n + "\" Name=" + value + "><Tour Position=\"" + std::to_string(i % 70) +
                     "\"/></Preset>";
            break;
        case 5:
            items += "<Input Number=\"0\" Opcode=\"" + std::to_string(32 + i % 30) + "\" Parm=\"" + n + "\"/>";
            break;
        case 6:
            items += "<Output Number=\"0\" Time=\"" + n + "\" Milliseconds=\"0\" Action=\"" + n + "\" Alarm=\"0\"/>";
            break;
        }
    }
    const std::string head = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\">";
    const std::string tail = "</Devices></Ostrel>";
    switch (shape) {
    case 0:
        return head + "<Device Number=\"1\"" + items + "/>" + tail;
    case 1:
        return head + "<Device Number=\"1\"><Video><Input Number=\"0\"><OSD>" + items +
               "</OSD></Input></Video></Device>" + tail;
    case 2:
        return head + "<Device Number=\"1\"><Audio><Input Number=\"0\"><Schedule>" + items +
               "</Schedule></Input></Audio></Device>" + tail;
    case 3:
        return head + items + tail;
    case 4:
        return head + "<Device Number=\"1\"><PTZ Enabled=\"1\"><Presets TourEnabled=\"1\">" + items +
               "</Presets></PTZ></Device>" + tail;
    case 5:
        return "<Ostrel><PTZ ID=\"2490368\"><Devices ID=\"2490368\"><Device Number=\"1\"><Video>" + items +
               "</Video></Device></Devices></PTZ></Ostrel>";
    default:
        return "<Ostrel><Devices ID=\"2490368\"><Device Number=\"1\"><Trigger>" + items +
               "</Trigger></Device></Devices></Ostrel>";
    }
}

} // namespace detail

inline HostDocumentsOutcome hostDocuments(const uint8_t* data, size_t size)
{
    FuzzHost host;
    TavInstance& identity = pluginInstance();
    identity.ntpAddress.clear();
    identity.secondsPerConnect = 300;

    FuzzBytes bytes(data, size);
    const uint8_t shape = bytes.take();
    const bool withFile = (shape & fileBit) != 0;
    std::vector<std::string> pieces = bytes.pieces(hostDocumentPieces + (withFile ? 1 : 0));
    std::string fileText;
    if (withFile && !pieces.empty()) {
        fileText = pieces.front();
        pieces.erase(pieces.begin());
    }
    // The host's buffers: the manager keeps pointers into them until it
    // releases them.
    std::vector<std::string> documents;
    documents.emplace_back(hostDevicesDocument);
    for (std::string& piece : pieces)
        documents.push_back(!piece.empty() && piece[0] == detail::expansionMark ? detail::expandedDocument(piece)
                                                                                : std::move(piece));

    HostDocumentsOutcome outcome;
    if (!detail::writeConfigurationFile(withFile, fileText))
        return outcome;
    {
        ipManager manager;
        manager.openPlugin();
        for (size_t i = 0; i < documents.size(); ++i) {
            // The exports refuse empty buffers.
            if (documents[i].empty())
                continue;
            bool command = i > 0 && (shape >> (i - 1) & 1) != 0;
            manager.post(command ? CommandMessage : ConfigurationMessage,
                         new HostMessage {documents[i].data(), static_cast<uint32_t>(documents[i].size()), 0});
            ++outcome.posted;
            if (i == 0)
                manager.processMessages();
        }
        manager.processMessages();
        manager.sendReport();
    }
    const std::string saved = detail::savedFile();
    outcome.savedFileParses = detail::savedFileParses(saved);
    outcome.malformed = host.malformed;
    if (outcome.malformed.empty() && !xmlProblem(saved).empty())
        outcome.malformed = xmlProblem(saved) + " in the saved file";
    // A manager opened on the saved file creates its devices in full (with
    // their inputs and defaults), so its report may differ from the first;
    // from then on every Open must bring back the same report.
    std::string reports[2];
    for (std::string& report : reports) {
        if (!(shape & reopenBit))
            break;
        ipManager reopened;
        reopened.openPlugin();
        report = host.lastReport;
    }
    if (outcome.malformed.empty())
        outcome.malformed = host.malformed;
    outcome.report = reports[0];
    outcome.reopenedReport = reports[1];

    size_t released = 0;
    for (const auto& entry : host.releases) {
        released += static_cast<size_t>(entry.second);
        if (entry.second != 1)
            outcome.releasedOnce = false;
    }
    if (released != outcome.posted)
        outcome.releasedOnce = false;
    identity.ntpAddress.clear();
    identity.secondsPerConnect = 300;
    return outcome;
}

} // namespace fuzzing

#endif
