// The loop against failures inside one piece of work: an allocation that
// fails while a document or a pass is handled drops that one, logged, with
// the host's buffer handed back, and the loop goes on and still stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <list>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include <tinyxml.h>

#include "core/PluginInstance.h"
#include "device/ipDevice.h"
#include "manager/Manager.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

// The kinds differ in what a handler can catch: the first two derive from std::exception and carry
// a text, while the last is a plain int that only a catch-all handler gets.
enum class Failure {
    OutOfMemory,
    Runtime,
    Unknown
};

[[noreturn]] void fail(Failure failure)
{
    switch (failure) {
    case Failure::OutOfMemory:
        throw std::bad_alloc();
    case Failure::Runtime:
        throw std::runtime_error("broken");
    case Failure::Unknown:
        throw 42;
    }
    // Reached only with a value outside the enum. A [[noreturn]] function must not return, so this
    // path throws too.
    throw 0;
}

// A device that fails where it is told to, a set number of times.
class FailingDevice : public ipDevice {
public:
    FailingDevice(Failure failure, int applyFailures, int tickFailures)
        : failure(failure), applyFailures(applyFailures), tickFailures(tickFailures)
    {
    }
    int collectFds(Readiness&) override { return -1; }
    bool processFds(const Readiness&) override { return false; }
    void tick(uint32_t, uint16_t) override
    {
        // Counted before the throw, so failed passes count as well.
        ++ticks;
        // The first test stops the countdown at zero; without it the counter would turn negative
        // and, being non-zero, keep failing. Starting from 3, ticks one to three throw and later
        // ones run normally.
        if (tickFailures > 0 && tickFailures--)
            fail(failure);
    }
    void describe(TiXmlElement*) override { }
    bool applyConfig(const TiXmlElement*, bool) override
    {
        ++applied;
        if (applyFailures > 0 && applyFailures--)
            fail(failure);
        return false;
    }
    void hostCommand(const TiXmlElement*) override { }
    void hostData(const void*, uint32_t, uint8_t) override { }
    void updateNtpServer() override { }

    Failure failure;
    int applyFailures;
    // Both tick counters are atomic because the loop runs on a reader thread while the test polls.
    // applied can be a plain int, since documents are handled on the test thread.
    std::atomic<int> tickFailures;
    std::atomic<int> ticks {0};
    int applied = 0;
};

const struct {
    const char* what;
    Failure failure;
    const char* logged;
} failures[] = {
    {"out of memory", Failure::OutOfMemory, "std::bad_alloc"},
    {"a standard exception", Failure::Runtime, "broken"},
    {"anything else thrown", Failure::Unknown, "unknown failure"},
};

class LoopSurvival : public ::testing::Test {
protected:
    // The instance is shared by the whole process, so a value changed through a document would
    // carry over into later tests.
    ~LoopSurvival() override { pluginInstance().secondsPerConnect = 300; }
    void post(ipManager& manager, const std::string& text)
    {
        // The message holds a bare pointer into the stored text. A std::list never moves its
        // elements when it grows, whereas a vector could move a short string and its characters
        // with it.
        texts.push_back(text);
        ASSERT_TRUE(manager.post(ConfigurationMessage,
                                 new HostMessage {texts.back().data(), static_cast<uint32_t>(texts.back().size()), 0}));
    }
    size_t logsContaining(const std::string& text, int level)
    {
        size_t n = 0;
        // Each line adds 0 or 1, and counts only if text and level are both in it. The quotes
        // around the level keep 75 from matching inside a longer number.
        for (const std::string& line : host.documents(TAV_RECORD_LOG_XML))
            n += line.find(text) != std::string::npos &&
                 line.find("level=\"" + std::to_string(level) + "\"") != std::string::npos;
        return n;
    }

    ScratchDirectory scratch;
    SteppedClock clock;
    StderrCapture quiet;
    HostCapture host;
    std::list<std::string> texts;
};

// 2490368 is the plug-in identifier 0x260000. The test puts its device in slot 0 and expects a
// document for number 1 to reach it.
const std::string kDeviceOne = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\"/></Devices></Ostrel>";

TEST_F(LoopSurvival, AFailureWhileADocumentIsAppliedDropsItWithItsBufferAndTheNextApplies)
{
    for (const auto& entry : failures) {
        SCOPED_TRACE(entry.what);
        // The capture is shared by all table entries, while the counts below are meant for one.
        host.clear();
        ipManager manager;
        auto* device = new FailingDevice(entry.failure, 1, 0);
        // The slot now owns the device. The raw pointer stays usable for as long as the manager
        // keeps the device, and the manager lives to the end of this round.
        manager.devices[0].reset(device);
        post(manager, kDeviceOne);
        post(manager, kDeviceOne);
        // One call handles both queued documents: the first throws inside applyConfig, the second
        // uses up no failure and goes through.
        manager.processMessages();
        EXPECT_EQ(device->applied, 2) << "the second document was handled too";
        EXPECT_EQ(host.ofKind(TAV_RECORD_BUFFER_RELEASE).size(), 2u) << "each buffer handed back once";
        EXPECT_EQ(logsContaining(std::string("host document dropped: ") + entry.logged, 75), 1u);
    }
}

TEST_F(LoopSurvival, AFailureInALoopPassIsLoggedTheLoopGoesOnAndCloseStillReturns)
{
    for (const auto& entry : failures) {
        SCOPED_TRACE(entry.what);
        host.clear();
        ipManager manager;
        auto* device = new FailingDevice(entry.failure, 0, 3);
        manager.devices[0].reset(device);
        std::atomic<bool> ran {false};
        // runLoop does not return until it is told to stop, so it needs a thread of its own.
        std::thread reader([&] { ran = manager.runLoop(); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Ten ticks mean three failed passes and at least seven good ones after them. The deadline
        // keeps a loop that died from hanging the test.
        while (device->ticks < 10 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(device->ticks.load(), 10) << "passes go on after the failures";
        manager.requestStop();
        // The join comes before the checks, so ran, running and the log are read only after the
        // loop's thread has finished with them.
        reader.join();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(manager.running);
        // Each of the three failing passes is logged on its own, not just the first.
        EXPECT_EQ(logsContaining(std::string("loop pass dropped: ") + entry.logged, 75), 3u);
    }
}

} // namespace
