// A request waiting for a camera connection, and the order in time of
// requests and settings: a reply must not undo a setting the host made after
// its request went out.
#ifndef TAVPI_CAMERA_QUEUEDREQUEST_H
#define TAVPI_CAMERA_QUEUEDREQUEST_H

#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <string>

#include "camera/CameraCommand.h"

// Orders requests and settings in time: a fresh, larger number on every call.
uint64_t nextRequestOrder();

// The order of the request whose reply this thread is handling, 0 outside
// reply handling; set for the life of a ReplyInProgress.
uint64_t replyInProgress();
class ReplyInProgress {
public:
    explicit ReplyInProgress(uint64_t order);
    ~ReplyInProgress();
    ReplyInProgress(const ReplyInProgress&) = delete;
    ReplyInProgress& operator=(const ReplyInProgress&) = delete;

private:
    uint64_t outer;
};

struct QueuedRequest {
    // When the request was made, against the times settings were changed.
    uint64_t order = nextRequestOrder();
    int argument = 0;
    // When it was queued (seconds since 1970): a head motion that waited too
    // long is dropped rather than run late.
    time_t queuedAt = 0;
    std::string text;
    // The request line without its version ("GET /ini.htm"), kept so that
    // the text can be built again with a fresh Digest answer.
    std::string head;
    // The camera nonce the text answers (empty: Basic or no credentials), and
    // which immediate resends after a 401 it has had.
    std::string digestNonce;
    int authResends = 0;
    CameraCommand command = CameraCommand::None;
    std::map<std::string, std::string> replyValues;
    std::list<std::string> replyErrors;
};

#endif
