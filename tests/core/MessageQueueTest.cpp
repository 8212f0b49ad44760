/*
 * Drives MessageQueue through a subclass that records each handled message, so order, count and
 * payload can be compared afterwards. Small integers travel as the pointer parameter and are never
 * dereferenced. Whether a full queue blocks or refuses a post depends on who drains it, so the
 * tests that need a waiting poster call startDraining on their own thread and post from another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/MessageQueue.h"

namespace {

class RecordingQueue : public MessageQueue {
public:
    explicit RecordingQueue(size_t limit) : MessageQueue(limit) { }
    std::vector<std::pair<int, intptr_t>> handled;

protected:
    // The vector has no lock, so processMessages and each look at the records stay on the test's
    // own thread.
    void handleMessage(int id, void* parameter) override
    {
        handled.emplace_back(id, reinterpret_cast<intptr_t>(parameter));
    }
};

void* tag(intptr_t n) { return reinterpret_cast<void*>(n); }

TEST(MessageQueue, HandlesWaitingMessagesInOrderOfArrival)
{
    RecordingQueue queue(5000);
    // Odd numbers go out as id 1 and even ones as id 2, so handling grouped by id would break the
    // order checked below.
    for (intptr_t i = 1; i <= 10; ++i)
        queue.post(i % 2 ? 1 : 2, tag(i));
    queue.processMessages();
    ASSERT_EQ(queue.handled.size(), 10u);
    for (intptr_t i = 1; i <= 10; ++i) {
        EXPECT_EQ(queue.handled[i - 1].first, i % 2 ? 1 : 2);
        EXPECT_EQ(queue.handled[i - 1].second, i);
    }
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(MessageQueue, APostBlocksWhileTheLimitIsReachedUntilOneIsTaken)
{
    RecordingQueue queue(5000);
    // Without a draining thread the extra post would be refused at once and set the flag at once.
    queue.startDraining();
    for (intptr_t i = 0; i < 5000; ++i)
        queue.post(1, tag(i));
    std::atomic<bool> posted {false};
    std::thread poster([&] {
        queue.post(2, tag(5000));
        posted = true;
    });
    // The poster cannot get through while 5000 wait; give it a moment to try.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(posted);
    EXPECT_EQ(queue.pending(), 5000u);

    queue.processMessages();
    poster.join();
    EXPECT_TRUE(posted);
    // The late message may miss the first pass; after the join it is surely queued, so this pass
    // takes it.
    queue.processMessages();
    ASSERT_EQ(queue.handled.size(), 5001u);
    EXPECT_EQ(queue.handled.back().second, 5000);
}

TEST(MessageQueue, NothingIsLostWhenSeveralThreadsPostAtOnce)
{
    RecordingQueue queue(64);
    queue.startDraining();
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            // Poster 3's message 5 is 6005, which splits back into 6005 / 2000 = 3 and 6005 % 2000
            // = 5.
            for (int i = 0; i < kEach; ++i)
                queue.post(1, tag(t * kEach + i));
        });
    std::atomic<bool> done {false};
    // Joining on the test's thread would stop the draining and leave posters waiting on a full
    // queue.
    std::thread closer([&] {
        for (auto& p : posters)
            p.join();
        done = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((!done || queue.pending() > 0) && std::chrono::steady_clock::now() < deadline)
        queue.processMessages();
    closer.join();
    queue.processMessages();

    ASSERT_EQ(queue.handled.size(), static_cast<size_t>(kThreads * kEach));
    // Each poster's own messages keep their order.
    std::vector<int> last(kThreads, -1);
    for (const auto& [id, value] : queue.handled) {
        int t = static_cast<int>(value / kEach);
        int i = static_cast<int>(value % kEach);
        EXPECT_GT(i, last[t]);
        last[t] = i;
    }
}

// Where no other thread would ever make room, a full queue turns a post away
// at once instead of waiting for ever.
TEST(MessageQueue, AFullQueueTurnsAwayAPostThatNoOneWouldMakeRoomFor)
{
    const struct {
        const char* who;
        bool draining;
    } posters[] = {{"no thread drains the queue", false}, {"the draining thread posts itself", true}};
    for (const auto& poster : posters) {
        SCOPED_TRACE(poster.who);
        RecordingQueue queue(3);
        if (poster.draining)
            queue.startDraining();
        for (intptr_t i = 0; i < 3; ++i)
            EXPECT_TRUE(queue.post(1, tag(i)));
        EXPECT_FALSE(queue.post(1, tag(3)));
        EXPECT_EQ(queue.pending(), 3u);
        queue.processMessages();
        EXPECT_TRUE(queue.post(1, tag(4)));
    }
}

TEST(MessageQueue, APosterWaitingForRoomIsTurnedAwayWhenDrainingStops)
{
    RecordingQueue queue(1);
    queue.startDraining();
    EXPECT_TRUE(queue.post(1, tag(1)));
    // -1 means no answer yet, 0 refused, 1 accepted.
    std::atomic<int> answer {-1};
    std::thread poster([&] { answer = queue.post(1, tag(2)) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answer, -1) << "waits while the queue is drained";
    // Must come before the join, since nothing here takes the first message to make room.
    queue.stopDraining();
    poster.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(queue.pending(), 1u);
}

} // namespace
