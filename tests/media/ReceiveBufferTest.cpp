// The receive buffer's memory after a backlog: a stream that fell behind
// (a host callback that blocked, a burst) touched up to its whole buffer;
// once it keeps up again for a while, the pages beyond what it uses go back,
// without churning pages on a stream that keeps falling behind.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "media/ReceiveBuffer.h"

namespace {

constexpr uint32_t bufferSize = 1048576;

// A stream's buffer read the way the input reads it: each read appends
// what the socket had and the parser takes every whole part.
class Stream {
public:
    Stream() : memory(allocateReceiveBuffer(bufferSize)), data(memory), held(data, received, bufferSize)
    {
        held.restart();
    }
    ~Stream() { releaseReceiveBuffer(memory, bufferSize); }

    // One read at now: behind, it takes all the room it has (the socket
    // holds more); keeping up, a part of partBytes that ends the read.
    void read(int64_t now, bool behind, uint32_t partBytes = 50000)
    {
        ASSERT_TRUE(held.beginRead(false));
        const uint32_t room = held.readRoom(0);
        const uint32_t count = behind ? room : std::min(room, partBytes);
        std::memset(data + received, 'p', count);
        // Keeping up, the read finds less than it asks for.
        held.noteRead(count, behind ? room : count + 1, now);
        held.appended(count);
        held.consume(held.unparsedLength());
        held.afterParse();
        held.endRead();
    }

    size_t residentPages() const
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> map((bufferSize + page - 1) / page);
        if (mincore(memory, bufferSize, map.data()) != 0)
            return SIZE_MAX;
        size_t n = 0;
        for (unsigned char m : map)
            n += m & 1;
        return n;
    }

    char* memory;
    char* data;
    uint32_t received = 0;
    ReceiveBuffer held;
};

constexpr int64_t frameMs = 33;
// Pages a stream of 50 KB parts keeps: the least kept, and a few more.
constexpr size_t keptPages = 2 * ReceiveBuffer::BacklogKeepLeast / 4096;

} // namespace

TEST(ReceiveBufferBacklog, ThePagesABacklogTouchedGoBackOnceTheStreamKeepsUp)
{
    Stream stream;
    ASSERT_NE(stream.memory, nullptr);
    int64_t now = 1000;
    for (int i = 0; i < 4; ++i)
        stream.read(now += 10, true);
    const size_t behindPages = stream.residentPages();
    EXPECT_GT(behindPages, bufferSize / 4096 - 8);
    // Kept up for a little under the settle time: nothing goes yet.
    const int64_t caughtUp = now + 10;
    for (now = caughtUp; now < caughtUp + ReceiveBuffer::BacklogSettleMs - 100; now += frameMs)
        stream.read(now, false);
    EXPECT_EQ(stream.held.backlogReturns(), 0u);
    EXPECT_GT(stream.residentPages(), behindPages - 8);
    // A little later the pages beyond what the stream uses are back.
    for (; now < caughtUp + ReceiveBuffer::BacklogSettleMs + 500; now += frameMs)
        stream.read(now, false);
    EXPECT_EQ(stream.held.backlogReturns(), 1u);
    EXPECT_LE(stream.residentPages(), keptPages);
    // Keeping up, the stream stays in those pages and gives nothing back
    // again.
    for (; now < caughtUp + 30000; now += frameMs)
        stream.read(now, false);
    EXPECT_EQ(stream.held.backlogReturns(), 1u);
    EXPECT_LE(stream.residentPages(), keptPages);
}

TEST(ReceiveBufferBacklog, AStreamThatKeepsFallingBehindKeepsItsPages)
{
    // Behind once a second: it never keeps up for the settle time, so its
    // pages are never given back and touched again.
    Stream stream;
    int64_t now = 1000;
    for (int second = 0; second < 60; ++second) {
        stream.read(now += frameMs, true);
        for (int frame = 1; frame < 30; ++frame)
            stream.read(now += frameMs, false);
    }
    EXPECT_EQ(stream.held.backlogReturns(), 0u);
    EXPECT_GT(stream.residentPages(), bufferSize / 4096 - 8);
}

TEST(ReceiveBufferBacklog, AStreamThatNeedsItsPagesAgainSoonWaitsLongerTheNextTime)
{
    Stream stream;
    int64_t now = 1000;
    // Behind, then kept up: the pages go back after the settle time.
    auto backlog = [&] {
        for (int i = 0; i < 4; ++i)
            stream.read(now += 10, true);
    };
    auto keepUpFor = [&](int64_t ms) {
        for (const int64_t end = now + ms; now < end;)
            stream.read(now += frameMs, false);
    };
    backlog();
    keepUpFor(ReceiveBuffer::BacklogSettleMs + 500);
    ASSERT_EQ(stream.held.backlogReturns(), 1u);
    // Behind again a few seconds later: the next return waits twice as long.
    keepUpFor(3000);
    backlog();
    keepUpFor(ReceiveBuffer::BacklogSettleMs + 500);
    EXPECT_EQ(stream.held.backlogReturns(), 1u);
    keepUpFor(ReceiveBuffer::BacklogSettleMs);
    EXPECT_EQ(stream.held.backlogReturns(), 2u);
    EXPECT_LE(stream.residentPages(), keptPages);
}
