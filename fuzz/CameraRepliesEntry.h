// Camera replies on a device: the first byte names the command the device is
// waiting on (its place in CameraCommand, modulo the count), the second
// shapes the device (camera generation, input, stream format, profile); the
// rest, cut at NUL bytes, is the camera's replies, the first to that command
// and each further one to whatever request is then at the front of the queue
// (the follow-ups the handlers queue themselves), as the control connection
// hands them over: read to where their framing ends, which must not depend
// on where the connection's reads ended. The device's description is written at the end, since
// camera text goes into it: read back, it must print the same again, or the
// saved report would not bring it back.
#ifndef TAVPI_FUZZ_CAMERAREPLIESENTRY_H
#define TAVPI_FUZZ_CAMERAREPLIESENTRY_H

#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "FuzzHost.h"
#include "camera/ReplyFraming.h"
#include "core/HostXml.h"
#include "device/TavDevice.h"
#include "support/XmlCheck.h"

namespace fuzzing {

// The control connection's receive buffer holds at most this much; a reply
// of that size takes the whole input of the target (fuzz/run.sh lets it).
constexpr size_t replyLimit = 65535;
constexpr size_t replyPieces = 16;

struct CameraRepliesOutcome {
    size_t repliesHandled = 0;
    size_t changes = 0;
    std::string description;
    bool descriptionReadsBack = true;
    // Empty when every document the host got, and the description as it
    // goes to the host, is well-formed XML.
    std::string malformed;
    // Set when a reply framed in one read and in many ended differently.
    bool framingDepends = false;
};

namespace detail {

inline std::string printed(const TiXmlDocument& document) { return printDocument(document, false); }

// The reply as the control connection keeps it: the bytes of piece read in
// reads of `step` bytes (0: one read), to where the framing ends.
inline std::string framed(const std::string& piece, size_t step)
{
    std::vector<char> buffer(piece.size() + 1);
    ReplyFraming framing;
    uint32_t received = 0;
    for (size_t at = 0; at < piece.size();) {
        const size_t n = step == 0 ? piece.size() - at : std::min(step, piece.size() - at);
        std::copy(piece.begin() + static_cast<long>(at), piece.begin() + static_cast<long>(at + n),
                  buffer.begin() + received);
        at += n;
        const uint32_t from = received;
        received += static_cast<uint32_t>(n);
        const ReplyFraming::Result r = framing.take(buffer.data(), from, received);
        received = r.end;
        if (r.status == ReplyFraming::Status::Done)
            break;
    }
    return std::string(buffer.data(), received);
}

} // namespace detail

inline CameraRepliesOutcome cameraReplies(const uint8_t* data, size_t size)
{
    FuzzHost host;
    FuzzBytes bytes(data, size);
    const CameraCommand command = static_cast<CameraCommand>(bytes.take() % cameraCommandCount);
    const uint8_t shape = bytes.take();

    TavDevice device(1);
    device.settings.ipAddress = "127.0.0.1";
    device.settings.ntpServer = "127.0.0.1";
    device.camera.multiprofile = (shape & 0x01) != 0;
    device.setInputCount((shape & 0x02) ? 0 : 1);
    device.setTriggerCount(1);
    device.setOutputCount(1);
    device.camera.streamFormat = (shape & 0x04) ? 4 : 0;
    device.camera.profile = (shape >> 3) & 0x03;
    device.camera.profileCount = (shape >> 5) & 0x07;
    device.control.sendQueue.clear();

    device.queueCommand(command, 0, "1");
    if (device.control.sendQueue.empty()) {
        // Commands whose request needs settings the device lacks queue
        // nothing; their handlers still get their turn.
        QueuedRequest request;
        request.command = command;
        device.control.sendQueue.push_back(request);
    }

    CameraRepliesOutcome outcome;
    for (const std::string& piece : bytes.pieces(replyPieces)) {
        if (device.control.sendQueue.empty())
            break;
        const std::string bounded = piece.substr(0, replyLimit);
        const std::string whole = detail::framed(bounded, 0);
        // Short replies also byte by byte, long ones in reads of a few bytes.
        if (detail::framed(bounded, bounded.size() <= 4096 ? 1 : 7) != whole)
            outcome.framingDepends = true;
        std::vector<char> reply(whole.begin(), whole.end());
        reply.push_back('\0');
        if (device.handleReply(reply.data()))
            ++outcome.changes;
        ++outcome.repliesHandled;
    }

    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("", "", ""));
    TiXmlElement* devices = new TiXmlElement("Devices");
    document.LinkEndChild(devices);
    device.describe(devices);
    outcome.description = detail::printed(document);
    TiXmlDocument readBack;
    readBack.Parse(outcome.description.c_str());
    outcome.descriptionReadsBack = !readBack.Error() && detail::printed(readBack) == outcome.description;
    outcome.malformed = host.malformed;
    if (outcome.malformed.empty() && !xmlProblem(outcome.description).empty())
        outcome.malformed = xmlProblem(outcome.description) + " in the description";
    return outcome;
}

} // namespace fuzzing

#endif
