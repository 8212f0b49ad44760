// The host's side under load, through the shipping plug-in loaded with
// dlopen as a recorder loads it: many threads posting at once far past the
// queue's bound, Close and Unload in the middle of heavy streaming, and the
// plug-in loaded, opened, closed and unloaded over and over.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "reliability/FrameLedger.h"
#include "reliability/HostRecorder.h"
#include "reliability/PluginLibrary.h"
#include "support/TavcamProcess.h"
#include "support/TestEnvironment.h"

namespace {

constexpr int kWaitMs = 30000;
// 2490368 in decimal, the Devices ID written in the documents below. A device's number goes in
// bits 8 to 15, so device 1 is 0x260100.
constexpr uint32_t kPluginId = 0x260000;
constexpr size_t kQueueLimit = 5000;
// Close waits for the loop to finish its pass; a pass waits at most a second.
constexpr auto kCloseLimit = std::chrono::seconds(3);

// The number given here comes back as the device byte of each frame's source, which is how
// frameCount(n) and framesOf(n) tell the cameras apart.
std::string cameraElement(int number, int port, int fps)
{
    return "<Device Number=\"" + std::to_string(number) + "\" Enabled=\"1\" ipAddress=\"127.0.0.1\" Port=\"" +
           std::to_string(port) +
           "\" username=\"root\" password=\"pw\"><Video Inputs=\"1\"/><Codec><Encoder Number=\"0\">"
           "<Channel Number=\"0\" Framerate=\"" +
           std::to_string(fps) + "\"/></Encoder></Codec></Device>";
}

std::string devicesDocument(const std::string& devices)
{
    return "<Ostrel Delta=\"1\"><Devices ID=\"2490368\">" + devices + "</Devices></Ostrel>";
}

// Counts the entries of /proc/self/fd without "." and "..". The descriptor that opendir itself
// holds is among them on every call, so results can be compared with each other although each is
// one too high. Returns 0 when the directory cannot be opened.
size_t openDescriptors()
{
    size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ++n;
        ::closedir(dir);
    }
    return n;
}

// The second field of statm is the resident set in pages: 2,000 pages of 4,096 bytes give
// 8,192,000. Returns 0 when the file cannot be opened or parsed.
size_t residentBytes()
{
    unsigned long size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu %lu", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine, so resident memory says
// nothing about leaks there; LeakSanitizer checks them at exit instead.
constexpr bool kResidentMemoryMeaningful = false;
#else
constexpr bool kResidentMemoryMeaningful = true;
#endif

// A host buffer lent to the plug-in until it comes back in a release.
struct LentBuffer {
    // The plug-in gets a pointer to these bytes and the book uses their address as its key, so the
    // string must not change once it has been added.
    std::string text;
    uint32_t destination = 0; // Write; IOCTL when ioctl is set
    bool ioctl = false;
    // 1 from just before the call to the plug-in until a release or a refusal sets it back to 0.
    std::atomic<int> lent {0};
};

// Every buffer the posters may lend, looked up by address when it comes
// back. Filled before the posters start and not changed after, so that the
// loop's thread may read it while they run.
class LendingBook {
public:
    // The text is moved to its final place before its address is taken, because a short string
    // keeps its characters inside the object and data() would change with a later move. Growth of
    // the vector moves only the pointers, so the returned reference and the key stay valid.
    LentBuffer& add(std::string text, bool ioctl, uint32_t destination)
    {
        buffers.push_back(std::make_unique<LentBuffer>());
        LentBuffer& b = *buffers.back();
        b.text = std::move(text);
        b.ioctl = ioctl;
        b.destination = destination;
        byAddress[b.text.data()] = &b;
        return b;
    }
    void returned(const void* data)
    {
        auto found = byAddress.find(data);
        if (found == byAddress.end()) {
            ++unknown;
            return;
        }
        // exchange reads the old state and clears it in one step, so of two releases for one loan
        // only the first is counted; the second raises twice and leaves inFlight alone.
        if (found->second->lent.exchange(0) != 1) {
            ++twice;
            return;
        }
        ++releases;
        // Another thread may lend the buffer again between the exchange and this line, so inFlight
        // can count it twice for a moment. The upper limit in the first test has room for that.
        --inFlight;
    }
    // Marks a buffer lent; false when it has not come back yet.
    bool lend(LentBuffer& b)
    {
        // The mark must be set before the plug-in is called, since the loop's thread may hand the
        // buffer back before the call returns.
        int expected = 0;
        if (!b.lent.compare_exchange_strong(expected, 1))
            return false;
        size_t now = ++inFlight;
        size_t seen = maxInFlight.load();
        // Raises the maximum without overwriting a larger one from another thread: a failed
        // exchange reloads seen, and the loop ends as soon as seen is at least now.
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) { }
        return true;
    }
    // For a post that the plug-in refused. No release is expected for it, so the loan is undone
    // here and releases stays as it is.
    void takeBack(LentBuffer& b)
    {
        b.lent = 0;
        --inFlight;
    }

    std::atomic<size_t> releases {0}, twice {0}, unknown {0}, inFlight {0}, maxInFlight {0};

private:
    std::vector<std::unique_ptr<LentBuffer>> buffers;
    std::unordered_map<const void*, LentBuffer*> byAddress;
};

// The recorder is a member of the fixture while each test's plug-in is a local of the test body,
// so the plug-in is destroyed before the recorder its callback writes to.
class HostUnderLoad : public ::testing::Test {
protected:
    // Loads and opens the plug-in, configures cameras 1 to count of tavcam at
    // 30 fps, starts Read and waits until each camera has brought 15 frames.
    bool streamEveryCamera(PluginLibrary& plugin, const TavcamProcess& tavcam, int count)
    {
        std::string devices;
        for (int n = 1; n <= count; ++n)
            devices += cameraElement(n, tavcam.port(n), 30);
        const std::string configuration = devicesDocument(devices);
        // The order is load, open, configure. The first call that does not return 0 ends the
        // function before Read is started.
        if (plugin.load(&HostRecorder::callback) != 0 || plugin.open() != 0 ||
            plugin.ioctl(configuration.data(), static_cast<uint32_t>(configuration.size())) != 0)
            return false;
        plugin.startReading();
        return host.waitFor(
            [&] {
                for (int n = 1; n <= count; ++n)
                    if (host.frameCount(n) < 15)
                        return false;
                return true;
            },
            kWaitMs);
    }

    ScratchDirectory scratch;
    StderrCapture quiet; // the plug-in's log lines, thousands of them
    HostRecorder host;
};

// Threads 0 to 3 post with write and threads 4 to 7 with ioctl, each from its own 2,048 buffers.
// That makes 16,384, enough to fill a queue of 5,000 while others are still on their way back.
// Each post is entered in the book first, and the book is settled against the releases once the
// plug-in is unloaded.
TEST_F(HostUnderLoad, EightThreadsPostFarPastTheQueueBoundAndEveryBufferComesBackOnce)
{
    constexpr int kThreads = 8;
    constexpr size_t kBuffersPerThread = 2048;
    constexpr auto kPosting = std::chrono::seconds(3);

    TavcamProcess tavcam({"--fps", "30", "--picture", "160x120", "--log-parts"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.ready()) << plugin.error();

    LendingBook book;
    // Set before the plug-in is loaded, because callback reads this hook without a lock.
    host.onRelease = [&](const void* data) { book.returned(data); };
    LentBuffer& configuration = book.add(devicesDocument(cameraElement(1, tavcam.port(1), 30)), true, 0);

    // What the host sends while it streams: recording marks and raw data for
    // the device, commands for a device that does not exist, settings that
    // change nothing.
    std::vector<std::vector<LentBuffer*>> mine(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        for (size_t i = 0; i < kBuffersPerThread; ++i) {
            LentBuffer* b = nullptr;
            if (t < kThreads / 2) {
                switch (i % 3) {
                case 0:
                    b = &book.add("<Ostrel><Devices ID=\"2490368\"><Device Number=\"1\"><Video><Input Number=\"0\" "
                                  "Context=\"1\" Time=\"1700000000\" Milliseconds=\"0\" Action=\"" +
                                      std::to_string(t) + "\" Record=\"" + std::to_string(i % 2) +
                                      "\"/></Video></Device></Devices></Ostrel>",
                                  false, 0);
                    break;
                case 1:
                    // The shift binds tighter than the or, so the destination is 0x260100: device
                    // 1 of this plug-in.
                    b = &book.add("raw bytes for the device " + std::to_string(i), false, kPluginId | 1 << 8);
                    break;
                default:
                    b = &book.add("<Ostrel><Devices ID=\"2490368\"><Device Number=\"9\"><Video><Input Number=\"0\" "
                                  "Opcode=\"33\" Parm=\"5\"/></Video></Device></Devices></Ostrel>",
                                  false, 0);
                    break;
                }
            } else {
                b = i % 2 ? &book.add("<Ostrel Delta=\"0\"><Servers><Server><Globals SecondsPerConnect=\"300\"/>"
                                      "</Server></Servers></Ostrel>",
                                      true, 0)
                          : &book.add("<Ostrel Delta=\"1\"><Devices ID=\"2490368\"/></Ostrel>", true, 0);
            }
            mine[t].push_back(b);
        }
    }
    // Calls the plug-in must refuse or ignore, with a buffer it must never
    // hand back.
    const std::string notLent = "<Ostrel/>";

    ASSERT_EQ(plugin.load(&HostRecorder::callback), 0);
    ASSERT_EQ(plugin.open(), 0);
    ASSERT_TRUE(book.lend(configuration));
    ASSERT_EQ(plugin.ioctl(configuration.text.data(), static_cast<uint32_t>(configuration.text.size())), 0);
    plugin.startReading();
    ASSERT_TRUE(host.waitFor([&] { return host.frameCount(1) >= 10; }, kWaitMs));

    // Starts at 1 for the configuration, which was lent through the book and comes back like the
    // posters' buffers.
    std::atomic<size_t> posted {1}, refused {0}, misanswered {0};
    const size_t framesBefore = host.frameCount(1);
    auto deadline = std::chrono::steady_clock::now() + kPosting;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (size_t i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
                // One turn in 64 makes a call that must not take the buffer. Odd threads use ioctl
                // with 1 as its third argument and expect -1; even threads write to the plug-in's
                // id without a device and expect 0 with accepted untouched, which the preset
                // kUnsetWord makes visible. The buffer is not in the book, so a release of it
                // would count as unknown.
                if (i % 64 == 63) {
                    uint32_t accepted = PluginLibrary::kUnsetWord;
                    int32_t status = t % 2 ? plugin.ioctl(notLent.data(), static_cast<uint32_t>(notLent.size()), 1)
                                           : plugin.write(notLent.data(), static_cast<uint32_t>(notLent.size()),
                                                          kPluginId, &accepted);
                    bool expected = t % 2 ? status == -1 : status == 0 && accepted == PluginLibrary::kUnsetWord;
                    if (!expected)
                        ++misanswered;
                    continue;
                }
                // Only thread t uses mine[t], so posters never compete for a buffer; the only
                // other party is the loop's thread giving it back.
                LentBuffer& b = *mine[t][i % mine[t].size()];
                if (!book.lend(b)) {
                    std::this_thread::yield(); // still with the plug-in
                    continue;
                }
                uint32_t accepted = 0;
                uint32_t length = static_cast<uint32_t>(b.text.size());
                int32_t status = b.ioctl ? plugin.ioctl(b.text.data(), length, 2, &accepted)
                                         : plugin.write(b.text.data(), length, b.destination, &accepted);
                if (status != 0 || accepted != 1) {
                    book.takeBack(b);
                    ++refused;
                } else {
                    ++posted;
                }
            }
        });
    }
    for (std::thread& p : posters)
        p.join();
    // Taken before the wait below, so that frames arriving while the queue drains are not counted
    // as frames during posting.
    const size_t framesWhilePosting = host.frameCount(1) - framesBefore;

    // The posters have been joined, so posted no longer changes. Waiting here, before Close, means
    // the buffers must come back from the running loop and not as a result of closing.
    EXPECT_TRUE(host.waitFor([&] { return book.releases.load() >= posted.load(); }, kWaitMs))
        << book.releases << " of " << posted << " buffers came back";
    auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin.close(), 0);
    EXPECT_TRUE(plugin.joinReader(kCloseLimit)) << "Read did not return after Close";
    // Covers Close and the return of Read together, so both must fit in the one limit even though
    // joinReader is given all of it by itself.
    auto closed = std::chrono::steady_clock::now() - closing;
    EXPECT_LT(closed, kCloseLimit);
    RecordProperty("closeMilliseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(closed).count()));
    EXPECT_EQ(plugin.unload(), 0);

    // The wait above stops at "at least"; this asks for the exact number once the plug-in is
    // unloaded.
    EXPECT_EQ(book.releases.load(), posted.load());
    EXPECT_EQ(book.twice.load(), 0u) << "a buffer came back twice";
    EXPECT_EQ(book.unknown.load(), 0u) << "a buffer that was never queued came back";
    EXPECT_EQ(refused.load(), 0u);
    EXPECT_EQ(misanswered.load(), 0u);
    // The posters outran the loop: the queue filled to its bound, which held.
    EXPECT_GT(posted.load(), 4 * kQueueLimit);
    EXPECT_GE(book.maxInFlight.load(), kQueueLimit);
    // At most 5,009: a full queue, one buffer for each of the 8 posters that is marked lent but
    // not yet queued, and one that the loop has taken off the queue and not yet settled in the
    // book.
    EXPECT_LE(book.maxInFlight.load(), kQueueLimit + kThreads + 1);
    // And the loop kept streaming all the while.
    EXPECT_GT(framesWhilePosting, 0u);
    RecordProperty("posted", static_cast<int>(posted.load()));
    RecordProperty("maxInFlight", static_cast<int>(book.maxInFlight.load()));
    RecordProperty("framesWhilePosting", static_cast<int>(framesWhilePosting));

    ASSERT_TRUE(tavcam.stop());
    LedgerResult ledger = checkLedger(tavcam, 1, host.framesOf(1));
    EXPECT_TRUE(ledger.clean()) << ledger.describe();
}

TEST_F(HostUnderLoad, CloseAndUnloadInHeavyStreamingReturnPromptlyAndLeaveNothingOpen)
{
    constexpr int kCameras = 16;
    TavcamProcess tavcam({"--cameras", std::to_string(kCameras), "--bench", "vga", "--log-parts"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.ready()) << plugin.error();
    // Counted with the simulator running and the library object built, so that whatever these hold
    // open is in both counts and cannot show up as a difference.
    const size_t descriptorsBefore = openDescriptors();

    ASSERT_TRUE(streamEveryCamera(plugin, tavcam, kCameras));

    auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin.close(), 0);
    EXPECT_TRUE(plugin.joinReader(kCloseLimit)) << "Read did not return after Close";
    auto closed = std::chrono::steady_clock::now() - closing;
    EXPECT_LT(closed, kCloseLimit);
    RecordProperty("closeMilliseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(closed).count()));
    // Read after the reader has been joined, so callbacks made during Close are allowed and any
    // that come with Unload are not.
    const size_t callbacksAtClose = host.callbackCount();
    EXPECT_EQ(plugin.unload(), 0);
    EXPECT_EQ(host.callbackCount(), callbacksAtClose) << "nothing reaches the host after Close";
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "every socket and file closed";

    ASSERT_TRUE(tavcam.stop());
    size_t delivered = 0;
    for (int n = 1; n <= kCameras; ++n) {
        LedgerResult ledger = checkLedger(tavcam, n, host.framesOf(n));
        EXPECT_TRUE(ledger.clean()) << "camera " << n << ": " << ledger.describe();
        delivered += ledger.delivered;
    }
    RecordProperty("framesDelivered", static_cast<int>(delivered));
}

// Descriptors a host holds before it loads the plug-in, above the 1,024 an
// fd_set can name: every socket of the plug-in lands above them.
class HeldDescriptors {
public:
    // For 1,100 descriptors the soft limit must be at least 1,356, the 256 being spare for
    // everything else the process opens. On an early return held stays false and the destructor
    // still undoes whatever was done.
    explicit HeldDescriptors(int count)
    {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return;
        saved = limit;
        const rlim_t wanted = static_cast<rlim_t>(count) + 256;
        if (limit.rlim_cur < wanted) {
            // A soft limit cannot go above the hard one, so there is no point in trying.
            if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
                return;
            limit.rlim_cur = wanted;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return;
            changed = true;
        }
        for (int i = 0; i < count; ++i) {
            // open returns the lowest free number, so 1,100 calls fill every gap below 1,024 and
            // later sockets must land above it. O_CLOEXEC keeps the descriptors out of any program
            // started meanwhile.
            int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            fds.push_back(fd);
        }
        held = true;
    }
    ~HeldDescriptors()
    {
        for (int fd : fds)
            ::close(fd);
        // Restored only if it was raised; otherwise the limit is unchanged, and saved may never
        // have been filled in.
        if (changed)
            ::setrlimit(RLIMIT_NOFILE, &saved);
    }
    bool held = false;

private:
    std::vector<int> fds;
    struct rlimit saved;
    bool changed = false;
};

TEST_F(HostUnderLoad, InAHostHoldingMoreThan1024DescriptorsEveryCameraStreams)
{
    constexpr int kCameras = 4;
    TavcamProcess tavcam({"--cameras", std::to_string(kCameras), "--fps", "30", "--picture", "160x120", "--log-parts"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    // Declared before the plug-in and so destroyed after it: the low numbers stay taken for as
    // long as the plug-in exists.
    HeldDescriptors descriptors(1100);
    if (!descriptors.held)
        GTEST_SKIP() << "cannot hold 1,100 descriptors here";
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.ready()) << plugin.error();

    // An EXPECT and not an ASSERT, so that after a timeout the plug-in is still closed and
    // unloaded in order.
    EXPECT_TRUE(streamEveryCamera(plugin, tavcam, kCameras));
    EXPECT_EQ(plugin.close(), 0);
    EXPECT_TRUE(plugin.joinReader(kCloseLimit));
    EXPECT_EQ(plugin.unload(), 0);

    ASSERT_TRUE(tavcam.stop());
    for (int n = 1; n <= kCameras; ++n) {
        EXPECT_GE(host.frameCount(n), 15u) << "camera " << n;
        LedgerResult ledger = checkLedger(tavcam, n, host.framesOf(n));
        EXPECT_TRUE(ledger.clean()) << "camera " << n << ": " << ledger.describe();
    }
}

TEST_F(HostUnderLoad, AHundredLoadOpenCloseUnloadCyclesGrowNeitherMemoryNorDescriptors)
{
    constexpr int kCycles = 100;
    constexpr int kWarmUp = 10;
    // Allocator caches and the like move resident memory a little; a leak
    // of the smallest thing a cycle builds (a stream's 1 MiB buffer, a
    // device) over 90 cycles is far above this.
    constexpr size_t kToleranceBytes = 4u << 20;

    TavcamProcess tavcam({"--cameras", "2", "--fps", "30", "--picture", "160x120"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.ready()) << plugin.error();
    const std::string configuration = devicesDocument(cameraElement(1, tavcam.port(1), 30) +
                                                      cameraElement(2, tavcam.port(2), 30));

    size_t descriptorsAfterFirst = 0, residentAfterWarmUp = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        // One recorder serves all the cycles and its counts keep growing, so each cycle must bring
        // at least one frame per camera beyond the numbers found at its start.
        const size_t frames1 = host.frameCount(1), frames2 = host.frameCount(2);
        ASSERT_EQ(plugin.load(&HostRecorder::callback), 0) << "cycle " << cycle;
        // From the second cycle on, the devices come back from tavpi.xml.
        ASSERT_EQ(plugin.open(), 0) << "cycle " << cycle;
        if (cycle == 1) {
            ASSERT_EQ(plugin.ioctl(configuration.data(), static_cast<uint32_t>(configuration.size())), 0);
        }
        plugin.startReading();
        ASSERT_TRUE(host.waitFor([&] { return host.frameCount(1) > frames1 && host.frameCount(2) > frames2; }, kWaitMs))
            << "cycle " << cycle << ": no frames";
        ASSERT_EQ(plugin.close(), 0);
        ASSERT_TRUE(plugin.joinReader(kCloseLimit)) << "cycle " << cycle;
        ASSERT_EQ(plugin.unload(), 0);

        if (cycle == 1) {
            // The baseline is taken after a whole cycle, so anything opened once and kept for the
            // life of the process is not taken for a leak. Every later cycle must match it
            // exactly.
            descriptorsAfterFirst = openDescriptors();
        } else {
            ASSERT_EQ(openDescriptors(), descriptorsAfterFirst) << "descriptors grew in cycle " << cycle;
        }
        // Memory is compared from cycle 10 to cycle 100. A leak of 1 MiB a cycle would add 90 MiB
        // against the 4 MiB allowed; the least steady leak that shows is about 46 KiB a cycle.
        if (cycle == kWarmUp)
            residentAfterWarmUp = residentBytes();
    }
    const size_t residentAtEnd = residentBytes();
    // Signed arithmetic, because resident memory may also shrink. The figure is recorded even in
    // builds where it is not judged.
    RecordProperty(
        "residentGrowthKiB",
        static_cast<int>((static_cast<long long>(residentAtEnd) - static_cast<long long>(residentAfterWarmUp)) / 1024));
    if (kResidentMemoryMeaningful) {
        EXPECT_LE(residentAtEnd, residentAfterWarmUp + kToleranceBytes)
            << "resident memory grew from " << residentAfterWarmUp << " to " << residentAtEnd << " bytes";
    }
}

TEST_F(HostUnderLoad, DocumentsTooDeepOrTooLargeAreRefusedAndTheLoopGoesOn)
{
    // TinyXML parses recursively: a deep document would overflow the stack
    // of the host's Read thread; a huge one would take gigabytes as a tree.
    std::string deep;
    // 100,000 opening tags of 8 bytes, none of them closed: only 800,000 bytes, so this document
    // tests depth and the next one size.
    for (int i = 0; i < 100000; ++i)
        deep += "<Ostrel>";
    std::string flat = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\">";
    flat.reserve(50u << 20);
    while (flat.size() < (50u << 20))
        flat += "<Device Number=\"7\" ipAddress=\"127.0.0.1\"/>";
    flat += "</Devices></Ostrel>";
    const std::string good =
        "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"3\" Enabled=\"0\" ipAddress=\"127.0.0.1\"/>"
        "</Devices></Ostrel>";

    // Declared after the documents and so destroyed before them, which keeps the lent bytes alive
    // for as long as the plug-in can read them.
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.ready()) << plugin.error();
    ASSERT_EQ(plugin.load(&HostRecorder::callback), 0);
    ASSERT_EQ(plugin.open(), 0);
    plugin.startReading();
    const struct {
        const std::string* text;
        bool ioctl;
    } documents[] = {{&deep, true}, {&deep, false}, {&flat, true}, {&flat, false}, {&good, true}};
    for (const auto& d : documents) {
        uint32_t length = static_cast<uint32_t>(d.text->size());
        // Every call must return 0, for the bad documents too: the refusal shows in the reports
        // and not in this status.
        EXPECT_EQ(d.ioctl ? plugin.ioctl(d.text->data(), length) : plugin.write(d.text->data(), length, 0), 0);
    }
    // Looks only at the newest configuration report, and is false while there is none.
    auto reportNames = [&](const char* device) {
        auto reports = host.documents(TAV_RECORD_CONFIG_XML);
        return !reports.empty() && reports.back().find(device) != std::string::npos;
    };
    EXPECT_TRUE(host.waitFor([&] { return reportNames("Number=\"3\""); }, kWaitMs))
        << "the document after them applies";
    // Means something only after the wait above: by then a report made after the large documents
    // has arrived, and device 7 from them must not be in it.
    EXPECT_FALSE(reportNames("Number=\"7\""));
    EXPECT_EQ(plugin.close(), 0);
    EXPECT_TRUE(plugin.joinReader(kCloseLimit));
    EXPECT_EQ(plugin.unload(), 0);
    // Five releases for five posts: a refused document must be handed back just like one that was
    // applied.
    EXPECT_EQ(host.releaseCount(), std::size(documents));
}

} // namespace
