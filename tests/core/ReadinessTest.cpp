/*
 * Checks how watched descriptors are marked ready, using pipes and a socket pair in place of
 * camera connections. A Readiness lists the watches of one cycle, and either a ReadyWaiter or the
 * one-off pollReady marks them. The waiter lives on from cycle to cycle while the list is cleared
 * and filled again, so most tests look at what it must remember or drop in between. The last two
 * tests cover the loop's wake descriptor, which exists while a LoopWakeHold does and turns
 * readable when a message is posted.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "core/LoopWake.h"
#include "core/MessageQueue.h"
#include "core/Readiness.h"

namespace {

// A pipe whose read end holds a byte when filled.
struct Pipe {
    Pipe() { valid = ::pipe(ends) == 0; }
    ~Pipe() { closeBoth(); }
    void fill() { ASSERT_EQ(::write(ends[1], "x", 1), 1); }
    // `valid` makes a second call do nothing. Closing the same numbers twice could hit a
    // descriptor that has been handed out again since.
    void closeBoth()
    {
        if (!valid)
            return;
        ::close(ends[0]);
        ::close(ends[1]);
        valid = false;
    }
    int reader() const { return ends[0]; }
    int writer() const { return ends[1]; }
    int ends[2] = {-1, -1};
    bool valid = false;
};

// The zero timeout makes this a look at the present state, never a wait.
bool readable(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

TEST(Readiness, TheLoopsWaitMarksWhatAOneOffPollMarks)
{
    Pipe full, empty;
    ASSERT_TRUE(full.valid && empty.valid);
    full.fill();
    ReadyWaiter waiter;
    // The second pass reuses the waiter with nothing new in the pipes, so readiness that merely
    // persists must be reported again.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first cycle" : "the same watches again");
        Readiness ready;
        ready.watchRead(full.reader(), 1);
        ready.watchRead(empty.reader(), 2);
        ready.watchWrite(empty.writer(), 3);
        // The copy is taken before the wait, so it carries the watches without the marks of the
        // other method.
        Readiness polled = ready;
        // Two of three are ready: the read end with a byte and the write end with room. The empty
        // pipe's read end is not.
        EXPECT_EQ(waiter.wait(ready, 0), 2);
        EXPECT_EQ(pollReady(polled, 0), 2);
        for (const Readiness* r : {&ready, &polled}) {
            EXPECT_TRUE(r->readable(full.reader()));
            EXPECT_FALSE(r->any(empty.reader()));
            EXPECT_TRUE(r->writable(empty.writer()));
            EXPECT_FALSE(r->readable(empty.writer()));
            EXPECT_FALSE(r->urgent(empty.writer()));
        }
    }
}

// The second argument of a watch tells connections apart: 10 and 11 here share one descriptor
// number.
TEST(Readiness, ASocketNumberHandedOutAgainIsWatchedForItsNewConnection)
{
    ReadyWaiter waiter;
    auto first = std::make_unique<Pipe>();
    const int number = first->reader();
    Readiness ready;
    ready.watchRead(number, 10);
    EXPECT_EQ(waiter.wait(ready, 0), 0);
    first.reset(); // the connection closes; its number is free again

    Pipe second;
    // POSIX hands out the lowest free number, so the new pipe gets the one just closed. Without
    // that, the test would not exercise reuse at all.
    ASSERT_EQ(second.reader(), number);
    second.fill();
    ready.clear();
    ready.watchRead(number, 11);
    EXPECT_EQ(waiter.wait(ready, 0), 1);
    EXPECT_TRUE(ready.readable(number));
}

TEST(Readiness, ASocketLeftOutOfACycleIsNotMarkedThoughReady)
{
    Pipe full, other;
    full.fill();
    ReadyWaiter waiter;
    Readiness ready;
    ready.watchRead(full.reader(), 20);
    ready.watchRead(other.reader(), 21);
    EXPECT_EQ(waiter.wait(ready, 0), 1);
    ready.clear();
    ready.watchRead(other.reader(), 21);
    // The full pipe still holds its byte, but it is not in this cycle's list and must be neither
    // counted nor marked.
    EXPECT_EQ(waiter.wait(ready, 0), 0);
    EXPECT_FALSE(ready.readable(full.reader()));
    // Watched again, it is marked again.
    ready.clear();
    ready.watchRead(full.reader(), 20);
    EXPECT_EQ(waiter.wait(ready, 0), 1);
    EXPECT_TRUE(ready.readable(full.reader()));
}

TEST(Readiness, APhaseChangeOfTheSameConnectionChangesWhatIsWaitedFor)
{
    Pipe pipe;
    ReadyWaiter waiter;
    Readiness ready;
    ready.watchRead(pipe.writer(), 30); // a write end never turns readable
    EXPECT_EQ(waiter.wait(ready, 0), 0);
    ready.clear();
    // The number and the connection id stay the same; only the direction differs, and the waiter
    // has to notice that.
    ready.watchWrite(pipe.writer(), 30);
    EXPECT_EQ(waiter.wait(ready, 0), 1);
    EXPECT_TRUE(ready.writable(pipe.writer()));
}

TEST(Readiness, ASocketWatchedForArrivalsIsReportedForNewBytesAndForBytesItsLastReadLeft)
{
    Pipe pipe;
    ReadyWaiter waiter;
    Readiness ready;
    // One loop cycle: the list is rebuilt, and `leftover` is the owner's word on whether its last
    // read left bytes behind.
    auto cycle = [&](bool leftover) {
        ready.clear();
        ready.watchArrivals(pipe.reader(), 40, leftover);
        waiter.wait(ready, 0);
        return ready.readable(pipe.reader());
    };
    // Two bytes go in so that one is left after the first single-byte read.
    pipe.fill();
    pipe.fill();
    EXPECT_TRUE(cycle(false)) << "bytes arrived";
    char byte;
    ASSERT_EQ(::read(pipe.reader(), &byte, 1), 1);
    // A byte is still there, but nothing new came: only the owner knows.
    EXPECT_FALSE(cycle(false));
    EXPECT_TRUE(cycle(true)) << "the last read left bytes";
    ASSERT_EQ(::read(pipe.reader(), &byte, 1), 1);
    EXPECT_FALSE(cycle(false)) << "emptied";
    pipe.fill();
    EXPECT_TRUE(cycle(false)) << "new bytes";
    // The one-off poll sees waiting bytes whatever the owner says.
    Readiness polled;
    polled.watchArrivals(pipe.reader(), 40, false);
    EXPECT_EQ(pollReady(polled, 0), 1);
    EXPECT_TRUE(polled.readable(pipe.reader()));
}

TEST(Readiness, ThePeersEndBehindTheLastBytesIsReportedUntilItIsRead)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ReadyWaiter waiter;
    Readiness ready;
    // The leftover flag is always false here, so the end of the stream must be reported without
    // the owner's help.
    auto cycle = [&] {
        ready.clear();
        ready.watchArrivals(pair[0], 41, false);
        waiter.wait(ready, 0);
        return ready.readable(pair[0]);
    };
    // The camera's last bytes and its end come before the loop looks.
    ASSERT_EQ(::write(pair[1], "end", 3), 3);
    ::shutdown(pair[1], SHUT_WR);
    EXPECT_TRUE(cycle());
    char bytes[16];
    ASSERT_EQ(::recv(pair[0], bytes, sizeof bytes, 0), 3) << "a read that took every byte there was";
    EXPECT_TRUE(cycle()) << "the end is still to be read, and nothing new will arrive";
    // Looking does not consume the end; only a recv that returns 0 would.
    EXPECT_TRUE(cycle());
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(LoopWake, APostedMessageWakesTheLoopUntilItsCycleEnds)
{
    LoopWakeHold hold;
    const int wake = loopWakeDescriptor();
    ASSERT_GE(wake, 0);
    // Starts from a cleared wake, so that the check after the post can only see that post.
    clearLoopWake();
    EXPECT_FALSE(readable(wake));
    MessageQueue queue(4);
    queue.post(1, nullptr);
    EXPECT_TRUE(readable(wake));
    // The waiter ends at once while the wake stands.
    Pipe idle;
    ReadyWaiter waiter;
    waiter.setWake(wake);
    Readiness ready;
    ready.watchRead(idle.reader(), 40);
    // The wake ends the wait but is not counted as a ready socket, hence 0 rather than 1.
    EXPECT_EQ(waiter.wait(ready, 5000), 0);
    clearLoopWake();
    EXPECT_FALSE(readable(wake));
    // Clearing the wake does not handle the message; the queue is processed separately.
    queue.processMessages();
}

TEST(LoopWake, NothingStaysOpenOnceTheLastHoldGoes)
{
    {
        LoopWakeHold hold;
        EXPECT_GE(loopWakeDescriptor(), 0);
        wakeLoop();
    }
    // With no hold left there is no descriptor, and waking or clearing must still be callable.
    EXPECT_EQ(loopWakeDescriptor(), -1);
    wakeLoop(); // harmless without a loop
    clearLoopWake();
}

} // namespace
