// The reply handlers behind TavDevice::handleReply, one per command name, and
// the steps they share.
#ifndef TAVPI_CAMERA_REPLYHANDLERS_H
#define TAVPI_CAMERA_REPLYHANDLERS_H

#include <string>

#include "media/SocketBase.h"

class TavDevice;
class TavInput;

// Each answers whether what the device reports changed.
using ReplyHandler = bool (*)(TavDevice& device, const QueuedRequest& reply);

// The handler of a command name; null for names whose reply does nothing.
ReplyHandler replyHandlerFor(const std::string& command);

bool handleSystemInformation(TavDevice& device, const QueuedRequest& reply);

bool handleProfileNumbers(TavDevice& device, const QueuedRequest& reply);
bool handleProfileSupport(TavDevice& device, const QueuedRequest& reply);
bool handleNowProfileSettings(TavDevice& device, const QueuedRequest& reply);
bool handleProfileRateNames(TavDevice& device, const QueuedRequest& reply);
bool handleProfileResolutionNames(TavDevice& device, const QueuedRequest& reply);
bool handleProfileSetting(TavDevice& device, const QueuedRequest& reply);

// Switches the input to another codec: frame rate and quality from the
// stored settings of the new stream (single-profile inputs), then a reconnect
// so that the stream request follows.
void changeFormat(TavInput& input, int codec);

// Profile cameras state motion sensitivity as a threshold ten times finer
// than the host's scale; a negative threshold counts as 0.
inline int sensitivityFromThreshold(int threshold) { return threshold < 0 ? 0 : threshold / 10; }

#endif
