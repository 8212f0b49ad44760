// The reply handlers behind TavDevice::handleReply, named in the rows of the
// command table, and the steps they share.
#ifndef TAVPI_DEVICE_REPLYHANDLERS_H
#define TAVPI_DEVICE_REPLYHANDLERS_H

#include <string>

#include "camera/CameraCommand.h"
#include "media/SocketBase.h"

class TavDevice;
class TavInput;

// Each answers whether what the device reports changed.
using ReplyHandler = bool (*)(TavDevice& device, const QueuedRequest& reply);

// The handler of a command; null for commands whose reply does nothing.
ReplyHandler replyHandlerFor(CameraCommand command);

// A reply that only has to arrive: what the device reports changed.
bool handleReportChanged(TavDevice& device, const QueuedRequest& reply);

bool handleCameraNameSet(TavDevice& device, const QueuedRequest& reply);
bool handleVideoFormat(TavDevice& device, const QueuedRequest& reply);
bool handleQuality(TavDevice& device, const QueuedRequest& reply);
bool handleResolution(TavDevice& device, const QueuedRequest& reply);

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
// changeFormat without the reconnect, for a caller that closes the stream
// itself.
void adoptFormat(TavInput& input, int codec);

// Profile cameras state motion sensitivity as a threshold ten times finer
// than the host's scale; a negative threshold counts as 0.
inline int sensitivityFromThreshold(int threshold) { return threshold < 0 ? 0 : threshold / 10; }

#endif
