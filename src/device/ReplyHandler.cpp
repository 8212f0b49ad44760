// The frame of every camera reply and the replies of the single-profile
// commands.
#include <cstring>
#include <string>

#include "camera/FormatTables.h"
#include "camera/ReplyParser.h"
#include "camera/ReplyReader.h"
#include "camera/RequestBuilder.h"
#include "core/Log.h"
#include "device/ReplyHandlers.h"
#include "device/TavDevice.h"
#include "media/TavInput.h"

namespace {

// Longest status line quoted in the log.
constexpr size_t statusLineLimit = 200;
// Error lines of one reply that are logged one by one.
constexpr size_t replyErrorLines = 3;

} // namespace

bool handleReportChanged(TavDevice&, const QueuedRequest&) { return true; }

bool handleCameraNameSet(TavDevice& device, const QueuedRequest&)
{
    device.queueCommand(CameraCommand::GetCameraName, 0, "");
    return false;
}

bool handleVideoFormat(TavDevice& device, const QueuedRequest& reply)
{
    int format = 0;
    if (!readInteger(findReplyValue(reply.replyValues, "getformat"), format))
        return false;
    device.camera.streamFormat = format == 1 ? codecMpeg4 : codecJpeg;
    TavInput* input = device.getInput(reply.argument);
    if (input && input->codec != device.camera.streamFormat)
        changeFormat(*input, device.camera.streamFormat);
    return true;
}

bool handleQuality(TavDevice& device, const QueuedRequest& reply)
{
    TavInput* input = device.getInput(reply.argument);
    if (!input)
        return false;
    int code = 0;
    readInteger(findReplyValue(reply.replyValues, input->codec == codecMpeg4 ? "mpeg4quality" : "getlivequality"),
                code);
    if (code < 1)
        return false;
    input->setQuality(qualityFromCamera(code));
    return true;
}

bool handleResolution(TavDevice& device, const QueuedRequest& reply)
{
    int code = -1;
    int width = 0;
    int height = 0;
    if (device.camera.streamFormat == codecMpeg4) {
        if (!readInteger(findReplyValue(reply.replyValues, "mpeg4resolution"), code))
            return false;
        mpeg4Size(mpeg4ResolutionCode(code), device.camera.videoMode, width, height);
    } else {
        if (!readInteger(findReplyValue(reply.replyValues, "getliveresolution"), code))
            return false;
        jpegSize(jpegResolutionCode(code), device.camera.videoMode, width, height);
    }
    TavInput* input = device.getInput(reply.argument);
    if (code < 0 || width <= 0 || height <= 0 || !input)
        return false;
    input->setWidth(width);
    input->setHeight(height);
    return true;
}

namespace {

// The first line of the reply, cleaned for the log.
std::string statusLine(const char* reply)
{
    size_t length = 0;
    while (reply[length] != '\0' && reply[length] != '\r' && reply[length] != '\n' && length < statusLineLimit)
        ++length;
    std::string line(reply, length);
    hostTextForm(line);
    return line;
}

} // namespace

bool TavDevice::handleReply(char* reply)
{
    if (control.sendQueue.empty())
        return false;
    const char* text = reply ? reply : "";
    QueuedRequest answered = control.sendQueue.front();
    parseReply(answered, text);
    // A reply of thousands of error lines must not become thousands of log
    // documents: the first few tell the story.
    size_t logged = 0;
    for (std::string message : answered.replyErrors) {
        if (logged == replyErrorLines)
            break;
        hostTextForm(message);
        logMessage(LogWarning, "%s %s", message.c_str(), settings.ipAddress.c_str());
        ++logged;
    }
    if (answered.replyErrors.size() > logged)
        logMessage(LogWarning, "%zu more error lines in the reply to %s %s", answered.replyErrors.size() - logged,
                   cameraCommandName(answered.command), settings.ipAddress.c_str());
    bool result = false;
    int status = replyStatusCode(std::string_view(text, strnlen(text, 64)));
    if (status >= 400 && status < 600) {
        // An error page (a 401 for wrong credentials, say) says nothing about
        // the camera: the device stays as it was.
        logMessage(LogWarning, "%s %s", statusLine(text).c_str(), settings.ipAddress.c_str());
    } else if (ReplyHandler handle = replyHandlerFor(answered.command)) {
        // The settings the reply reports are as old as the request.
        ReplyInProgress inProgress(answered.order);
        result = handle(*this, answered);
    }
    if (!control.sendQueue.empty())
        control.sendQueue.pop_front();
    return result;
}
