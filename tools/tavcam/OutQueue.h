// Bytes waiting to go out on one connection. Pictures shared by many cameras
// are queued by reference and written with writev, so that serving hundreds
// of streams costs no copying. A part's last chunk carries a mark, reported
// once the part has been written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavcam {

struct PartMark {
    uint64_t frame = 0; // frame number of the connection (audio: block number)
    bool video = false;
    bool frameEnd = false; // last part of a video frame
    std::string type;      // content type, for the part log
    size_t length = 0;     // payload bytes
    uint32_t crc = 0;      // CRC-32 of the payload (only when parts are logged)
};

class OutQueue {
public:
    void push(std::string bytes);
    void pushShared(std::shared_ptr<const std::string> owner, size_t offset, size_t size);
    // Marks the part that ends with the last chunk queued.
    void markPartEnd(PartMark mark);

    bool empty() const { return chunks_.empty(); }
    size_t bytes() const { return bytes_; }
    size_t framesPending() const { return framesPending_; }

    // Writes up to limit bytes (0: as much as the socket takes). Returns the
    // bytes written or -1 with errno set; marks of finished parts go to done.
    ssize_t writeTo(int fd, size_t limit, std::vector<PartMark>& done);
    void clear();

private:
    struct Chunk {
        std::shared_ptr<const std::string> owner;
        const char* data = nullptr;
        size_t size = 0;
        bool marked = false;
        PartMark mark;
    };
    std::deque<Chunk> chunks_;
    size_t offset_ = 0; // into the front chunk
    size_t bytes_ = 0;
    size_t framesPending_ = 0;
};

} // namespace tavcam
