/*
 * Frames body bytes as chunks on their way into an OutQueue, and passes them through unchanged
 * before start and after finish. open_ carries a half-filled chunk from one push to the next,
 * while endWithin_ shrinks as bytes are queued.
 */
#include "ChunkCoder.h"

#include <algorithm>
#include <cstdio>

namespace tavcam {

void ChunkCoder::start(size_t chunkBytes, std::string extension)
{
    active_ = true;
    chunkBytes_ = chunkBytes;
    extension_ = std::move(extension);
    open_ = 0;
    // The largest value stands for an end not yet known.
    endWithin_ = static_cast<size_t>(-1);
}

void ChunkCoder::sizeLine(OutQueue& out, size_t size)
{
    char line[32];
    std::snprintf(line, sizeof line, "%zx", size);
    out.push(std::string(line) + extension_ + "\r\n");
}

void ChunkCoder::push(OutQueue& out, std::string bytes)
{
    size_t size = bytes.size();
    push(out, std::make_shared<const std::string>(std::move(bytes)), 0, size);
}

void ChunkCoder::push(OutQueue& out, std::shared_ptr<const std::string> owner, size_t offset, size_t size)
{
    if (size == 0)
        return;
    if (!active_) {
        out.pushShared(std::move(owner), offset, size);
        return;
    }
    if (chunkBytes_ == 0) {
        sizeLine(out, size);
        out.pushShared(std::move(owner), offset, size);
        out.push("\r\n");
        if (endWithin_ != static_cast<size_t>(-1))
            endWithin_ -= std::min(endWithin_, size);
        return;
    }
    while (size > 0) {
        if (open_ == 0) {
            // With chunks of 100 and 250 bytes left, the sizes are 100, 100 and 50. The floor of 1
            // avoids a size of 0, which would read as the last chunk.
            open_ = std::min(chunkBytes_, std::max<size_t>(endWithin_, 1));
            sizeLine(out, open_);
        }
        size_t take = std::min(open_, size);
        out.pushShared(owner, offset, take);
        offset += take;
        size -= take;
        open_ -= take;
        if (endWithin_ != static_cast<size_t>(-1))
            endWithin_ -= std::min(endWithin_, take);
        if (open_ == 0)
            out.push("\r\n");
    }
}

bool ChunkCoder::finish(OutQueue& out, const std::string& trailer)
{
    if (!active_)
        return true;
    // The receiver would take the closing lines as the missing data.
    if (open_ != 0)
        return false;
    out.push("0" + extension_ + "\r\n" + trailer + "\r\n");
    active_ = false;
    return true;
}

} // namespace tavcam
