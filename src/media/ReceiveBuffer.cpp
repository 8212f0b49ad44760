#include "media/ReceiveBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

uintptr_t pageSize()
{
    static const uintptr_t size = [] {
        long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<uintptr_t>(n) : static_cast<uintptr_t>(4096);
    }();
    return size;
}

} // namespace

char* allocateReceiveBuffer(uint32_t size)
{
    if (size == 0)
        return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

// The size must be the one the buffer was allocated with, or part of the mapping would stay
// behind.
void releaseReceiveBuffer(char* buffer, uint32_t size)
{
    if (buffer)
        munmap(buffer, size);
}

uint32_t returnReceivePages(char* buffer, uint32_t from, uint32_t to)
{
    if (!buffer || from >= to)
        return to;
    const uintptr_t page = pageSize();
    uintptr_t base = reinterpret_cast<uintptr_t>(buffer);
    // Rounds inward, so bytes outside the range keep their contents. With 4096-byte pages, from
    // 5000 and to 20000 give back offsets 8192 to 16384, and 8192 is returned. A range without a
    // whole page leaves first at or above last.
    uintptr_t first = (base + from + page - 1) & ~(page - 1);
    uintptr_t last = (base + to) & ~(page - 1);
    if (first >= last)
        return to;
    if (madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0)
        return to;
    return static_cast<uint32_t>(first - base);
}

namespace {

struct SharedReadBuffer {
    char* data = nullptr;
    uint32_t size = 0;
    bool failed = false;
    std::atomic<bool> claimed {false};
    ~SharedReadBuffer() { releaseReceiveBuffer(data, size); }
};

SharedReadBuffer sharedRead;

} // namespace

// A release store: the reads of the buffer are done before it is free.
void releaseSharedReadBuffer() { sharedRead.claimed.store(false, std::memory_order_release); }

char* claimSharedReadBuffer(uint32_t size)
{
    bool free = false;
    // The acquire pairs with the release store, so the new owner sees the fields the previous one
    // wrote.
    if (!sharedRead.claimed.compare_exchange_strong(free, true, std::memory_order_acquire))
        return nullptr;
    // The first claim fixes the size. A failed mapping is remembered and not tried again, and a
    // later claim for more than that size gets null.
    if (!sharedRead.data && !sharedRead.failed) {
        sharedRead.data = allocateReceiveBuffer(size);
        sharedRead.size = sharedRead.data ? size : 0;
        sharedRead.failed = !sharedRead.data;
    }
    if (!sharedRead.data || sharedRead.size < size) {
        releaseSharedReadBuffer();
        return nullptr;
    }
    return sharedRead.data;
}

ReceiveBuffer::ReceiveBuffer(char*& data_, uint32_t& received_, uint32_t size_)
    : data(data_), received(received_), capacity(size_)
{
}

void ReceiveBuffer::restart()
{
    received = 0;
    start = 0;
    caughtUp = true;
    keptUpSince = 0;
    keptUpPeak = 0;
    chunked = false;
    spreading = false;
    decoder.reset();
    bodyState = ChunkedBody::Status::NeedMore;
    bodyBroke = nullptr;
    makeRoom();
}

int ReceiveBuffer::planRead(uint32_t room, iovec* slices)
{
    spreading = false;
    slices[0] = {data + received, room};
    if (!chunked || bodyState != ChunkedBody::Status::NeedMore)
        return 1;
    decoder.spread(room, spread);
    if (spread.framings == 0)
        return 1;
    spreading = true;
    int count = 0;
    char* place = data + received;
    char* aside = framingAside;
    for (int k = 0; k <= spread.framings; ++k) {
        if (spread.data[k] > 0)
            slices[count++] = {place, spread.data[k]};
        place += spread.data[k];
        if (k < spread.framings) {
            slices[count++] = {aside, spread.framing[k]};
            aside += spread.framing[k];
        }
    }
    return count;
}

void ReceiveBuffer::cancelRead()
{
    spreading = false;
    if (!own)
        return;
    data = own;
    start = ownStart;
    received = ownReceived;
    touchedEnd = ownTouched;
    trimPending = ownTrim;
    own = nullptr;
    releaseSharedReadBuffer();
}

void ReceiveBuffer::decodeChunked(uint32_t from)
{
    if (chunked || from < start || from > received)
        return;
    chunked = true;
    decode(from);
    data[received] = '\0';
}

void ReceiveBuffer::decode(uint32_t from)
{
    const bool spreadRead = spreading;
    spreading = false;
    if (bodyState != ChunkedBody::Status::NeedMore) {
        // Nothing behind the body's end is read.
        received = from;
        return;
    }
    const ChunkedBody::Result result = spreadRead
                                           ? decoder.decodeSpread(data, from, received - from, spread, framingAside)
                                           : decoder.decode(data, from, received);
    received = result.decodedEnd;
    bodyState = result.status;
    if (result.status == ChunkedBody::Status::Broken)
        bodyBroke = result.rule ? result.rule : "chunked coding";
}

void ReceiveBuffer::giveBackBacklog()
{
    // A stream that needed its pages again soon after they were given back
    // flips between behind and keeping up: it waits longer the next time.
    if (returnedAt != 0 && touchedEnd > static_cast<uint64_t>(returnedKeep) + BacklogSlack) {
        if (lastRead - returnedAt < BacklogRegrowMs)
            settleMs = std::min(settleMs * 2, BacklogSettleLongestMs);
        returnedAt = 0;
    }
    if (keptUpSince == 0 || lastRead - keptUpSince < settleMs)
        return;
    // What the stream used while keeping up, and room for a part of its
    // usual size carried over from the shared buffer and read in behind;
    // nothing held is given back.
    const uint64_t keep = std::max<uint64_t>(std::max({keptUpPeak, partAverage + partAverage / 4, BacklogKeepLeast}),
                                             static_cast<uint64_t>(received) + 1);
    if (touchedEnd <= keep + BacklogSlack)
        return;
    touchedEnd = returnReceivePages(data, static_cast<uint32_t>(keep), touchedEnd);
    ++returns;
    returnedAt = lastRead;
    returnedKeep = touchedEnd;
}

void ReceiveBuffer::noteReadEnd(bool inPart)
{
    // A read that starts between parts goes to the shared buffer, whose
    // pages are in the cache, and what it leaves of an unfinished part is
    // copied to the stream's own buffer; the rest of that part is read
    // there, behind it, so a part is copied at most once. A stream whose
    // parts mostly come in over several reads (a slow link, large parts)
    // reads into its own buffer instead and copies nothing.
    if (inPart)
        splitScore = static_cast<uint8_t>(std::min<int>(splitScore + 2, SplitScoreLimit));
    else if (splitScore > 0)
        --splitScore;
}

void ReceiveBuffer::makeRoom()
{
    if (!data)
        return;
    bool moved = false;
    if (start >= received) {
        start = received = 0;
        moved = true;
    } else if (start > 0 && ((received - start <= SmallRemainder && received >= EarlyCompaction) ||
                             capacity - 1 - received < capacity / 4)) {
        // The unfinished part goes to the front when the room behind it
        // runs short, or earlier, once the reads have passed the first
        // EarlyCompaction bytes, when a part was just done and little of the
        // next is in: so that the reads stay in the first pages of the
        // buffer (in the cache, and no more memory than the stream needs)
        // without a move after every read.
        const uint32_t held = received - start;
        std::memmove(data, data + start, held);
        compacted += held;
        received = held;
        start = 0;
        moved = true;
    }
    if (!moved)
        return;
    data[received] = '\0';
    // Pages are given back in the stream's own buffer only, never in the
    // shared one a read goes through.
    if (trimPending && !own) {
        uint64_t keep = std::max<uint64_t>(static_cast<uint64_t>(received) + 1, trimKeep);
        if (keep < touchedEnd)
            touchedEnd = returnReceivePages(data, static_cast<uint32_t>(keep), touchedEnd);
        trimPending = false;
    }
}
