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

#include "reliability/PluginLibrary.h"
#include "support/TestEnvironment.h"

namespace {

// Buffers the host lent and the plug-in handed back, from the callback.
struct Lending {
    std::mutex lock;
    std::multiset<const void*> returned;
    std::atomic<size_t> releases {0};
    std::atomic<PluginLibrary*> floodFrom {nullptr}; // set: the next release floods IOCTLs from the callback
    std::atomic<size_t> floodAccepted {0};
    std::atomic<bool> floodDone {false};
    // Set: the next release calls this export of the plug-in from the callback.
    std::atomic<PluginLibrary*> stopFrom {nullptr};
    std::atomic<bool> stopWithUnload {false};
    std::atomic<int32_t> stopStatus {1};
};
Lending* lending = nullptr;

const std::string kDocument = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"/></Ostrel>";

int lendingCallback(const TavEventRecord* record, TavEventResult* result)
{
    if (result)
        result->error = 0;
    Lending* book = lending;
    if (!book || !record || record->kind != TAV_RECORD_BUFFER_RELEASE)
        return 0;
    {
        std::lock_guard<std::mutex> guard(book->lock);
        book->returned.insert(record->data);
    }
    ++book->releases;
    if (PluginLibrary* plugin = book->stopFrom.exchange(nullptr))
        book->stopStatus = book->stopWithUnload ? plugin->unload() : plugin->close();
    if (PluginLibrary* plugin = book->floodFrom.exchange(nullptr)) {
        // In the loop's own thread, while it is busy here: no one drains
        // the queue, so the last of these must come back at once.
        for (int i = 0; i < 5001; ++i)
            if (plugin->ioctl(kDocument.data(), static_cast<uint32_t>(kDocument.size())) == 0)
                ++book->floodAccepted;
        book->floodDone = true;
    }
    return 0;
}

class ExportLifecycle : public ::testing::Test {
protected:
    ExportLifecycle() { lending = &book; }
    ~ExportLifecycle() override { lending = nullptr; }

    bool waitFor(const std::function<bool()>& done, int ms = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    ASSERT_EQ(plugin.ioctl(kDocument.data(), static_cast<uint32_t>(kDocument.size())), 0);
    plugin.startReading();
    ASSERT_TRUE(waitFor([&] { return book.releases.load() == 1; }));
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
    auto second = std::async(std::launch::async, [&] { return plugin.read(); });
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(second.get(), -1);
    EXPECT_EQ(plugin.close(), 0);
    EXPECT_TRUE(plugin.joinReader(std::chrono::seconds(10)));
    EXPECT_EQ(plugin.unload(), 0);
}

// Posts that nothing would ever make room for: each comes back at once.
TEST_F(ExportLifecycle, APostNoLoopWouldMakeRoomForReturnsAtOnceWithItsBuffer)
{
    const struct {
        const char* who;
        bool fromTheCallback;
    } posters[] = {{"IOCTL from inside the callback", true}, {"IOCTL after Close", false}};
    for (const auto& poster : posters) {
        SCOPED_TRACE(poster.who);
        book.releases = 0;
        book.returned.clear();
        book.floodDone = false;
        book.floodAccepted = 0;
        PluginLibrary plugin;
        ASSERT_TRUE(plugin.ready()) << plugin.error();
        ASSERT_EQ(plugin.load(&lendingCallback), 0);
        ASSERT_EQ(plugin.open(), 0);
        if (poster.fromTheCallback)
            book.floodFrom = &plugin;
        ASSERT_EQ(plugin.ioctl(kDocument.data(), static_cast<uint32_t>(kDocument.size())), 0);
        plugin.startReading();
        if (poster.fromTheCallback) {
            ASSERT_TRUE(waitFor([&] { return book.floodDone.load(); })) << "the poster in the loop's thread returned";
        } else {
            ASSERT_TRUE(waitFor([&] { return book.releases.load() == 1; }));
            ASSERT_EQ(plugin.close(), 0);
            ASSERT_TRUE(plugin.joinReader(std::chrono::seconds(10)));
            auto flood = std::async(std::launch::async, [&] {
                for (int i = 0; i < 5001; ++i)
                    if (plugin.ioctl(kDocument.data(), static_cast<uint32_t>(kDocument.size())) == 0)
                        ++book.floodAccepted;
            });
            ASSERT_EQ(flood.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "no post blocked";
        }
        EXPECT_EQ(book.floodAccepted.load(), 5001u) << "each was taken in: queued, or handed back";
        // The one beyond the queue's 5000 came back at once, before any loop pass.
        EXPECT_TRUE(waitFor([&] { return book.releases.load() >= 2; }));
        plugin.close();
        plugin.joinReader(std::chrono::seconds(10));
        EXPECT_EQ(plugin.unload(), 0);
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
        book.stopWithUnload = call.unload;
        book.stopFrom = &plugin;
        ASSERT_EQ(plugin.ioctl(kDocument.data(), static_cast<uint32_t>(kDocument.size())), 0);
        plugin.startReading();
        EXPECT_TRUE(plugin.joinReader(std::chrono::seconds(10))) << "the loop ended";
        EXPECT_EQ(book.stopStatus.load(), call.status);
        EXPECT_EQ(plugin.readerStatus(), 0);
        EXPECT_EQ(plugin.unload(), 0) << "the host's own Unload frees the manager";
    }
}

TEST_F(ExportLifecycle, WriteWithoutAManagerAnswersMinusOne)
{
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.ready()) << plugin.error();
    const uint32_t ownIdentifier = 0x260000;
    EXPECT_EQ(plugin.write(kDocument.data(), static_cast<uint32_t>(kDocument.size()), ownIdentifier), -1)
        << "before Load";
    ASSERT_EQ(plugin.load(&lendingCallback), 0);
    EXPECT_EQ(plugin.write(kDocument.data(), static_cast<uint32_t>(kDocument.size()), ownIdentifier), 0);
    ASSERT_EQ(plugin.unload(), 0);
    EXPECT_EQ(plugin.write(kDocument.data(), static_cast<uint32_t>(kDocument.size()), ownIdentifier), -1)
        << "after Unload";
    EXPECT_EQ(book.releases.load(), 0u);
}

} // namespace
