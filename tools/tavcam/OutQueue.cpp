/*
 * Queues byte ranges for one connection and writes them in order, as far as the socket accepts
 * them. Each chunk holds a reference to its owner until it is fully written, while offset_
 * remembers progress inside the front chunk. The byte and pending-frame counters change together
 * with the deque.
 */
#include "OutQueue.h"

#include <cerrno>
#include <sys/uio.h>

namespace tavcam {

void OutQueue::push(std::string bytes)
{
    if (bytes.empty())
        return;
    auto owner = std::make_shared<const std::string>(std::move(bytes));
    pushShared(owner, 0, owner->size());
}

void OutQueue::pushShared(std::shared_ptr<const std::string> owner, size_t offset, size_t size)
{
    // Checking the offset first keeps the subtraction below from wrapping around.
    if (!owner || offset > owner->size())
        return;
    if (size > owner->size() - offset)
        size = owner->size() - offset;
    if (size == 0)
        return;
    Chunk c;
    c.data = owner->data() + offset;
    c.size = size;
    c.owner = std::move(owner);
    bytes_ += size;
    chunks_.push_back(std::move(c));
}

void OutQueue::markPartEnd(PartMark mark)
{
    if (chunks_.empty())
        return;
    Chunk& last = chunks_.back();
    // A second mark replaces the first, so its frame must not be counted twice.
    if (last.marked && last.mark.frameEnd)
        --framesPending_;
    if (mark.frameEnd)
        ++framesPending_;
    last.marked = true;
    last.mark = std::move(mark);
}

ssize_t OutQueue::writeTo(int fd, size_t limit, std::vector<PartMark>& done)
{
    constexpr int kMaxVectors = 64;
    iovec vectors[kMaxVectors];
    int count = 0;
    size_t planned = 0;
    for (size_t i = 0; i < chunks_.size() && count < kMaxVectors; ++i) {
        const Chunk& c = chunks_[i];
        size_t skip = i == 0 ? offset_ : 0;
        size_t size = c.size - skip;
        // Cuts the last vector to fit: with a limit of 120 and chunks of 100 and 50, the second
        // contributes 20 bytes.
        if (limit != 0 && planned + size > limit)
            size = limit - planned;
        vectors[count].iov_base = const_cast<char*>(c.data + skip);
        vectors[count].iov_len = size;
        ++count;
        planned += size;
        if (limit != 0 && planned >= limit)
            break;
    }
    if (count == 0)
        return 0;
    ssize_t n;
    do {
        n = ::writev(fd, vectors, count);
    } while (n < 0 && errno == EINTR);
    // On an error, including a full socket, the queue stays unchanged and can be retried.
    if (n <= 0)
        return n;
    size_t left = static_cast<size_t>(n);
    bytes_ -= left;
    // Retires what was written: after 120 bytes of chunks of 100 and 50, the first is popped and
    // its mark reported, and offset_ becomes 20.
    while (left > 0 && !chunks_.empty()) {
        Chunk& front = chunks_.front();
        size_t rest = front.size - offset_;
        if (left < rest) {
            offset_ += left;
            break;
        }
        left -= rest;
        offset_ = 0;
        if (front.marked) {
            if (front.mark.frameEnd)
                --framesPending_;
            done.push_back(std::move(front.mark));
        }
        chunks_.pop_front();
    }
    return n;
}

// Marks still queued are dropped without being reported.
void OutQueue::clear()
{
    chunks_.clear();
    offset_ = 0;
    bytes_ = 0;
    framesPending_ = 0;
}

} // namespace tavcam
