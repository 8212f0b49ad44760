// Stand-ins until the camera command layer defines these; the real
// definitions replace them at link time.
#include "device/TavDevice.h"

__attribute__((weak)) void TavDevice::queueCommand(const std::string&, int, const std::string&) {}

__attribute__((weak)) bool TavDevice::handleReply(char*)
{
    if (!sendQueue.empty())
        sendQueue.pop_front();
    return false;
}
