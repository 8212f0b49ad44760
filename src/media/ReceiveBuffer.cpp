/*
 * Maps and unmaps receive memory in anonymous pages, returns unused pages to the system, and lends
 * out one process-wide read buffer. The shared buffer is mapped at the first claim and then kept
 * until the process ends. An atomic flag guards it: whoever sets the flag owns the buffer and its
 * fields until the release.
 */
#include "media/ReceiveBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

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
