// The manager's handling of the host's configuration and command documents,
// the report and the configuration file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "core/Clock.h"
#include "core/HostSend.h"
#include "core/HostXml.h"
#include "core/PluginInstance.h"
#include "device/ipDevice.h"
#include "manager/Manager.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

// A device that records what the manager asks of it.
class ProbeDevice : public ipDevice {
public:
    // reportsChange is what processFds and applyConfig both return, and by it the manager decides
    // whether a report is due.
    explicit ProbeDevice(int number, bool reportsChange = false) : number(number), reportsChange(reportsChange) { }
    // With watchedFd at -1 in every device the manager has nothing to wait for, and pollCycle then
    // does not call processFds.
    int collectFds(Readiness& ready) override
    {
        ready.watchRead(watchedFd);
        return watchedFd;
    }
    // Counts each call whichever descriptor is ready, and leaves the data unread, so a pipe with
    // one byte in it stays readable in every cycle.
    bool processFds(const Readiness&) override
    {
        ++processed;
        // Work that takes time on the installed clock.
        if (workMilliseconds > 0)
            sleepMilliseconds(workMilliseconds);
        return reportsChange;
    }
    void tick(uint32_t, uint16_t) override { ++ticks; }
    void describe(TiXmlElement* parent) override
    {
        TiXmlElement* device = new TiXmlElement("Device");
        device->SetAttribute("Number", number);
        parent->LinkEndChild(device);
    }
    // Notes the call before any time passes, so a thread reading appliedCount already counts a
    // document still under way.
    bool applyConfig(const TiXmlElement*, bool created) override
    {
        applied.push_back(created);
        ++appliedCount;
        if (applyMilliseconds > 0)
            sleepMilliseconds(applyMilliseconds);
        if (applyRealMicroseconds > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(applyRealMicroseconds));
        return reportsChange;
    }
    void hostCommand(const TiXmlElement* element) override
    {
        commands.push_back(element->Attribute("Tag") ? element->Attribute("Tag") : "");
    }
    void webServicesCommand(const TiXmlElement*) override { ++webCommands; }
    // Takes exactly length bytes, since the data comes with a length and not a NUL, and copies
    // them because the record outlives the call.
    void hostData(const void* data, uint32_t length, uint8_t channel) override
    {
        rawData.assign(static_cast<const char*>(data), length);
        rawChannel = channel;
    }
    void updateNtpServer() override { ++ntpUpdates; }

    int number;
    bool reportsChange;
    int workMilliseconds = 0;
    // Time one configuration takes: on the installed clock, and in real time.
    int applyMilliseconds = 0;
    int applyRealMicroseconds = 0;
    // Atomic because the test with a running loop reads it from another thread.
    std::atomic<int> appliedCount {0};
    int processed = 0;
    int ticks = 0;
    int webCommands = 0;
    int ntpUpdates = 0;
    std::vector<bool> applied;
    std::vector<std::string> commands;
    std::string rawData;
    int rawChannel = -1;
    int watchedFd = -1;
};

// The settings in pluginInstance() outlive a test, so they are set to the same values before and
// after each one. The members are destroyed from last to first: the manager goes before the texts,
// the host capture and the clock it may still use.
class ConfigurationDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        pluginInstance().secondsPerConnect = 300;
        pluginInstance().ntpAddress.clear();
    }
    void TearDown() override
    {
        pluginInstance().secondsPerConnect = 300;
        pluginInstance().ntpAddress.clear();
    }

    // Puts the device in slot number-1, so numbers start at 1. The manager's slot owns it; the
    // pointer returned is only for looking and must not be used once the device has been removed
    // or replaced.
    ProbeDevice* probe(int number, bool reportsChange = false)
    {
        auto* device = new ProbeDevice(number, reportsChange);
        manager.devices[number - 1].reset(device);
        return device;
    }
    // Hands a document to the loop as the host's Write or IOCTL would.
    void post(HostMessageId id, const std::string& text, uint32_t destination = 0)
    {
        // A HostMessage holds only a pointer and a length, so the text has to live on. The list
        // keeps its strings at fixed addresses as it grows, where a vector would move them.
        texts.push_back(text);
        manager.post(id,
                     new HostMessage {texts.back().data(), static_cast<uint32_t>(texts.back().size()), destination});
        manager.processMessages();
    }
    void configure(const std::string& text) { post(ConfigurationMessage, text); }
    size_t reports() { return host.documents(TAV_RECORD_CONFIG_XML).size(); }
    std::string lastReport()
    {
        auto documents = host.documents(TAV_RECORD_CONFIG_XML);
        return documents.empty() ? std::string() : documents.back();
    }
    static std::string readFile(const std::string& path)
    {
        std::ifstream file(path);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

    ScratchDirectory scratch;
    SteppedClock clock;
    HostCapture host;
    std::list<std::string> texts;
    ipManager manager;
};

// The ID is the decimal form of 0x260000. A new device brings a report to the host and the same
// device into a file that parses, and the host's buffer is released once.
TEST_F(ConfigurationDocuments, ANewDeviceNumberCreatesTheDeviceAndReportsIt)
{
    configure("<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"3\" ipAddress=\"127.0.0.5\"/>"
              "</Devices></Ostrel>");
    ASSERT_NE(manager.device(3), nullptr);
    ASSERT_EQ(reports(), 1u);
    EXPECT_NE(lastReport().find("<Device Number=\"3\""), std::string::npos);
    TiXmlDocument saved;
    ASSERT_TRUE(saved.LoadFile("tavpi.xml"));
    EXPECT_NE(readFile("tavpi.xml").find("<Device Number=\"3\""), std::string::npos);
    EXPECT_EQ(host.ofKind(TAV_RECORD_BUFFER_RELEASE).size(), 1u);
}

// Device 3 exists and reports no change, so nothing goes to the host. In the second document the
// new device 4 and the changed device 5 would each call for a report, and one covers both.
TEST_F(ConfigurationDocuments, AnExistingDeviceIsAppliedWithCreatedFalseAndReportsOnlyAChange)
{
    ProbeDevice* quiet = probe(3, false);
    configure("<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"3\" ipAddress=\"127.0.0.5\"/>"
              "</Devices></Ostrel>");
    EXPECT_EQ(quiet->applied, std::vector<bool> {false});
    EXPECT_EQ(reports(), 0u);

    ProbeDevice* talkative = probe(5, true);
    configure("<Ostrel Delta=\"1\"><Devices ID=\"2490368\" SecondsPerConnect=\"7\"><Device Number=\"4\"/>"
              "<Device Number=\"5\"/></Devices></Ostrel>");
    ASSERT_NE(manager.device(4), nullptr);
    EXPECT_EQ(talkative->applied, std::vector<bool> {false});
    EXPECT_EQ(reports(), 1u) << "one report per Devices element";
    EXPECT_EQ(pluginInstance().secondsPerConnect, 300) << "only the file's SecondsPerConnect is read";
}

// The second removal finds the slot empty. It must neither create a device from the element nor
// send another report.
TEST_F(ConfigurationDocuments, AnEmptyAddressRemovesTheDeviceOnce)
{
    probe(3);
    const std::string removal =
        "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"3\" ipAddress=\"\"/></Devices></Ostrel>";
    configure(removal);
    EXPECT_EQ(manager.device(3), nullptr);
    EXPECT_EQ(reports(), 1u);
    configure(removal);
    EXPECT_EQ(reports(), 1u);
}

TEST_F(ConfigurationDocuments, DocumentsForOtherPluginsOrWithoutDeltaChangeNothing)
{
    // In turn: an ID one too high, the right ID written in hexadecimal, no Delta, and another root
    // element. Each buffer is released all the same.
    const char* ignored[] = {
        "<Ostrel Delta=\"1\"><Devices ID=\"2490369\"><Device Number=\"3\"/></Devices></Ostrel>",
        "<Ostrel Delta=\"1\"><Devices ID=\"0x260000\"><Device Number=\"3\"/></Devices></Ostrel>",
        "<Ostrel><Devices ID=\"2490368\"><Device Number=\"3\"/></Devices></Ostrel>",
        "<Other Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"3\"/></Devices></Other>",
    };
    StderrCapture err;
    for (const char* text : ignored)
        configure(text);
    for (int number = 1; number <= 256; ++number)
        EXPECT_EQ(manager.device(number), nullptr);
    EXPECT_EQ(reports(), 0u);
    EXPECT_EQ(err.text(), "") << "ignored without a message";
    EXPECT_EQ(host.ofKind(TAV_RECORD_BUFFER_RELEASE).size(), std::size(ignored));
}

// 0, 256 and 257 make up the three in the log line. The x is skipped without being counted, and
// the refusals do not keep device 255 from being created and reported.
TEST_F(ConfigurationDocuments, DeviceNumbersOutsideOneTo255AreRefusedWithOneLogLine)
{
    StderrCapture err;
    configure("<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"0\" ipAddress=\"127.0.0.1\"/>"
              "<Device Number=\"256\" ipAddress=\"127.0.0.1\"/><Device Number=\"257\" ipAddress=\"127.0.0.1\"/>"
              "<Device Number=\"x\"/><Device Number=\"255\" ipAddress=\"127.0.0.1\"/></Devices></Ostrel>");
    for (int number = 1; number <= 254; ++number)
        EXPECT_EQ(manager.device(number), nullptr);
    EXPECT_NE(manager.device(255), nullptr);
    EXPECT_EQ(manager.device(256), nullptr);
    EXPECT_EQ(err.text(), "3 Device elements with a number outside 1 to 255 (first 0) ignored\n");
    EXPECT_EQ(reports(), 1u);
}

// The log names the way a document came in: config for a configuration message and write for a
// command. Both buffers are released although neither text could be parsed.
TEST_F(ConfigurationDocuments, AnUnparsableDocumentIsLoggedAndReleased)
{
    StderrCapture err;
    configure("<Ostrel Delta=\"1\"><Devices");
    post(CommandMessage, "<Ostrel><PTZ");
    auto logs = host.documents(TAV_RECORD_LOG_XML);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_NE(logs[0].find("level=\"75\">config xml document error "), std::string::npos);
    EXPECT_NE(logs[1].find("level=\"75\">write xml document error "), std::string::npos);
    EXPECT_EQ(host.ofKind(TAV_RECORD_BUFFER_RELEASE).size(), 2u);
}

// TinyXML descends one call deeper for each nested element, so 100000 open tags could exhaust the
// stack. The limit has to act before the parser sees the text.
TEST_F(ConfigurationDocuments, ADocumentNestedTooDeeplyIsRefusedNotParsed)
{
    std::string deep = "<Ostrel Delta=\"1\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    StderrCapture err;
    configure(deep);
    auto logs = host.documents(TAV_RECORD_LOG_XML);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("config xml document error"), std::string::npos);
    EXPECT_EQ(host.ofKind(TAV_RECORD_BUFFER_RELEASE).size(), 1u);
}

// A well-formed document refused before it is parsed says why, with the
// figure and the limit, by IOCTL and by Write alike.
TEST_F(ConfigurationDocuments, ADocumentRefusedForItsSizeSaysWhyWithTheFigureAndTheLimit)
{
    // Head and tail hold three elements, Ostrel, Devices and Device. They count too, which is why
    // 600000 small elements are reported as 600003.
    const std::string head = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\">";
    const std::string tail = "</Device></Devices></Ostrel>";
    auto repeated = [](const std::string& item, size_t count) {
        std::string text;
        text.reserve(item.size() * count);
        for (size_t i = 0; i < count; ++i)
            text += item;
        return text;
    };
    std::string attributes;
    for (int i = 0; i < 300; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    // Cut before a256, the element has the 256 attributes a0 to a255, exactly what one element may
    // have, so only the sum of pairs can refuse it. Each has 256*255/2 = 32640 pairs, and 70 of
    // them make 2284800, above the limit of 2097152.
    const std::string element256 = "<x" + attributes.substr(0, attributes.find(" a256=")) + "/>";
    const struct {
        const char* what;
        std::string document;
        std::string said;
    } cases[] = {
        {"too large", head + std::string(kMaxXmlBytes, ' ') + tail,
         std::to_string(kMaxXmlBytes + head.size() + tail.size()) + " bytes, more than the 16777216 accepted"},
        {"too deep", head + repeated("<d>", 600) + repeated("</d>", 600) + tail,
         "nested deeper than the 512 levels accepted"},
        {"too many attributes", head + "<x" + attributes + "/>" + tail,
         "300 attributes on one element, more than the 256 accepted"},
        {"too many attribute pairs", head + repeated(element256, 70) + tail,
         std::to_string(70 * 256 * 255 / 2) + " attribute pairs to compare, more than the 2097152 accepted"},
        {"too many elements", head + repeated("<x/>", 600000) + tail, "600003 elements, more than the 524288 accepted"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        host.clear();
        configure(entry.document);
        post(CommandMessage, entry.document);
        const auto logs = host.documents(TAV_RECORD_LOG_XML);
        ASSERT_EQ(logs.size(), 2u);
        EXPECT_NE(logs[0].find("config xml document error: " + entry.said), std::string::npos) << logs[0];
        EXPECT_NE(logs[1].find("write xml document error: " + entry.said), std::string::npos) << logs[1];
        EXPECT_EQ(host.ofKind(TAV_RECORD_BUFFER_RELEASE).size(), 2u);
        EXPECT_EQ(manager.device(1), nullptr);
    }
}

// Delta 0 and Delta 1 split the work: the first sets globals and changes no device, the second
// does the reverse. Devices hear of the NTP address only when it differs from the one in use, and
// a SecondsPerConnect left out keeps the 60 set earlier.
TEST_F(ConfigurationDocuments, GlobalsApplyOnlyFromDeltaZero)
{
    ProbeDevice* device = probe(2);
    configure("<Ostrel Delta=\"0\"><Devices ID=\"2490368\"><Device Number=\"3\"/></Devices>"
              "<Servers><Server><Globals IPCameraNTPAddress=\"127.0.0.9\" SecondsPerConnect=\"60\"/></Server>"
              "</Servers></Ostrel>");
    EXPECT_EQ(manager.device(3), nullptr) << "Delta 0 changes no device";
    EXPECT_EQ(pluginInstance().ntpAddress, "127.0.0.9");
    EXPECT_EQ(pluginInstance().secondsPerConnect, 60);
    EXPECT_EQ(device->ntpUpdates, 1);

    configure("<Ostrel Delta=\"0\"><Servers><Server><Globals IPCameraNTPAddress=\"127.0.0.9\"/></Server>"
              "</Servers></Ostrel>");
    EXPECT_EQ(device->ntpUpdates, 1) << "the same address calls no device";

    configure("<Ostrel Delta=\"1\"><Servers><Server><Globals SecondsPerConnect=\"5\"/></Server></Servers>"
              "</Ostrel>");
    EXPECT_EQ(pluginInstance().secondsPerConnect, 60) << "Delta 1 changes no global";
}

// Only the first Globals of the first Server is read, giving 10. In the second document the first
// Server is empty; the search does not go on to the next, so the 30 is not taken.
TEST_F(ConfigurationDocuments, OnlyTheFirstServerAndGlobalsCount)
{
    configure("<Ostrel Delta=\"0\"><Servers><Server><Globals SecondsPerConnect=\"10\"/>"
              "<Globals SecondsPerConnect=\"20\"/></Server><Server><Globals SecondsPerConnect=\"30\"/></Server>"
              "</Servers></Ostrel>");
    EXPECT_EQ(pluginInstance().secondsPerConnect, 10);
    configure("<Ostrel Delta=\"0\"><Servers><Server/><Server><Globals SecondsPerConnect=\"30\"/></Server>"
              "</Servers></Ostrel>");
    EXPECT_EQ(pluginInstance().secondsPerConnect, 10);
}

// A PTZ element must carry the plugin's ID itself: the one with ID 1 is skipped although its
// Devices element matches. Device 9 does not exist and is passed over. WebServices has no ID here
// and goes to its own handler.
TEST_F(ConfigurationDocuments, CommandsReachTheDevicesTheyName)
{
    ProbeDevice* three = probe(3);
    ProbeDevice* four = probe(4);
    post(CommandMessage,
         "<Ostrel><PTZ ID=\"2490368\"><Devices ID=\"2490368\"><Device Number=\"3\" Tag=\"ptz\"/></Devices></PTZ>"
         "<PTZ ID=\"1\"><Devices ID=\"2490368\"><Device Number=\"3\" Tag=\"other\"/></Devices></PTZ>"
         "<Devices ID=\"2490368\"><Device Number=\"4\" Tag=\"plain\"/><Device Number=\"9\" Tag=\"none\"/></Devices>"
         "<WebServices><Device Number=\"3\"/></WebServices></Ostrel>");
    EXPECT_EQ(three->commands, std::vector<std::string> {"ptz"});
    EXPECT_EQ(four->commands, std::vector<std::string> {"plain"});
    EXPECT_EQ(three->webCommands, 1);
    EXPECT_EQ(reports(), 0u) << "commands send no report of their own";
}

// The destination holds the ID in the high bits, the device number from bit 8 and the channel in
// the low byte: 0x260305 is device 3, channel 5. Data for the missing device 7 is dropped without
// a log record, but its buffer is released.
TEST_F(ConfigurationDocuments, DataForADeviceGoesToItRawAndIsNotParsed)
{
    ProbeDevice* three = probe(3);
    post(CommandMessage, "<not xml", 0x260000 | 3 << 8 | 5);
    EXPECT_EQ(three->rawData, "<not xml");
    EXPECT_EQ(three->rawChannel, 5);
    post(CommandMessage, "for nobody", 0x260000 | 7 << 8);
    EXPECT_EQ(host.ofKind(TAV_RECORD_BUFFER_RELEASE).size(), 2u);
    EXPECT_TRUE(host.ofKind(TAV_RECORD_LOG_XML).empty());
}

// The byte waiting in the pipe gives the cycle something ready to read. Only device 1 watches it,
// yet all three are called, and the changes of 1 and 3 end in a single report.
TEST_F(ConfigurationDocuments, APollCycleReportsOnceWhateverNumberOfDevicesChanged)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::write(ready[1], "x", 1), 1);
    ProbeDevice* changed = probe(1, true);
    ProbeDevice* unchanged = probe(2, false);
    ProbeDevice* alsoChanged = probe(3, true);
    changed->watchedFd = ready[0];
    manager.pollCycle();
    for (ProbeDevice* device : {changed, unchanged, alsoChanged}) {
        EXPECT_EQ(device->processed, 1) << "every device is called";
        EXPECT_EQ(device->ticks, 1);
    }
    EXPECT_EQ(reports(), 1u);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(ConfigurationDocuments, ThePauseBeforeAWaitMakesUpWhatTheCyclesWorkDidNotTake)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::write(ready[1], "x", 1), 1);
    ProbeDevice* device = probe(1);
    device->watchedFd = ready[0];
    manager.pollCycle();
    // The pause is what is left of 10 milliseconds after the work: 4 leaves 6, and the cases of 10
    // and 250 leave nothing to wait for.
    const struct {
        int work;
        int pause;
    } cases[] = {{0, 10}, {4, 6}, {9, 1}, {10, 0}, {250, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "work " << c.work << " ms");
        device->workMilliseconds = c.work;
        manager.pollCycle();
        // The pause for this work comes at the start of the next cycle, so that one is timed and
        // does no work of its own.
        device->workMilliseconds = 0;
        const int64_t before = clock.nowMilliseconds();
        manager.pollCycle();
        EXPECT_EQ(clock.nowMilliseconds() - before, c.pause);
    }
    ::close(ready[0]);
    ::close(ready[1]);
}

// Host work between two waits is bounded by time: a burst of documents is
// spread over passes, each of which reads the sockets, and each pass that
// changed devices sends one report, which is also the file.
TEST_F(ConfigurationDocuments, ABurstOfDocumentsIsWorkedThroughOverPassesWithOneReportEach)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::write(ready[1], "x", 1), 1);
    ProbeDevice* device = probe(1, true);
    device->watchedFd = ready[0];
    device->applyMilliseconds = 1;
    const std::string document =
        "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\"/></Devices></Ostrel>";
    for (int i = 0; i < 10; ++i) {
        texts.push_back(document);
        manager.post(ConfigurationMessage,
                     new HostMessage {texts.back().data(), static_cast<uint32_t>(texts.back().size()), 0});
    }
    // At one millisecond per document this is also the number taken in a pass. The expectations
    // hold for a bound of 4, giving 4, 8 and 10 documents: with 3 the last would still wait after
    // three passes, and with 5 the third pass would have none to report.
    const int perPass = ipManager::kHostWorkMilliseconds;
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        // Applies documents up to the time bound. The change is only remembered; pollCycle sends
        // the report.
        manager.takeHostMessages();
        EXPECT_EQ(device->appliedCount.load(), std::min(10, pass * perPass));
        EXPECT_EQ(reports(), static_cast<size_t>(pass - 1)) << "the report waits for the end of the pass";
        manager.pollCycle();
        EXPECT_EQ(device->processed, pass) << "the sockets are read between two parts of the burst";
        EXPECT_EQ(reports(), static_cast<size_t>(pass)) << "one report for the documents of the pass";
        EXPECT_EQ(readFile("tavpi.xml").find("<Device Number=\"1\" />") != std::string::npos, true);
    }
    EXPECT_EQ(host.ofKind(TAV_RECORD_BUFFER_RELEASE).size(), 10u);
    ::close(ready[0]);
    ::close(ready[1]);
}

// A host whose callback answers every report with another document keeps
// the loop busy with documents, never away from its sockets, and Close
// ends it between two documents, with the last of them reported.
TEST_F(ConfigurationDocuments, AHostAnsweringEveryReportWithADocumentNeitherHoldsTheSocketsNorClose)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::write(ready[1], "x", 1), 1);
    ProbeDevice* device = probe(1, true);
    device->watchedFd = ready[0];
    device->applyRealMicroseconds = 200;
    // The callback captures nothing and reaches the manager, the counter and the text through
    // statics. The first two are set again below, as they keep their values if the test is
    // repeated in one process.
    static ipManager* answering = nullptr;
    static std::atomic<int> reportsSeen {0};
    static const std::string document =
        "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\"/></Devices></Ostrel>";
    answering = &manager;
    reportsSeen = 0;
    setEventCallback([](const TavEventRecord* record, TavEventResult*) {
        if (record->kind == TAV_RECORD_CONFIG_XML) {
            ++reportsSeen;
            for (int i = 0; i < 3; ++i)
                answering->postHostMessage(
                    ConfigurationMessage, new HostMessage {document.data(), static_cast<uint32_t>(document.size()), 0});
        }
        return 0;
    });
    manager.post(ConfigurationMessage, new HostMessage {document.data(), static_cast<uint32_t>(document.size()), 0});
    std::atomic<bool> left {false};
    std::thread reader([&] {
        manager.runLoop();
        left = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reportsSeen < 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(reportsSeen.load(), 50);
    std::atomic<int> appliedAtClose {0};
    // Asks from a separate thread, so that this one can keep watching the deadline even if
    // requestStop waits for the loop.
    std::thread closer([&] {
        appliedAtClose = device->appliedCount.load();
        manager.requestStop();
    });
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!left && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(left.load()) << "Close returned";
    closer.join();
    reader.join();
    // Comes after both joins, as the loop may call the callback until it has ended.
    setEventCallback(nullptr);
    // The document under way when Close came, and one begun as it came.
    EXPECT_LE(device->appliedCount.load(), appliedAtClose + 2) << "Close is honoured between two documents";
    // The 1 allows for the last report, which may go out with no cycle after it.
    EXPECT_GE(device->processed + 1, reportsSeen.load()) << "a socket turn between every two reports";
    EXPECT_GT(manager.pending(), 0u) << "documents were still waiting";
    ::close(ready[0]);
    ::close(ready[1]);
}

// The device would report a change, but processFds is not called with nothing to watch, so no
// report goes out.
TEST_F(ConfigurationDocuments, ACycleWithoutSocketsOnlyTicks)
{
    ProbeDevice* device = probe(1, true);
    int64_t before = clock.nowMilliseconds();
    manager.pollCycle();
    EXPECT_EQ(device->processed, 0);
    EXPECT_EQ(device->ticks, 1);
    EXPECT_EQ(clock.nowMilliseconds() - before, 1000) << "an idle cycle sleeps a second";
    EXPECT_EQ(reports(), 0u);
}

// The file is read by other rules than a posted document: its Delta is 0 and device 2 is still
// created, and SecondsPerConnect on the Devices element counts.
TEST_F(ConfigurationDocuments, TheFileIsReadBackAtOpenInFileMode)
{
    {
        // The stream's own block closes and flushes the file before openPlugin() reads it.
        std::ofstream file("tavpi.xml");
        file << "<?xml ?>\n<Ostrel Delta=\"0\">\n    <Devices ID=\"2490368\" SecondsPerConnect=\"45\">\n"
                "        <Device Number=\"2\" ipAddress=\"127.0.0.2\" />\n    </Devices>\n</Ostrel>\n";
    }
    manager.openPlugin();
    EXPECT_NE(manager.device(2), nullptr);
    EXPECT_EQ(pluginInstance().secondsPerConnect, 45);
    auto documents = host.documents(TAV_RECORD_CONFIG_XML);
    ASSERT_GE(documents.size(), 2u);
    EXPECT_NE(documents.front().find("<Modules>"), std::string::npos) << "the module list comes first";
    EXPECT_NE(documents.back().find("<Device Number=\"2\""), std::string::npos);
}

// The file breaks off inside the Device element. Its text has to survive under the second name,
// because the fresh report takes the place of tavpi.xml and knows nothing of device 2.
TEST_F(ConfigurationDocuments, AnUnreadableFileIsKeptAsideNotReplaced)
{
    {
        std::ofstream file("tavpi.xml");
        file << "<Ostrel Delta=\"0\"><Devices ID=\"2490368\"><Device Number=\"2\" password=\"secret\"";
    }
    StderrCapture err;
    manager.openPlugin();
    EXPECT_NE(readFile("tavpi.xml.unreadable").find("password=\"secret\""), std::string::npos);
    EXPECT_EQ(readFile("tavpi.xml").find("Device Number"), std::string::npos) << "a fresh report";
    auto logs = host.documents(TAV_RECORD_LOG_XML);
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(logs[0].find("level=\"75\""), std::string::npos);
}

// The mode given when opening a file counts only if the file is created, so writing into the old
// one would leave it at 0644.
TEST_F(ConfigurationDocuments, TheFileIsOwnerOnlyEvenOverAWiderOldFile)
{
    {
        std::ofstream file("tavpi.xml");
        file << "<Ostrel/>";
    }
    ::chmod("tavpi.xml", 0644);
    manager.sendReport();
    struct stat info;
    ASSERT_EQ(::stat("tavpi.xml", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The report is first written under tavpi.xml.new. Opening that name in the usual way would follow
// the link and overwrite victim, so the link itself must give way and the report still reach
// tavpi.xml.
TEST_F(ConfigurationDocuments, ALinkPlantedAtTheTemporaryNameIsNotFollowed)
{
    {
        std::ofstream victim("victim");
        victim << "untouched";
    }
    ASSERT_EQ(::symlink("victim", "tavpi.xml.new"), 0);
    manager.sendReport();
    EXPECT_EQ(readFile("victim"), "untouched");
    EXPECT_NE(readFile("tavpi.xml").find("<Devices ID=\"2490368\""), std::string::npos);
}

// A directory at the file's name makes the save fail, since a file cannot replace it. The host
// still gets its report, and one log record tells of the failure.
TEST_F(ConfigurationDocuments, AReportThatCannotBeSavedStillReachesTheHost)
{
    ASSERT_EQ(::mkdir("tavpi.xml", 0755), 0);
    StderrCapture err;
    manager.sendReport();
    EXPECT_EQ(reports(), 1u);
    auto logs = host.documents(TAV_RECORD_LOG_XML);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("level=\"75\""), std::string::npos);
}

} // namespace
