// The camera request queue under a camera that is away, slow or talkative:
// bounded, its head motions kept to the latest, its replies timed out as a
// whole, its error lines logged a few at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PluginInstance.h"
#include "device/DeviceTestSupport.h"
#include "device/LoopbackCamera.h"
#include "device/TavDevice.h"
#include "device/TavGio.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

using namespace devicetest;

// Builds the host document for one PTZ command. The parameter is a speed for a pan and a preset
// number for opcodes 58 and 60, and a stop takes 0.
std::string ptzCommand(int opcode, int parm)
{
    return "<Device Number=\"1\"><Video><Input Number=\"0\" Opcode=\"" + std::to_string(opcode) + "\" Parm=\"" +
           std::to_string(parm) + "\"/></Video></Device>";
}

class RequestQueueBounds : public testing::Test {
protected:
    RequestQueueBounds() : device(1)
    {
        device.settings.ipAddress = "127.0.0.1";
        device.setEnabled(true);
        device.camera.supportRs485 = true;
    }
    // The plugin instance is shared by the tests of the process, and the drip test lowers this
    // value to 30, so each test puts it back.
    ~RequestQueueBounds() override { pluginInstance().secondsPerConnect = 300; }

    std::vector<std::string> ptzWaiting()
    {
        return queuedValues(device, CameraCommand::SendRS485PTZCommand, "rs485output");
    }
    // Counts log documents, not occurrences: a document holding the text twice adds one.
    size_t logsContaining(const std::string& text)
    {
        size_t n = 0;
        for (const std::string& line : host.documents(TAV_RECORD_LOG_XML))
            n += line.find(text) != std::string::npos;
        return n;
    }
    // One failed attempt on a port where nothing listens: the camera is away.
    void cameraAway()
    {
        device.settings.cameraPort = refusingPort();
        device.queueCommand(CameraCommand::GetCameraName, 0, "");
        // The attempt may need several cycles to fail, so this stops at the first one that marks
        // the camera as away, after 20 at the latest.
        for (int i = 0; i < 20 && device.control.cameraAnswering; ++i)
            runCycle(device, nullptr);
        ASSERT_FALSE(device.control.cameraAnswering);
    }

    // Brings the camera back and runs the device until its queue is empty:
    // the request lines the camera heard, in order.
    std::vector<std::string> requestsOfTheReturningCamera()
    {
        LoopbackCamera camera;
        device.settings.cameraPort = camera.port();
        device.control.pacing.retryNow();
        for (int i = 0; i < 200 && !device.control.sendQueue.empty(); ++i)
            runCycle(device, &camera);
        EXPECT_TRUE(device.control.sendQueue.empty());
        std::vector<std::string> heard;
        for (const std::string& request : camera.requests)
            heard.push_back(request.substr(0, request.find(" HTTP/1.1")));
        return heard;
    }

    SteppedClock clock;
    StderrCapture quiet;
    HostCapture host;
    TavDevice device;
};

TEST_F(RequestQueueBounds, HeadMotionsForACameraThatIsAwayKeepOnlyTheLatest)
{
    // Comes before the commands, because motions replace each other only while the camera is known
    // not to answer.
    cameraAway();
    // Twenty thousand pan commands, then a stop: the head gets the stop alone.
    for (int i = 0; i < 20000; ++i)
        device.hostCommand(HostElement(ptzCommand(i % 2 ? 33 : 34, 1 + i % 60)).get());
    EXPECT_EQ(ptzWaiting().size(), 1u);
    device.hostCommand(HostElement(ptzCommand(32, 0)).get());
    ASSERT_EQ(ptzWaiting().size(), 1u);
    // Seven bytes in hex: ff, 01, four zero bytes, and last the sum of the bytes after ff, here
    // 01.
    EXPECT_EQ(ptzWaiting()[0], "ff010000000001") << "the stop replaced the waiting move";
    // The bound leaves room for requests that are no motions, such as the name request cameraAway
    // queued.
    EXPECT_LE(device.control.sendQueue.size(), 3u);
}

TEST_F(RequestQueueBounds, PresetStoresAreNeverReplacedByALaterMotion)
{
    cameraAway();
    device.hostCommand(HostElement(ptzCommand(58, 3)).get()); // store preset 3
    device.hostCommand(HostElement(ptzCommand(34, 10)).get());
    device.hostCommand(HostElement(ptzCommand(60, 3)).get()); // go to preset 3
    ASSERT_EQ(ptzWaiting().size(), 2u);
    // Two hex digits make a byte, so offset 6 is the fourth byte, the one that tells a store (03)
    // from a go-to (07).
    EXPECT_EQ(ptzWaiting()[0].substr(6, 2), "03") << "the store is kept";
    EXPECT_EQ(ptzWaiting()[1].substr(6, 2), "07") << "the go-to replaced the move";
}

TEST_F(RequestQueueBounds, ACameraThatAnswersGetsEveryMotionInTurn)
{
    LoopbackCamera camera;
    device.settings.cameraPort = camera.port();
    device.hostCommand(HostElement(ptzCommand(34, 10)).get());
    device.hostCommand(HostElement(ptzCommand(53, 10)).get());
    device.hostCommand(HostElement(ptzCommand(32, 0)).get());
    // No connection has failed yet, so nothing is merged, and no cycle has run, so nothing has
    // been sent.
    EXPECT_EQ(ptzWaiting().size(), 3u);
    for (int i = 0; i < 100 && !device.control.sendQueue.empty(); ++i)
        runCycle(device, &camera);
    // One connection for each motion, so none was dropped or joined with another.
    EXPECT_EQ(camera.connections, 3);
}

TEST_F(RequestQueueBounds, ASettingRepeatedForACameraThatIsAwayWaitsOnceWithItsNewestValue)
{
    cameraAway();
    for (int i = 0; i < 3000; ++i) {
        device.queueCommand(CameraCommand::SetBrightness, 0, std::to_string(i % 100));
        device.queueCommand(CameraCommand::SetContrast, 0, std::to_string(i % 50));
    }
    EXPECT_EQ(queuedCommands(device), (std::vector<std::string> {"GetCameraName", "SetBrightness", "SetContrast"}));
    EXPECT_EQ(queuedValues(device, CameraCommand::SetBrightness, "brightness"), std::vector<std::string> {"99"});
    EXPECT_EQ(queuedValues(device, CameraCommand::SetContrast, "contrast"), std::vector<std::string> {"49"});
    EXPECT_EQ(logsContaining("cut"), 0u) << "nothing was cut";
}

// The alarm output held while the camera is away, a preset stored three
// hundred times, the output released and another preset stored: the camera
// that comes back hears each once, the release last of the output's.
TEST_F(RequestQueueBounds, AReleaseAndAPresetStoreReachACameraThatWasAwayWhateverCameBefore)
{
    cameraAway();
    device.camera.infoReceived = true;
    device.setInputCount(1);
    device.setOutputCount(1);
    const auto output = [&](int alarm) {
        const int64_t now = clock.nowMilliseconds();
        device.hostCommand(HostElement("<Device Number=\"1\"><Trigger><Output Number=\"0\" Time=\"" +
                                       std::to_string(now / 1000) + "\" Milliseconds=\"0\" Action=\"7\" Alarm=\"" +
                                       std::to_string(alarm) + "\"/></Trigger></Device>")
                               .get());
    };
    output(1);
    for (int i = 0; i < 300; ++i)
        device.hostCommand(HostElement(ptzCommand(58, 5)).get());
    output(0);
    for (int i = 0; i < 3 && device.getOutput(0)->state == 0; ++i)
        runCycle(device, nullptr);
    ASSERT_EQ(device.getOutput(0)->state, 1) << "released";
    device.hostCommand(HostElement(ptzCommand(58, 99)).get());
    EXPECT_EQ(queuedValues(device, CameraCommand::SetAlarmOutputState, "setgioout0data"),
              std::vector<std::string> {"0"});
    EXPECT_EQ(ptzWaiting(), (std::vector<std::string> {"ff010003000509", "ff010003006367"}));

    const std::vector<std::string> heard = requestsOfTheReturningCamera();
    EXPECT_EQ(heard,
              (std::vector<std::string> {"GET /vb.htm?gettitle", "GET /vb.htm?rs485output=ff010003000509",
                                         "GET /vb.htm?setgioout0data=0", "GET /vb.htm?rs485output=ff010003006367"}));
    EXPECT_EQ(logsContaining("cut"), 0u) << "nothing was cut";
}

// Only head motions are ever cut, and an episode of cuts is logged once,
// however often the queue fills again, and once more with its count when
// the queue has emptied.
TEST_F(RequestQueueBounds, OnlyHeadMotionsAreCutFromAFullQueueWithOneLineAnEpisode)
{
    cameraAway();
    device.control.cameraAnswering = true; // a camera that answers, slowly: its motions are not replaced
    for (int i = 0; i < 2000; ++i)
        device.hostCommand(HostElement(ptzCommand(i % 2 ? 33 : 34, 1 + i % 60)).get());
    EXPECT_EQ(device.control.sendQueue.size(), TavDevice::MaxQueuedRequests);
    for (int preset = 0; preset < 256; ++preset) {
        device.hostCommand(HostElement(ptzCommand(58, preset)).get());
        device.hostCommand(HostElement(ptzCommand(59, preset)).get());
    }
    device.queueCommand(CameraCommand::SetBrightness, 0, "40");
    EXPECT_EQ(device.control.sendQueue.size(), TavDevice::MaxQueuedRequests);
    size_t presets = 0, motions = 0;
    for (const QueuedRequest& request : device.control.sendQueue) {
        presets += request.command == CameraCommand::SendRS485PTZCommand && request.argument == TavDevice::PtzPreset;
        motions += request.command == CameraCommand::SendRS485PTZCommand && request.argument == TavDevice::PtzMotion;
    }
    EXPECT_EQ(presets, 512u) << "every preset stored and cleared is kept";
    EXPECT_EQ(queuedValues(device, CameraCommand::SetBrightness, "brightness"), std::vector<std::string> {"40"});
    EXPECT_GT(motions, 0u);
    for (int refill = 0; refill < 20; ++refill) {
        device.control.sendQueue.pop_front();
        device.hostCommand(HostElement(ptzCommand(34, 5)).get());
    }
    EXPECT_EQ(logsContaining("head motions cut"), 1u) << "one line for the episode";
    device.control.sendQueue.clear();
    device.queueCommand(CameraCommand::SetBrightness, 0, "41");
    EXPECT_EQ(logsContaining("requests had been cut"), 1u) << "the episode's count once the queue emptied";
}

// A camera coming back after an outage stops its head before it hears
// anything else, however long the stop waited.
TEST_F(RequestQueueBounds, AReturningCameraHearsTheStopFirst)
{
    cameraAway();
    device.queueCommand(CameraCommand::SetBrightness, 0, "40");
    device.hostCommand(HostElement(ptzCommand(34, 10)).get());
    device.hostCommand(HostElement(ptzCommand(32, 0)).get());
    clock.advanceSeconds(60);
    const std::vector<std::string> heard = requestsOfTheReturningCamera();
    EXPECT_EQ(heard, (std::vector<std::string> {"GET /vb.htm?rs485output=ff010000000001", "GET /vb.htm?gettitle",
                                                "GET /vb.htm?brightness=40"}));
}

// A move that could not be sent within a few seconds is dropped with a log
// line rather than run late, in every outage.
TEST_F(RequestQueueBounds, AMotionNotSentWithinAFewSecondsIsDroppedNotRunLate)
{
    for (size_t outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE("outage " + std::to_string(outage));
        cameraAway();
        device.hostCommand(HostElement(ptzCommand(34, 10)).get());
        clock.advanceSeconds(TavDevice::MotionSendSeconds + 1);
        EXPECT_EQ(requestsOfTheReturningCamera(), std::vector<std::string> {"GET /vb.htm?gettitle"});
        EXPECT_EQ(logsContaining("PTZ motion not sent within 5 s dropped"), outage);
    }
}

TEST_F(RequestQueueBounds, AReplyDrippingAByteEveryEightSecondsEndsTheConnectionAtTheReplyTimeOut)
{
    LoopbackCamera camera;
    camera.behaviour = LoopbackCamera::Drip;
    device.settings.cameraPort = camera.port();
    pluginInstance().secondsPerConnect = 30;
    device.queueCommand(CameraCommand::GetCameraName, 0, "");
    for (int i = 0; i < 50 && device.control.sending(); ++i)
        runCycle(device, &camera);
    ASSERT_FALSE(device.control.sending()) << "the request went out";
    int cycles = 0;
    while (device.control.fd != -1 && cycles < 10) {
        runCycle(device, &camera); // one more byte of the reply
        clock.advanceSeconds(8);
        ++cycles;
    }
    EXPECT_EQ(device.control.fd, -1);
    EXPECT_LE(cycles, 3) << "closed once the exchange is more than nine seconds old";
    EXPECT_EQ(logsContaining("127.0.0.1 timeout receiving"), 1u);
    ASSERT_EQ(device.control.sendQueue.size(), 1u) << "the request stays for the next attempt";

    // The retry comes after a short pause, long over eight seconds on.
    camera.behaviour = LoopbackCamera::Answer;
    camera.reply = "HTTP/1.1 200 OK\r\n\r\nOK title=Gate\r\n";
    for (int i = 0; i < 50 && !device.control.sendQueue.empty(); ++i)
        runCycle(device, &camera);
    EXPECT_TRUE(device.control.sendQueue.empty());
    EXPECT_EQ(camera.connections, 2);
}

TEST_F(RequestQueueBounds, AReplyOfTenThousandErrorLinesLogsAFewAndACount)
{
    std::string reply = "HTTP/1.1 200 OK\r\n\r\n";
    for (int i = 0; i < 10000; ++i)
        reply += "NG brightness\r\n";
    // Put into the queue by hand, so the reply has a request to belong to without a connection.
    // The count line names its command.
    QueuedRequest request;
    request.command = CameraCommand::SetBrightness;
    request.text = "GET /probe HTTP/1.1\r\n\r\n";
    device.control.sendQueue.push_back(request);
    // handleReply takes a writable buffer without a length, so the text is copied and closed with
    // a NUL.
    std::vector<char> buffer(reply.begin(), reply.end());
    buffer.push_back('\0');
    host.clear();
    device.handleReply(buffer.data());
    // Three lines in full and a count of 9997 make up the 10000, and the bound of four documents
    // leaves no room for others.
    EXPECT_EQ(logsContaining("Error occured while executing"), 3u);
    EXPECT_EQ(logsContaining("9997 more error lines in the reply to SetBrightness"), 1u);
    EXPECT_LE(host.documents(TAV_RECORD_LOG_XML).size(), 4u);
}

TEST_F(RequestQueueBounds, APresetNumberedZeroGetsNoTourChildren)
{
    HostElement config("<Device Number=\"1\"><PTZ Enabled=\"1\"><Presets TourEnabled=\"1\" TourDwell=\"5\">"
                       "<Preset Number=\"0\" Name=\"Home\"/><Preset Number=\"2\" Name=\"Door\"><Tour Position=\"3\"/>"
                       "</Preset></Presets></PTZ></Device>");
    device.applyConfig(config.get(), false);
    const std::string described = describeDevice(device);
    // The element closes itself, which shows that preset 0 has no child, while preset 2 keeps its
    // position.
    EXPECT_NE(described.find("<Preset Number=\"0\" Name=\"Home\" />"), std::string::npos) << described;
    EXPECT_NE(described.find("<Preset Number=\"2\" Name=\"Door\"><Tour Position=\"3\" /></Preset>"), std::string::npos)
        << described;
}

} // namespace
