// A recorder calling the shipping library from many threads at once while
// Read runs: Open, Write and IOCTL from several threads, then Close and
// Unload from others while the posters go on. Nothing of the loop's state is
// touched from a host thread: Open answers -1, every callback comes from the
// loop's thread one at a time, and in the ThreadSanitizer tree any race
// fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "reliability/PluginLibrary.h"
#include "support/TavcamProcess.h"
#include "support/TestEnvironment.h"

namespace {

// Streams four simulated cameras through the loaded plug-in and notes which threads its callback
// runs on, and how many at once, while six host threads call in. The callback is a plain function,
// so it reaches the running test's book through a global pointer that the fixture sets and clears.
// The test waits for streaming, lets the hosts loose, closes, waits for the reader, unloads, and
// only afterwards stops the hosts and reads the book. The counters are atomic; the set of thread
// ids is guarded by the lock.
struct Callbacks {
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<int> inside {0};
    std::atomic<int> mostAtOnce {0};
    std::atomic<size_t> frames {0};
    std::atomic<size_t> releases {0};
};
Callbacks* callbacks = nullptr;

int countingCallback(const TavEventRecord* record, TavEventResult* result)
{
    // Answered before the book is looked up, so a callback with no fixture alive still gets its
    // result.
    if (result)
        result->error = 0;
    Callbacks* book = callbacks;
    if (!book || !record)
        return 0;
    // Counts this call too: a second callback entering before the first has left gets 2.
    const int now = ++book->inside;
    int most = book->mostAtOnce.load();
    // A failed exchange reloads most, so the loop ends once this value is stored or another thread
    // has stored one at least as high.
    while (now > most && !book->mostAtOnce.compare_exchange_weak(most, now)) { }
    {
        std::lock_guard<std::mutex> guard(book->lock);
        book->threads.insert(std::this_thread::get_id());
    }
    if (record->kind == TAV_RECORD_VIDEO_FRAME)
        ++book->frames;
    else if (record->kind == TAV_RECORD_BUFFER_RELEASE)
        ++book->releases;
    --book->inside;
    return 0;
}

std::string cameraDocument(int number, int port, int brightness)
{
    return "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"" + std::to_string(number) +
           "\" Enabled=\"1\" ipAddress=\"127.0.0.1\" Port=\"" + std::to_string(port) +
           "\"><Video Inputs=\"1\"><Input Number=\"0\" Brightness=\"" + std::to_string(brightness) +
           "\"/></Video><Codec><Encoder Number=\"0\"><Channel Number=\"0\" Framerate=\"10\"/></Encoder></Codec>"
           "</Device></Devices></Ostrel>";
}

std::string ptzDocument(int number, int opcode)
{
    return "<Ostrel><PTZ ID=\"2490368\"><Devices ID=\"2490368\"><Device Number=\"" + std::to_string(number) +
           "\"><Video><Input Number=\"0\" Opcode=\"" + std::to_string(opcode) +
           "\" Parm=\"10\"/></Video></Device></Devices></PTZ></Ostrel>";
}

class HostThreads : public ::testing::Test {
protected:
    // The book is already constructed when this body runs, and the destructor's body clears the
    // pointer before the book is destroyed.
    HostThreads() { callbacks = &book; }
    ~HostThreads() override { callbacks = nullptr; }

    ScratchDirectory scratch;
    StderrCapture quiet;
    Callbacks book;
};

TEST_F(HostThreads, OpenWriteIoctlCloseAndUnloadFromManyThreadsTouchNothingOfARunningLoop)
{
    constexpr int kCameras = 4;
    TavcamProcess tavcam({"--cameras", std::to_string(kCameras), "--fps", "10", "--picture", "160x120"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.ready()) << plugin.error();
    ASSERT_EQ(plugin.load(&countingCallback), 0);
    ASSERT_EQ(plugin.open(), 0);

    // The documents stay the host's until Unload: posters use them over and over.
    std::vector<std::string> documents;
    for (int n = 1; n <= kCameras; ++n) {
        // Brightness 40, 50 and 60 give three documents, and the two PTZ ones make five for each
        // camera.
        for (int brightness = 40; brightness <= 60; brightness += 10)
            documents.push_back(cameraDocument(n, tavcam.port(n), brightness));
        documents.push_back(ptzDocument(n, 34));
        documents.push_back(ptzDocument(n, 32));
    }
    // Configures each camera with its first document: camera 3's is at index (3 - 1) * 5 = 10. The
    // 5 must follow the number of documents built above.
    for (int n = 1; n <= kCameras; ++n)
        ASSERT_EQ(plugin.ioctl(documents[(n - 1) * 5].data(), static_cast<uint32_t>(documents[(n - 1) * 5].size())), 0);
    plugin.startReading();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (book.frames < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(book.frames.load(), 20u) << "the cameras stream";
    {
        std::lock_guard<std::mutex> guard(book.lock);
        // Only callbacks from here on count, since the id of a finished thread may be given to a
        // new one.
        book.threads.clear();
    }

    std::atomic<bool> stopPosting {false};
    std::atomic<size_t> opened {0}, openRefused {0}, posted {0};
    // While these threads are joinable only EXPECT may be used: a failing ASSERT would return, and
    // destroying a joinable std::thread ends the process.
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it; each poster starts at another
        // document and then cycles through all twenty.
        hosts.emplace_back([&, t] {
            for (size_t i = t; !stopPosting; ++i) {
                const std::string& document = documents[i % documents.size()];
                const bool command = document.find("<PTZ") != std::string::npos;
                const int32_t status = command
                                           ? plugin.write(document.data(), static_cast<uint32_t>(document.size()), 0)
                                           : plugin.ioctl(document.data(), static_cast<uint32_t>(document.size()));
                if (status == 0)
                    ++posted;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        hosts.emplace_back([&] {
            while (!stopPosting) {
                (plugin.open() == 0 ? opened : openRefused)++;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Starts at 1 so that only a real answer of 0 can pass the checks.
    std::atomic<int32_t> closeStatus {1}, unloadStatus {1};
    std::thread closer([&] { closeStatus = plugin.close(); });
    closer.join();
    EXPECT_EQ(closeStatus.load(), 0);
    EXPECT_TRUE(plugin.joinReader(std::chrono::seconds(30))) << "Read returned after Close";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread unloader([&] { unloadStatus = plugin.unload(); });
    unloader.join();
    // The posters and openers keep calling for a while after Unload has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stopPosting = true;
    std::set<std::thread::id> posters;
    // Taken before the joins, because a joined thread no longer has its id. The first four hosts
    // are the posters.
    for (int t = 0; t < 4; ++t)
        posters.insert(hosts[t].get_id());
    for (auto& host : hosts)
        host.join();

    EXPECT_EQ(unloadStatus.load(), 0);
    EXPECT_GT(posted.load(), 100u);
    EXPECT_GT(openRefused.load(), 100u) << "Open answered -1 while Read ran";
    // Exactly 1 also proves that the callback ran at all.
    EXPECT_EQ(book.mostAtOnce.load(), 1) << "callbacks one at a time";
    std::lock_guard<std::mutex> guard(book.lock);
    // The loop's thread, and Open's or Unload's once Read had returned;
    // never a poster's.
    for (const std::thread::id& poster : posters)
        EXPECT_EQ(book.threads.count(poster), 0u) << "a callback from a posting thread";
}

} // namespace
