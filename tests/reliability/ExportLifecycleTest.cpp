// The shipping library's exports called out of the expected order, as a
// careless recorder would: nothing is freed under a running loop, no call
// waits for a loop that cannot make room, and every lent buffer comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "reliability/PluginLibrary.h"
#include "support/TestEnvironment.h"

namespace {

// Buffers the host lent and the plug-in handed back, from the callback.
struct Lending {
    // Guards returned and callbackThreads, which the callback fills in the plug-in's threads while
    // a test clears or reads callbackThreads; the atomics need no lock.
    std::mutex lock;
    // A multiset, because the tests lend the same kDocument address thousands of times and a set
    // would fold those returns into one.
    std::multiset<const void*> returned;
    std::atomic<size_t> releases {0};
    std::atomic<PluginLibrary*> floodFrom {nullptr}; // set: the next release floods IOCTLs from the callback
    std::atomic<size_t> floodAccepted {0};
    std::atomic<size_t> floodRefused {0};
    // Callbacks made while a turned-away post was being answered.
    std::atomic<size_t> callbacksInRefusals {0};
    std::atomic<bool> floodDone {false};
    std::atomic<size_t> callbacks {0};
    std::atomic<size_t> turnedAwayLogs {0};
    std::atomic<size_t> moduleLists {0};
    // The threads callbacks came from, and how many ran at once at most.
    std::set<std::thread::id> callbackThreads;
    std::atomic<int> inCallback {0};
    std::atomic<int> mostAtOnce {0};
    // Set: the next release calls this export of the plug-in from the callback.
    std::atomic<PluginLibrary*> stopFrom {nullptr};
    std::atomic<bool> stopWithUnload {false};
    // Starts at 1, which is neither of the answers the tests expect (0 and -1), so a call that was
    // never made cannot pass for one that was.
    std::atomic<int32_t> stopStatus {1};
};
// The callback finds the running test's book through this pointer. It is null outside a fixture,
// and the callback then returns 0 without recording anything.
Lending* lending = nullptr;

// Has static storage, so the buffer outlives every PluginLibrary it is lent to.
const std::string kDocument = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"/></Ostrel>";

// One more IOCTL than the queue holds; a post turned away makes no callback.
void floodIoctls(PluginLibrary& plugin, Lending& book)
{
    // On an empty queue 5000 posts fit and the 5001st is refused, so the callers must see that the
    // first document has left the queue before they flood.
    for (int i = 0; i < 5001; ++i) {
        // Taken before each post so that the difference shows callbacks made during a refusal. The
        // count is steady here because the loop is either busy in this very callback or already
        // gone.
        const size_t before = book.callbacks.load();
        // Preset to a marker value, so that a refused post that wrote to the caller's word would
        // be noticed below.
        uint32_t accepted = PluginLibrary::kUnsetWord;
        if (plugin.ioctl(kDocument.data(), static_cast<uint32_t>(kDocument.size()), 2, &accepted) == 0) {
            ++book.floodAccepted;
        } else {
            ++book.floodRefused;
            book.callbacksInRefusals += book.callbacks.load() - before;
            EXPECT_EQ(accepted, PluginLibrary::kUnsetWord);
        }
    }
}

int lendingCallback(const TavEventRecord* record, TavEventResult* result)
{
    if (result)
        result->error = 0;
    Lending* book = lending;
    if (!book || !record)
        return 0;
    // Counts this callback as running from here to whichever return is taken, since the destructor
    // does the decrement. A callback nested in another one would raise the count to 2.
    struct Inside {
        Lending& book;
        explicit Inside(Lending& book_) : book(book_)
        {
            const int now = ++book.inCallback;
            int most = book.mostAtOnce.load();
            // Raises the maximum without a lock. A failed exchange reloads most: with now at 2 and
            // most at 1, if another thread stores 3 first, most becomes 3 and the loop ends
            // without lowering it.
            while (now > most && !book.mostAtOnce.compare_exchange_weak(most, now)) { }
            // Held only until the constructor ends. The body below calls back into the plug-in,
            // and a nested callback would block on this mutex if it were still held.
            std::lock_guard<std::mutex> guard(book.lock);
            book.callbackThreads.insert(std::this_thread::get_id());
        }
        ~Inside() { --book.inCallback; }
    } inside(*book);
    ++book->callbacks;
    // The text is built from data and length, so the search does not depend on a terminating null.
    if (record->kind == TAV_RECORD_CONFIG_XML &&
        std::string(static_cast<const char*>(record->data), record->length).find("<Modules>") != std::string::npos)
        ++book->moduleLists;
    if (record->kind == TAV_RECORD_LOG_XML &&
        std::string(static_cast<const char*>(record->data), record->length).find("turned away") != std::string::npos)
        ++book->turnedAwayLogs;
    if (record->kind != TAV_RECORD_BUFFER_RELEASE)
        return 0;
    {
        std::lock_guard<std::mutex> guard(book->lock);
        book->returned.insert(record->data);
    }
    // Raised only after the pointer is stored and the lock released, so a test that sees the count
    // also finds the entry in returned.
    ++book->releases;
    // The exchange takes the pointer out, so just one release makes the call. Later releases, even
    // any made during the call itself, find null and go on.
    if (PluginLibrary* plugin = book->stopFrom.exchange(nullptr))
        book->stopStatus = book->stopWithUnload ? plugin->unload() : plugin->close();
    // Also taken once: the 5000 documents queued by the flood are released through this callback
    // too, and must not start another flood.
    if (PluginLibrary* plugin = book->floodFrom.exchange(nullptr)) {
        // In the loop's own thread, while it is busy here: no one drains
        // the queue, so the last of these must be turned away at once.
        floodIoctls(*plugin, *book);
        book->floodDone = true;
    }
    return 0;
}

class ExportLifecycle : public ::testing::Test {
protected:
    // The book is already built when this body runs, and the destructor clears the pointer before
    // the book is destroyed, so the callback cannot reach a dead one.
    ExportLifecycle() { lending = &book; }
    ~ExportLifecycle() override { lending = nullptr; }

    bool waitFor(const std::function<bool()>& done, int ms = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Asks once more after the deadline, so a condition that came true during the last sleep
        // still counts. The condition is evaluated repeatedly and must bear that.
        return done();
    }

    ScratchDirectory scratch;
    StderrCapture quiet;
    Lending book;
};

TEST_F(ExportLifecycle, UnloadWhileReadRunsStopsTheLoopAndWaitsForRead)
{
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.ready()) << plugin.error();
    ASSERT_EQ(plugin.load(&lendingCallback), 0);
    ASSERT_EQ(plugin.open(), 0);
    // Posted before Read starts, so the document waits in the queue. Its release is then the sign
    // that the loop is running, which startReading alone does not show.
    ASSERT_EQ(plugin.ioctl(kDocument.data(), static_cast<uint32_t>(kDocument.size())), 0);
    plugin.startReading();
    ASSERT_TRUE(waitFor([&] { return book.releases.load() == 1; }));
    // Close is left out on purpose of the case: Unload alone has to stop the loop, and the reader
    // must then end with status 0.
    EXPECT_EQ(plugin.unload(), 0);
    EXPECT_TRUE(plugin.joinReader(std::chrono::seconds(10))) << "Read returned once the loop stopped";
    EXPECT_EQ(plugin.readerStatus(), 0);
}

TEST_F(ExportLifecycle, ASecondReadWhileOneRunsReturnsMinusOneAtOnce)
{
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.ready()) << plugin.error();
    ASSERT_EQ(plugin.load(&lendingCallback), 0);
    ASSERT_EQ(plugin.open(), 0);
    ASSERT_EQ(plugin.ioctl(kDocument.data(), static_cast<uint32_t>(kDocument.size())), 0);
    plugin.startReading();
    ASSERT_TRUE(waitFor([&] { return book.releases.load() == 1; })) << "the first loop runs";
    // Runs in a thread of its own, so that a Read that blocks shows up as a failed wait.
    auto second = std::async(std::launch::async, [&] { return plugin.read(); });
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(second.get(), -1);
    EXPECT_EQ(plugin.close(), 0);
    EXPECT_TRUE(plugin.joinReader(std::chrono::seconds(10)));
    EXPECT_EQ(plugin.unload(), 0);
}

// Posts that nothing would ever make room for: each is turned away at once,
// answers -1 and stays the host's, with no callback from the poster's thread.
TEST_F(ExportLifecycle, APostNoLoopWouldMakeRoomForIsTurnedAwayAtOnceAndLeftWithTheHost)
{
    const struct {
        const char* who;
        bool fromTheCallback;
    } posters[] = {{"IOCTL from inside the callback", true}, {"IOCTL after Close", false}};
    for (const auto& poster : posters) {
        SCOPED_TRACE(poster.who);
        // Both cases share the fixture's book, so the counters are reset here. The callbacks count
        // may run on, because only differences of it are used.
        book.releases = 0;
        book.returned.clear();
        book.floodDone = false;
        book.floodAccepted = 0;
        book.floodRefused = 0;
        book.callbacksInRefusals = 0;
        book.turnedAwayLogs = 0;
        PluginLibrary plugin;
        ASSERT_TRUE(plugin.ready()) << plugin.error();
        ASSERT_EQ(plugin.load(&lendingCallback), 0);
        ASSERT_EQ(plugin.open(), 0);
        // Set before the post whose release triggers the flood; set later, that release could pass
        // without one.
        if (poster.fromTheCallback)
            book.floodFrom = &plugin;
        ASSERT_EQ(plugin.ioctl(kDocument.data(), static_cast<uint32_t>(kDocument.size())), 0);
        plugin.startReading();
        if (poster.fromTheCallback) {
            ASSERT_TRUE(waitFor([&] { return book.floodDone.load(); })) << "the poster in the loop's thread returned";
            EXPECT_TRUE(waitFor([&] { return book.releases.load() == 5001; }))
                << "the first document and the 5000 queued came back, each once";
            EXPECT_TRUE(waitFor([&] { return book.turnedAwayLogs.load() >= 1; }))
                << "the loop logged the turned-away post";
        } else {
            // The first document must be back before Close. If it were still queued, only 4999 of
            // the flood's posts would fit and the count of 5000 below would fail.
            ASSERT_TRUE(waitFor([&] { return book.releases.load() == 1; }));
            ASSERT_EQ(plugin.close(), 0);
            ASSERT_TRUE(plugin.joinReader(std::chrono::seconds(10)));
            auto flood = std::async(std::launch::async, [&] { floodIoctls(plugin, book); });
            ASSERT_EQ(flood.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "no post blocked";
            EXPECT_EQ(book.releases.load(), 1u) << "nothing came back without a loop";
        }
        EXPECT_EQ(book.floodAccepted.load(), 5000u) << "the queue's room";
        EXPECT_EQ(book.floodRefused.load(), 1u);
        EXPECT_EQ(book.callbacksInRefusals.load(), 0u) << "a turned-away post makes no callback";
        // In the second case the plug-in is already closed and its reader joined, so neither
        // answer is checked here.
        plugin.close();
        plugin.joinReader(std::chrono::seconds(10));
        EXPECT_EQ(plugin.unload(), 0);
        EXPECT_LE(book.turnedAwayLogs.load(), 2u) << "one episode: its start and its end";
    }
}

// Inside the callback the loop is on the caller's stack: it is stopped, and
// nothing waits for it to end or frees it under it.
TEST_F(ExportLifecycle, CloseOrUnloadFromInsideTheCallbackStopsTheLoopWithoutWaitingForIt)
{
    const struct {
        const char* what;
        bool unload;
        int32_t status;
    } calls[] = {{"Close", false, 0}, {"Unload", true, -1}};
    for (const auto& call : calls) {
        SCOPED_TRACE(call.what);
        book.releases = 0;
        book.stopStatus = 1;
        PluginLibrary plugin;
        ASSERT_TRUE(plugin.ready()) << plugin.error();
        ASSERT_EQ(plugin.load(&lendingCallback), 0);
        ASSERT_EQ(plugin.open(), 0);
        // Set before stopFrom, because the callback reads this flag as soon as it finds the
        // pointer.
        book.stopWithUnload = call.unload;
        book.stopFrom = &plugin;
        ASSERT_EQ(plugin.ioctl(kDocument.data(), static_cast<uint32_t>(kDocument.size())), 0);
        plugin.startReading();
        // Joining first means the callback has returned and stored its status before the next line
        // reads it.
        EXPECT_TRUE(plugin.joinReader(std::chrono::seconds(10))) << "the loop ended";
        EXPECT_EQ(book.stopStatus.load(), call.status);
        EXPECT_EQ(plugin.readerStatus(), 0);
        EXPECT_EQ(plugin.unload(), 0) << "the host's own Unload frees the manager";
    }
}

// The devices are the loop's while Read runs: Open answers -1 and neither
// reads the configuration file nor calls the host.
TEST_F(ExportLifecycle, OpenWhileReadRunsAnswersMinusOneAndTouchesNothing)
{
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.ready()) << plugin.error();
    ASSERT_EQ(plugin.load(&lendingCallback), 0);
    ASSERT_EQ(plugin.open(), 0);
    // A document with a module list marks one opening sequence: 1 after this Open, still 1 after
    // the 500 refused calls, and 2 after the final Open.
    ASSERT_EQ(book.moduleLists.load(), 1u);
    const std::string camera = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\" "
                               "ipAddress=\"127.0.0.1\" Enabled=\"0\"/></Devices></Ostrel>";
    ASSERT_EQ(plugin.ioctl(camera.data(), static_cast<uint32_t>(camera.size())), 0);
    plugin.startReading();
    ASSERT_TRUE(waitFor([&] { return book.releases.load() == 1; }));
    {
        std::lock_guard<std::mutex> guard(book.lock);
        // The module list arrived during Open, before Read started, so threads noted so far are
        // dropped and the check below covers only the refused calls.
        book.callbackThreads.clear();
    }
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(plugin.open(), -1) << "call " << i;
    EXPECT_EQ(book.moduleLists.load(), 1u) << "no opening sequence ran";
    {
        std::lock_guard<std::mutex> guard(book.lock);
        EXPECT_TRUE(book.callbackThreads.count(std::this_thread::get_id()) == 0) << "no callback from Open's thread";
    }
    EXPECT_EQ(plugin.close(), 0);
    EXPECT_TRUE(plugin.joinReader(std::chrono::seconds(10)));
    EXPECT_EQ(plugin.open(), 0) << "once Read has returned, Open runs";
    EXPECT_EQ(book.moduleLists.load(), 2u);
    EXPECT_EQ(plugin.unload(), 0);
}

// Posters keep going while Close stops the loop and after it: those turned
// away answer -1 in their own thread, and every callback comes from the
// loop's thread, one at a time.
TEST_F(ExportLifecycle, PostsDuringAndAfterCloseMakeNoCallbackOutsideTheLoop)
{
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.ready()) << plugin.error();
    ASSERT_EQ(plugin.load(&lendingCallback), 0);
    ASSERT_EQ(plugin.open(), 0);
    plugin.startReading();
    ASSERT_EQ(plugin.ioctl(kDocument.data(), static_cast<uint32_t>(kDocument.size())), 0);
    ASSERT_TRUE(waitFor([&] { return book.releases.load() == 1; }));
    {
        std::lock_guard<std::mutex> guard(book.lock);
        // Drops the threads noted during Open, so that the set ends up holding only those seen
        // while the posters run.
        book.callbackThreads.clear();
    }
    std::atomic<bool> closed {false};
    std::atomic<size_t> accepted {0}, refused {0}, afterClose {0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 8; ++t) {
        posters.emplace_back([&, t] {
            // No deadline until a poster sees closed; it then posts for 100 ms more, which gives
            // the queue time to fill with no loop draining it.
            auto stopAt = std::chrono::steady_clock::time_point::max();
            while (std::chrono::steady_clock::now() < stopAt) {
                // Read before the post, so afterClose counts only posts that began after Close had
                // returned.
                const bool late = closed.load();
                if (late && stopAt == std::chrono::steady_clock::time_point::max())
                    stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                // Odd posters use IOCTL and even ones Write, four threads each, so both exports
                // are tried against Close.
                const int32_t status = t % 2
                                           ? plugin.ioctl(kDocument.data(), static_cast<uint32_t>(kDocument.size()))
                                           : plugin.write(kDocument.data(), static_cast<uint32_t>(kDocument.size()), 0);
                (status == 0 ? accepted : refused)++;
                if (late)
                    ++afterClose;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(plugin.close(), 0);
    closed = true;
    for (auto& poster : posters)
        poster.join();
    EXPECT_TRUE(plugin.joinReader(std::chrono::seconds(10)));
    EXPECT_GT(afterClose.load(), 0u);
    EXPECT_GT(refused.load(), 0u) << "the queue filled once the loop was gone";
    EXPECT_EQ(book.mostAtOnce.load(), 1) << "callbacks one at a time";
    {
        std::lock_guard<std::mutex> guard(book.lock);
        EXPECT_EQ(book.callbackThreads.size(), 1u) << "every callback from the loop's thread";
    }
    // The extra 1 is the document posted before the posters started, which accepted does not
    // count. Fewer releases are allowed, since posts accepted after the loop ended may still be
    // queued.
    EXPECT_LE(book.releases.load(), accepted.load() + 1);
    EXPECT_EQ(plugin.unload(), 0);
}

TEST_F(ExportLifecycle, WriteWithoutAManagerAnswersMinusOne)
{
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.ready()) << plugin.error();
    // 0x260000 is 2490368 (38 times 65536), the same number as the Devices ID in kDocument.
    const uint32_t ownIdentifier = 0x260000;
    EXPECT_EQ(plugin.write(kDocument.data(), static_cast<uint32_t>(kDocument.size()), ownIdentifier), -1)
        << "before Load";
    ASSERT_EQ(plugin.load(&lendingCallback), 0);
    // Accepted after Load alone: neither Open nor Read has been called, so the post is queued with
    // no loop to take it.
    EXPECT_EQ(plugin.write(kDocument.data(), static_cast<uint32_t>(kDocument.size()), ownIdentifier), 0);
    ASSERT_EQ(plugin.unload(), 0);
    EXPECT_EQ(plugin.write(kDocument.data(), static_cast<uint32_t>(kDocument.size()), ownIdentifier), -1)
        << "after Unload";
    EXPECT_EQ(book.releases.load(), 0u);
}

} // namespace
