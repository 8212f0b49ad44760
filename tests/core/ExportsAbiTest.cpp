// The plug-in as a recorder sees it: loaded with dlopen, driven through its
// eight exports with the host's records.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/HostRecords.h"
#include "support/TestEnvironment.h"

namespace {

// One record as the callback saw it. The data pointer is kept only to compare addresses, because
// the memory behind it need not outlive the call; the bytes a test wants to read are copied into
// payload.
struct Seen {
    uint32_t kind;
    const void* data;
    std::string payload;
};

// The callback takes no context argument that leads back to the test, so records collect in
// globals. The lock is needed because Read runs on its own thread and can deliver records while
// the test thread polls.
std::mutex seenLock;
std::vector<Seen> seen;

extern "C" int recordingCallback(const TavEventRecord* record, TavEventResult*)
{
    std::lock_guard<std::mutex> guard(seenLock);
    Seen s {record->kind, record->data, std::string()};
    // A release names a buffer by its address, and that address is all the tests compare, so its
    // payload stays empty. Other records are copied by length, without relying on a terminator.
    if (record->kind != TAV_RECORD_BUFFER_RELEASE && record->data)
        s.payload.assign(static_cast<const char*>(record->data), record->length);
    seen.push_back(s);
    return 0;
}

// Hands back a copy in order of arrival, so a test can index and walk it without holding the lock
// while more records come in.
std::vector<Seen> seenOfKind(uint32_t kind)
{
    std::lock_guard<std::mutex> guard(seenLock);
    std::vector<Seen> out;
    for (const auto& s : seen)
        if (s.kind == kind)
            out.push_back(s);
    return out;
}

// Host records are larger than what the plug-in touches; the rest is filled
// with a pattern that must survive.
constexpr uint8_t kPattern = 0xA5;

// Memory for one request or result, with the record laid over its start by as<T>(). Because all
// 128 bytes are filled first, a 32-bit field that the plug-in never writes reads back as
// 0xA5A5A5A5, which the tests use to tell "not set" from zero.
struct HostBlock {
    uint8_t bytes[128];
    HostBlock() { std::memset(bytes, kPattern, sizeof bytes); }
    template <typename T> T* as() { return reinterpret_cast<T*>(bytes); }
    // A length of 0 means "to the end of the block", not an empty range. So (0, 8) checks bytes 0
    // to 7, and (12) checks bytes 12 to 127. Offset plus length must stay within the 128 bytes.
    bool untouchedFrom(size_t offset, size_t length = 0) const
    {
        size_t end = length ? offset + length : sizeof bytes;
        for (size_t i = offset; i < end; ++i)
            if (bytes[i] != kPattern)
                return false;
        return true;
    }
};

class Exports : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            // The records are global and outlive the fixture, so those of an earlier test would
            // otherwise be counted in this one.
            std::lock_guard<std::mutex> guard(seenLock);
            seen.clear();
        }
        // RTLD_NOW binds every undefined symbol here, so a missing one fails the load instead of a
        // later call. RTLD_LOCAL keeps the library's symbols from resolving references in
        // libraries loaded afterwards.
        handle = ::dlopen(TAV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        for (auto& e : table())
            *e.slot = reinterpret_cast<TavExportFunction>(::dlsym(handle, e.name));
    }
    void TearDown() override
    {
        HostBlock result;
        // GoogleTest calls TearDown even after an ASSERT in SetUp has failed, hence the null
        // checks. Unload has to come before dlclose, which may unmap its code. Its status is
        // ignored, since a test may have unloaded already or never loaded.
        if (unload)
            unload(nullptr, result.bytes);
        if (handle)
            ::dlclose(handle);
    }

    // Sets nothing but the callback; the other request bytes keep the pattern. A test that needs
    // more than the status calls load_ directly.
    int32_t load()
    {
        HostBlock request, result;
        request.as<TavLoadRequest>()->callback = recordingCallback;
        load_(request.bytes, result.bytes);
        return result.as<TavLoadResult>()->status;
    }
    // The result records keep their status at different offsets, so the caller passes the offset
    // and the value is copied out without naming the record type.
    int32_t callStatus(TavExportFunction f, size_t statusOffset, void* request = nullptr)
    {
        HostBlock result;
        f(request, result.bytes);
        int32_t status;
        std::memcpy(&status, result.bytes + statusOffset, sizeof status);
        return status;
    }
    struct WriteOutcome {
        int32_t status;
        uint32_t accepted;
    };
    // The request carries the address of the caller's text, not a copy. A queued document is
    // handed back later by that same address, so the string must stay alive and unchanged until
    // its release record has arrived.
    WriteOutcome writeDocument(const std::string& text, uint32_t destination, uint8_t flag = 0)
    {
        HostBlock request, result;
        TavWriteRequest* r = request.as<TavWriteRequest>();
        r->flag = flag;
        r->length = static_cast<uint32_t>(text.size());
        // An empty text goes out as a null pointer with length 0.
        r->data = text.empty() ? nullptr : text.data();
        r->destination = destination;
        write(request.bytes, result.bytes);
        return {result.as<TavWriteResult>()->status, result.as<TavWriteResult>()->accepted};
    }
    // Keeps two kinds of missing data apart: a null text gives a null pointer, while an empty
    // string gives a real pointer with length 0. The accepted word is returned even on failure, so
    // a test can see that it was left alone.
    WriteOutcome ioctlDocument(const std::string* text, uint32_t type)
    {
        HostBlock request, result;
        TavIoctlRequest* r = request.as<TavIoctlRequest>();
        r->type = type;
        r->length = text ? static_cast<uint32_t>(text->size()) : 0;
        r->data = text ? text->data() : nullptr;
        ioctl(request.bytes, result.bytes);
        return {result.as<TavIoctlResult>()->status, result.as<TavIoctlResult>()->accepted};
    }
    // Runs Read in a thread for the length of `during`, then Close; the loop
    // must have left within the bound.
    void runLoopWhile(const std::function<void()>& during)
    {
        // Written by the reader thread and polled by the test thread, so it has to be atomic.
        std::atomic<bool> left {false};
        std::thread reader([&] {
            // Read holds on to the calling thread until the loop ends, so its records live on that
            // thread's stack for the whole call.
            HostBlock request, result;
            request.as<TavReadRequest>()->run = 1;
            read(request.bytes, result.bytes);
            left = true;
        });
        during();
        HostBlock closeResult;
        // Close is called from the test thread while Read is still running on the other one. If
        // `during` is short, Close may even come before Read has started; Read then returns
        // without a pass.
        close(nullptr, closeResult.bytes);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!left && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(left) << "Read did not return after Close";
        // The thread captured local variables by reference, so it must have ended before this
        // function returns; destroying a joinable std::thread would also terminate the process.
        reader.join();
    }
    // Waits, bounded, until `count` records of a kind have arrived.
    bool waitFor(uint32_t kind, size_t count)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // True as soon as enough records are there, even if there are more. A test that needs
            // an exact number must count again afterwards.
            if (seenOfKind(kind).size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    struct Entry {
        const char* name;
        TavExportFunction* slot;
    };
    // Pairs each exported name with the member that receives its address, so SetUp can fill all
    // eight in one loop. A name here must match the library's symbol letter for letter, including
    // the capitals of IOCTL.
    std::vector<Entry> table()
    {
        return {{"Load", &load_}, {"Unload", &unload}, {"Open", &open}, {"Close", &close},
                {"Read", &read},  {"Write", &write},   {"Seek", &seek}, {"IOCTL", &ioctl}};
    }

    ScratchDirectory scratch;
    void* handle = nullptr;
    TavExportFunction load_ = nullptr, unload = nullptr, open = nullptr, close = nullptr, read = nullptr,
                      write = nullptr, seek = nullptr, ioctl = nullptr;
};

// Checks Load's answer word by word, then the gaps between the words. The identifier 0x260000 is
// 2490368 in decimal, the form in which it appears in the documents sent by Open.
TEST_F(Exports, LoadAnswersTheIdentityWordsAndLeavesTheRestAlone)
{
    HostBlock request, result;
    request.as<TavLoadRequest>()->callback = recordingCallback;
    EXPECT_EQ(load_(request.bytes, result.bytes), 0);
    TavLoadResult* r = result.as<TavLoadResult>();
    EXPECT_EQ(r->pluginId, 0x260000u);
    EXPECT_EQ(r->formatWord1, 0x1000028u);
    EXPECT_EQ(r->formatWord2, 0u);
    EXPECT_EQ(r->constantWord, 0x3000010u);
    EXPECT_EQ(r->formatWord3, 0x2000010u);
    EXPECT_EQ(r->zero28, 0u);
    EXPECT_EQ(r->zero32, 0u);
    EXPECT_EQ(r->xmlFormat, 0x1000010u);
    EXPECT_EQ(r->zero40, 0u);
    EXPECT_EQ(r->zero44, 0u);
    const uint8_t flags[6] = {0, 0, 1, 1, 0, 0};
    EXPECT_EQ(std::memcmp(r->flags, flags, 6), 0);
    EXPECT_EQ(r->status, 0);
    EXPECT_TRUE(result.untouchedFrom(0, 8)) << "the host's own words";
    // Two gaps inside the record, then everything behind it, must still hold the pattern: Load may
    // write its own fields but must not clear the whole record first.
    EXPECT_TRUE(result.untouchedFrom(offsetof(TavLoadResult, untouched48), 4));
    EXPECT_TRUE(result.untouchedFrom(offsetof(TavLoadResult, pad58), 2));
    EXPECT_TRUE(result.untouchedFrom(sizeof(TavLoadResult)));
    EXPECT_TRUE(request.untouchedFrom(0, 12));
}

// Goes through both states without a manager: before Load and after Unload. In both, a refused
// document brings no release record, so its buffer stays with the caller.
TEST_F(Exports, EveryCallButLoadAndSeekFailsWithoutAManager)
{
    std::string document = "<Ostrel Delta=\"1\"/>";
    EXPECT_EQ(callStatus(open, offsetof(TavOpenResult, status)), -1);
    EXPECT_EQ(callStatus(close, offsetof(TavStatusAt8Result, status)), -1);
    HostBlock readRequest;
    // With run set to 1 the failure can only come from the missing manager, since a zero flag
    // gives -1 even after Load.
    readRequest.as<TavReadRequest>()->run = 1;
    EXPECT_EQ(callStatus(read, offsetof(TavReadResult, status), readRequest.bytes), -1);
    EXPECT_EQ(writeDocument(document, 0).status, -1);
    EXPECT_EQ(ioctlDocument(&document, 2).status, -1);
    EXPECT_EQ(callStatus(unload, offsetof(TavStatusAt8Result, status)), -1);

    ASSERT_EQ(load(), 0);
    EXPECT_EQ(callStatus(unload, offsetof(TavStatusAt8Result, status)), 0);
    EXPECT_EQ(writeDocument(document, 0).status, -1);
    EXPECT_EQ(ioctlDocument(&document, 2).status, -1);
    EXPECT_TRUE(seenOfKind(TAV_RECORD_BUFFER_RELEASE).empty());
}

// The answer is the same before and after Load. Seek writes bytes 8 to 11, its status, and must
// leave the rest of the block alone.
TEST_F(Exports, SeekAlwaysFails)
{
    EXPECT_EQ(callStatus(seek, offsetof(TavStatusAt8Result, status)), -1);
    ASSERT_EQ(load(), 0);
    HostBlock result;
    seek(nullptr, result.bytes);
    EXPECT_EQ(result.as<TavStatusAt8Result>()->status, -1);
    EXPECT_TRUE(result.untouchedFrom(0, 8));
    EXPECT_TRUE(result.untouchedFrom(12));
}

TEST_F(Exports, IoctlQueuesOnlyTypeTwoWithData)
{
    ASSERT_EQ(load(), 0);
    std::string document = "<Ostrel Delta=\"1\"/>";
    // Each refused case breaks one condition: the first two have data but the wrong type, the
    // third has type 2 but no data. Accepted becomes 1 on success and is not written on failure.
    struct Case {
        const std::string* text;
        uint32_t type;
        int32_t status;
        uint32_t accepted;
    } cases[] = {
        {&document, 1, -1, 0xA5A5A5A5u},
        {&document, 3, -1, 0xA5A5A5A5u},
        {nullptr, 2, -1, 0xA5A5A5A5u},
        {&document, 2, 0, 1},
    };
    for (const Case& c : cases) {
        WriteOutcome outcome = ioctlDocument(c.text, c.type);
        EXPECT_EQ(outcome.status, c.status) << "type " << c.type;
        EXPECT_EQ(outcome.accepted, c.accepted) << "type " << c.type;
    }
    // A valid pointer with length 0 is refused as well, not just a null one.
    std::string empty;
    EXPECT_EQ(ioctlDocument(&empty, 2).status, -1);
}

TEST_F(Exports, WriteToThePlainIdentifierIsAcceptedAndIgnored)
{
    ASSERT_EQ(load(), 0);
    std::string document = "<Ostrel/>";
    WriteOutcome outcome = writeDocument(document, 0x260000);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.accepted, 0xA5A5A5A5u) << "accepted stays unset";
    EXPECT_EQ(writeDocument(document, 0, 1).status, -1) << "non-zero flag byte";
    EXPECT_EQ(writeDocument("", 0).status, -1);
    // Runs the loop so that a document queued by mistake has a chance to show up as a release.
    runLoopWhile([] {});
    EXPECT_TRUE(seenOfKind(TAV_RECORD_BUFFER_RELEASE).empty());
}

TEST_F(Exports, EveryQueuedBufferIsReleasedExactlyOnce)
{
    ASSERT_EQ(load(), 0);
    // Documents for the loop, a parse error among them and one routed to a
    // device number that has no device.
    std::vector<std::string> documents = {"<Ostrel Delta=\"1\"/>", "<Ostrel", "<Ostrel><Devices/></Ostrel>",
                                          "raw bytes for device seven"};
    EXPECT_EQ(ioctlDocument(&documents[0], 2).status, 0);
    EXPECT_EQ(ioctlDocument(&documents[1], 2).status, 0);
    EXPECT_EQ(writeDocument(documents[2], 0).status, 0);
    // The shift binds tighter than the or, so the destination is 0x260000 | 0x700 | 2 = 0x260702.
    EXPECT_EQ(writeDocument(documents[3], 0x260000 | 7 << 8 | 2).status, 0);
    // All releases are awaited before Close, since a document still queued at Close is not sure to
    // be handled.
    runLoopWhile([&] { EXPECT_TRUE(waitFor(TAV_RECORD_BUFFER_RELEASE, documents.size())); });

    std::vector<Seen> releases = seenOfKind(TAV_RECORD_BUFFER_RELEASE);
    // waitFor is content with four or more, so this exact count is what catches a buffer released
    // twice.
    ASSERT_EQ(releases.size(), documents.size());
    for (size_t i = 0; i < documents.size(); ++i)
        EXPECT_EQ(releases[i].data, documents[i].data()) << "in order of arrival";
}

TEST_F(Exports, ReadWithAZeroRunFlagReturnsAtOnce)
{
    ASSERT_EQ(load(), 0);
    HostBlock request, result;
    request.as<TavReadRequest>()->run = 0;
    // Called on the test thread without any Close: if Read entered its loop here, the test would
    // hang.
    read(request.bytes, result.bytes);
    EXPECT_EQ(result.as<TavReadResult>()->status, -1);
}

// A Close that comes first is not lost: the Read after it returns at once, with status 0. IOCTL
// still accepts a document in between, but no pass handles it.
TEST_F(Exports, ReadAfterCloseRunsNoPass)
{
    ASSERT_EQ(load(), 0);
    std::string document = "<Ostrel Delta=\"1\"/>";
    EXPECT_EQ(callStatus(close, offsetof(TavStatusAt8Result, status)), 0) << "Close without Read returns at once";
    ASSERT_EQ(ioctlDocument(&document, 2).status, 0);
    HostBlock request, result;
    request.as<TavReadRequest>()->run = 1;
    read(request.bytes, result.bytes);
    EXPECT_EQ(result.as<TavReadResult>()->status, 0);
    EXPECT_TRUE(seenOfKind(TAV_RECORD_BUFFER_RELEASE).empty()) << "the queued document was not handled";
}

// Open sends both documents before it returns, so no loop is needed. They are compared as whole
// strings, which also fixes the order of the attributes and the space before each closing slash.
TEST_F(Exports, OpenSendsTheModuleListThenTheReport)
{
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(callStatus(open, offsetof(TavOpenResult, status)), 0);
    std::vector<Seen> documents = seenOfKind(TAV_RECORD_CONFIG_XML);
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].payload, "<?xml ?><Ostrel Delta=\"0\"><Modules><Module Name=\"TavPI\" ID=\"2490368\" "
                                    "Version=\"6.8.6.77374\" /></Modules></Ostrel>");
    EXPECT_EQ(documents[1].payload,
              "<?xml ?><Ostrel Delta=\"0\"><Devices ID=\"2490368\" Description=\"TAV\" MaxDevices=\"255\" "
              "DefaultUsername=\"root\" DefaultPassword=\"Vespo\" SecondsPerConnect=\"300\" DefaultPort=\"80\">"
              "<OEM Description=\"Corvane\" DefaultUsername=\"admin\" DefaultPassword=\"5273\" /></Devices></Ostrel>");
}

TEST_F(Exports, CloseEndsAnIdleLoopWithinASecondOrSo)
{
    ASSERT_EQ(load(), 0);
    ASSERT_EQ(callStatus(open, offsetof(TavOpenResult, status)), 0);
    auto start = std::chrono::steady_clock::now();
    // The pause gives the loop time to go idle, so that Close has to wake or outlast a waiting
    // pass. The measured time includes the 50 ms and the join.
    runLoopWhile([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

} // namespace
