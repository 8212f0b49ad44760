// The body of one answer in chunked transfer coding (RFC 9112, 7.1), as
// servers and proxies write it: a chunk for each piece queued, or chunks of
// a fixed size that take no notice of where a part begins or ends (a chunk
// may hold the end of one part and the start of the next, and a part's last
// bytes may go out before the rest of their chunk), each size line with an
// optional extension; at an orderly end the last chunk and the trailer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "OutQueue.h"

namespace tavcam {

class ChunkCoder {
public:
    // chunkBytes 0: one chunk for each piece queued.
    void start(size_t chunkBytes, std::string extension);
    bool active() const { return active_; }

    // Queues body bytes (as they are when not active).
    void push(OutQueue& out, std::shared_ptr<const std::string> owner, size_t offset, size_t size);
    void push(OutQueue& out, std::string bytes);
    // The body ends after at most this many more bytes: no chunk opened from
    // now on reaches past them.
    void endWithin(size_t bytes) { endWithin_ = bytes; }
    // The last chunk and the trailer (its lines, each ending in CR LF, or
    // empty). False when a chunk still waits for bytes: the body cannot end
    // in order here.
    bool finish(OutQueue& out, const std::string& trailer);

private:
    void sizeLine(OutQueue& out, size_t size);

    bool active_ = false;
    size_t chunkBytes_ = 0;
    std::string extension_;
    size_t open_ = 0;                            // bytes the current chunk still waits for
    size_t endWithin_ = static_cast<size_t>(-1); // bytes left before the end, when known
};

} // namespace tavcam
