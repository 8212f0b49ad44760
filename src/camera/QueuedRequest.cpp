/*
 * Order numbers start at 1, so 0 can mean no reply; nested ReplyInProgress objects restore the
 * outer order per thread.
 */
#include "camera/QueuedRequest.h"

#include <atomic>

uint64_t nextRequestOrder()
{
    static std::atomic<uint64_t> last {0};
    return ++last;
}

namespace {
thread_local uint64_t replyOrder = 0;
} // namespace

uint64_t replyInProgress() { return replyOrder; }

ReplyInProgress::ReplyInProgress(uint64_t order) : outer(replyOrder) { replyOrder = order; }

ReplyInProgress::~ReplyInProgress() { replyOrder = outer; }
