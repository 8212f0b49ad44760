// A device with an input, driven through its camera replies.
#ifndef TAVPI_TESTS_CAMERA_REPLYTESTSUPPORT_H
#define TAVPI_TESTS_CAMERA_REPLYTESTSUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "device/TavDevice.h"
#include "media/TavInput.h"
#include "support/CameraCommandPrint.h"

inline std::unique_ptr<TavDevice> replyDevice(bool withInput = true)
{
    auto device = std::make_unique<TavDevice>(1);
    device->settings.ipAddress = "127.0.0.1";
    device->setInputCount(withInput ? 1 : 0);
    device->control.sendQueue.clear();
    return device;
}

// Hands text to handleReply as the control connection does: NUL-terminated,
// in a buffer the handler may write to.
inline bool answer(TavDevice& device, const std::string& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return device.handleReply(buffer.data());
}

// Queues the command and answers it at once.
inline bool exchange(TavDevice& device, CameraCommand command, const std::string& reply, int argument = 0,
                     const std::string& value = "")
{
    device.queueCommand(command, argument, value);
    return answer(device, reply);
}

// The commands waiting in the queue, leaving out the time server updates
// that depend on the host's settings.
inline std::vector<std::string> queuedCommands(const TavDevice& device)
{
    std::vector<std::string> names;
    for (const QueuedRequest& request : device.control.sendQueue) {
        if (request.command != CameraCommand::SetNTPServer)
            names.push_back(cameraCommandName(request.command));
    }
    return names;
}

#endif
