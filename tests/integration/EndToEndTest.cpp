// The plug-in against the camera simulator over loopback: the manager is
// driven cycle by cycle in this thread as the host's Read would, with the
// host's documents posted as Write and IOCTL would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "core/PluginInstance.h"
#include "device/TavDevice.h"
#include "manager/Manager.h"
#include "support/HostCapture.h"
#include "support/TavcamPicture.h"
#include "support/TavcamProcess.h"
#include "support/TestEnvironment.h"

namespace {

// Starts a simulator process in each test, posts XML documents to an ipManager and turns its loop
// by hand until a condition holds. What the plug-in delivers is read back from HostCapture, and
// what the camera received from the simulator's request and RS485 logs, so each direction is
// checked at its far end. Several tests first wait until the camera streams or is identified, note
// how many requests or events there are, then act and judge what came after that mark. This limit
// is real time, even where the plug-in's clock is stepped.
constexpr int kWaitMs = 20000;

std::string cameraElement(int number, int port, const std::string& extra = "")
{
    // The Basic token in the expected requests is the Base64 form of this user name and password,
    // so a change here must be made there too. extra is inserted as it stands and has to be
    // well-formed XML.
    return "<Device Number=\"" + std::to_string(number) + "\" Enabled=\"1\" ipAddress=\"127.0.0.1\" Port=\"" +
           std::to_string(port) + "\" username=\"root\" password=\"pw\">" + extra + "</Device>";
}

std::string framerate(int fps)
{
    return "<Video Inputs=\"1\"/><Codec><Encoder Number=\"0\"><Channel Number=\"0\" Framerate=\"" +
           std::to_string(fps) + "\"/></Encoder></Codec>";
}

std::string devicesDocument(const std::string& devices)
{
    return "<Ostrel Delta=\"1\"><Devices ID=\"2490368\">" + devices + "</Devices></Ostrel>";
}

class EndToEnd : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Devices close their sockets before the simulator goes away.
        for (auto& slot : manager.devices)
            slot.reset();
        // The value lives in the shared plug-in instance, not in the fixture, so a test that
        // shortens it would otherwise change the reconnect timing of the tests run after it.
        pluginInstance().secondsPerConnect = 300;
    }

    void post(HostMessageId id, const std::string& text)
    {
        // The message points into this string instead of owning a copy. A std::list leaves its
        // elements where they are when it grows, so messages posted earlier keep valid pointers; a
        // vector could move the strings.
        texts.push_back(text);
        manager.post(id, new HostMessage {texts.back().data(), static_cast<uint32_t>(texts.back().size()), 0});
    }
    // Runs the loop's passes until done() or the time is up.
    bool runUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The condition is tested after a pass, never before the first one, so a call always gives
        // the manager at least one turn. The deadline is looked at between passes and does not cut
        // a pass short.
        while (std::chrono::steady_clock::now() < deadline) {
            // Posted documents are handled before the poll, so the same pass can already act on
            // them.
            manager.processMessages();
            manager.pollCycle();
            if (done())
                return true;
        }
        return false;
    }
    // Returns a snapshot by value. Later passes do not add to it, so a test has to call again to
    // see newer frames.
    std::vector<CapturedRecord> videoFrames() { return host.ofKind(TAV_RECORD_VIDEO_FRAME); }
    std::vector<std::string> connectedEvents()
    {
        std::vector<std::string> out;
        for (const std::string& event : host.documents(TAV_RECORD_EVENT_XML))
            if (event.find("Connected=") != std::string::npos)
                out.push_back(event);
        return out;
    }

    ScratchDirectory scratch;
    HostCapture host;
    std::list<std::string> texts;
    // Declared last and therefore destroyed first, while the texts its messages point into and the
    // host capture still exist.
    ipManager manager;
};

TEST_F(EndToEnd, ACameraIsIdentifiedAndEveryFrameArrivesWholeAndInOrder)
{
    TavcamProcess tavcam({"--fps", "30"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, tavcam.port(1), framerate(30))));
    ASSERT_TRUE(runUntil([&] { return videoFrames().size() >= 40; }));

    // The first request is the system information page, byte for byte.
    std::vector<TavcamRequest> requests = tavcam.requests(1);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].bytes,
              "GET /ini.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic cm9vdDpwdw==\r\n\r\n");

    std::vector<CapturedRecord> frames = videoFrames();
    uint64_t previous = 0;
    std::set<uint64_t> seen;
    int decoded = 0;
    for (const CapturedRecord& frame : frames) {
        EXPECT_EQ(frame.record.source, 0x260100u);
        EXPECT_EQ(frame.record.format, 0x1000008u);
        EXPECT_EQ(frame.record.kind, static_cast<uint32_t>(TAV_RECORD_VIDEO_FRAME));
        EXPECT_LT(frame.record.milliseconds, 1000);
        TavcamStamp stamp = readTavcamStamp(frame.payload);
        // Without a stamp the fields read below would mean nothing, so the test ends here instead
        // of going on.
        ASSERT_TRUE(stamp.found);
        EXPECT_TRUE(stamp.intact) << "frame " << stamp.frame << " damaged";
        EXPECT_EQ(stamp.camera, 1);
        // A repeated stamp would also fail the order check below; the set tells a frame delivered
        // twice apart from one that merely came late.
        EXPECT_TRUE(seen.insert(stamp.sentMicros).second) << "delivered twice";
        EXPECT_GT(static_cast<uint64_t>(stamp.sentMicros), previous) << "out of order";
        previous = static_cast<uint64_t>(stamp.sentMicros);
        int width = 0, height = 0;
        std::string error;
        // Decoding stops after three successes. A frame that does not decode is not counted, and a
        // later one can take its place, so the check after the loop asks for three decodable
        // frames among the 40 or more.
        if (decoded < 3 && decodesAsJpeg(frame.payload, width, height, error)) {
            EXPECT_GT(width, 0);
            ++decoded;
        }
    }
    EXPECT_EQ(decoded, 3);

    // "Connected" 1 reaches the host before the first frame of the connection.
    auto records = host.records();
    // records.size() stands for not found: without a Connected report before the first frame it
    // stays that large, and the comparison at the end fails. The loop stops at the first frame, so
    // a later report cannot hide a missing one.
    size_t firstFrame = 0, firstConnected = records.size();
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].record.kind == TAV_RECORD_VIDEO_FRAME) {
            firstFrame = i;
            break;
        }
        if (records[i].record.kind == TAV_RECORD_EVENT_XML &&
            records[i].payload.find("Connected=\"1\"") != std::string::npos && firstConnected == records.size())
            firstConnected = i;
    }
    EXPECT_LT(firstConnected, firstFrame);
}

TEST_F(EndToEnd, ABrokenStreamIsReportedOnceAndReopened)
{
    TavcamProcess tavcam({"--fps", "30"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, tavcam.port(1), framerate(30))));
    // Let identification settle: its restart of the stream is a break too.
    ASSERT_TRUE(runUntil([&] {
        auto events = connectedEvents();
        return !events.empty() && events.back().find("Connected=\"1\"") != std::string::npos &&
               tavcam.log(1, "request").size() >= 4 && videoFrames().size() >= 30;
    }));
    // Taken once the events have settled, so index before is the report of the break caused here
    // and before + 1 that of the reopening.
    size_t before = connectedEvents().size();
    ASSERT_TRUE(tavcam.ok("drop 1"));
    ASSERT_TRUE(runUntil([&] { return connectedEvents().size() >= before + 2; }));
    auto events = connectedEvents();
    EXPECT_NE(events[before].find("Connected=\"0\""), std::string::npos);
    EXPECT_NE(events[before + 1].find("Connected=\"1\""), std::string::npos);
    size_t framesAtBreak = videoFrames().size();
    ASSERT_TRUE(runUntil([&] { return videoFrames().size() >= framesAtBreak + 10; }));
    // Ten more frames have passed since the reopening, which gives a repeated report time to turn
    // up.
    EXPECT_EQ(connectedEvents().size(), before + 2) << "no further reports while streaming";
}

TEST_F(EndToEnd, HostSettingsReachTheCameraByteExact)
{
    TavcamProcess tavcam({"--fps", "10"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, tavcam.port(1), framerate(10))));
    ASSERT_TRUE(runUntil([&] { return videoFrames().size() >= 3; }));
    // Requests up to this index belong to the start-up; the ones from here on are searched for the
    // settings.
    size_t known = tavcam.requests(1).size();

    post(ConfigurationMessage,
         devicesDocument("<Device Number=\"1\"><Video><Input Number=\"0\" Brightness=\"60\" Hue=\"10\"/></Video>"
                         "<Codec><Encoder Number=\"0\"><Channel Number=\"0\" Quality=\"9\"/></Encoder></Codec>"
                         "</Device>"));
    ASSERT_TRUE(runUntil([&] { return tavcam.requests(1).size() >= known + 3; }));
    std::vector<std::string> heads;
    std::vector<TavcamRequest> requests = tavcam.requests(1);
    for (size_t i = known; i < requests.size(); ++i) {
        const std::string& bytes = requests[i].bytes;
        // The video stream sends its own requests to the same camera, and they may fall between
        // the settings. Leaving them out keeps the order of the rest.
        if (bytes.find("sjpeg.cgi") == std::string::npos)
            heads.push_back(bytes);
    }
    const std::string tail = " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic cm9vdDpwdw==\r\n\r\n";
    ASSERT_GE(heads.size(), 3u);
    // The camera's range is 0..255: 60 % is 153, 10 % is 25.
    EXPECT_EQ(heads[0], "GET /vb.htm?brightness=153" + tail);
    // 10 % of 255 is 25.5, so the fraction is dropped and not rounded up.
    EXPECT_EQ(heads[1], "GET /vb.htm?hue=25" + tail);
    EXPECT_EQ(heads[2], "GET /vb.htm?quality=1" + tail);
}

TEST_F(EndToEnd, ASilentCameraTimesOutAndTheRequestIsRetried)
{
    SteppedClock clock;
    // Matches the 30 second step below, which makes the retry due without going through the
    // default interval of 300.
    pluginInstance().secondsPerConnect = 30;
    TavcamProcess tavcam({"--fault", "1 silent"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, tavcam.port(1))));
    // The request must have reached the camera before the clock moves; otherwise the steps would
    // not measure the wait for its answer.
    ASSERT_TRUE(runUntil([&] { return tavcam.waitForRequests(1, 1, 0); }));

    auto timeouts = [&] {
        size_t n = 0;
        for (const std::string& log : host.documents(TAV_RECORD_LOG_XML))
            if (log.find("timeout receiving") != std::string::npos)
                ++n;
        return n;
    };
    clock.advanceSeconds(9);
    manager.pollCycle();
    EXPECT_EQ(timeouts(), 0u);
    // 9 seconds brought no time-out and 9 + 2 = 11 must bring exactly one, so the limit lies
    // between the two.
    clock.advanceSeconds(2);
    manager.pollCycle();
    EXPECT_EQ(timeouts(), 1u);

    // The fault is lifted before the retry falls due, so the camera can answer the second request.
    ASSERT_TRUE(tavcam.ok("clear 1"));
    clock.advanceSeconds(30);
    ASSERT_TRUE(runUntil([&] { return tavcam.requests(1).size() >= 2; }));
    std::vector<TavcamRequest> requests = tavcam.requests(1);
    EXPECT_EQ(requests[1].bytes, requests[0].bytes) << "the same request again";
}

// The report's own "Device" element, sent back as configuration, re-applies
// every setting the camera holds, in the order the element is read.
TEST_F(EndToEnd, AReportSentBackReappliesEverySettingOnTheCamera)
{
    TavcamProcess tavcam({"--fps", "10"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, tavcam.port(1), framerate(10))));
    auto identified = [&] {
        auto reports = host.documents(TAV_RECORD_CONFIG_XML);
        return !reports.empty() && reports.back().find("Name=\"TC-110\"") != std::string::npos &&
               videoFrames().size() >= 3;
    };
    ASSERT_TRUE(runUntil(identified));
    // Let the requests that identification queued go out first.
    auto* camera = static_cast<TavDevice*>(manager.device(1));
    // Anything still queued would be sent after the mark taken next and be mistaken for a setting
    // from the report.
    ASSERT_TRUE(runUntil([&] { return camera->control.sendQueue.empty(); }));
    size_t known = tavcam.requests(1).size();

    TiXmlDocument report;
    report.Parse(host.documents(TAV_RECORD_CONFIG_XML).back().c_str());
    TiXmlElement* root = report.FirstChildElement("Ostrel");
    ASSERT_NE(root, nullptr);
    // Gives the report the same Delta that devicesDocument writes, so it is posted in the form of
    // the other configuration documents.
    root->SetAttribute("Delta", 1);
    TiXmlPrinter printer;
    report.Accept(&printer);
    // post takes a std::string and stores its own copy, so the message does not depend on the
    // printer's buffer.
    post(ConfigurationMessage, printer.CStr());

    const std::vector<std::string> expected = {"maskarea",    "brightness",  "contrast",      "saturation",
                                               "sharpness",   "hue",         "resolution",    "quality",
                                               "motionblock", "motionlevel", "setgioout0data"};
    auto settings = [&] {
        std::vector<std::string> keys;
        std::vector<TavcamRequest> requests = tavcam.requests(1);
        for (size_t i = known; i < requests.size(); ++i) {
            const std::string& bytes = requests[i].bytes;
            if (bytes.compare(0, 12, "GET /vb.htm?") != 0)
                continue;
            // The prefix is 12 characters long and the first equals sign ends the key: in GET
            // /vb.htm?brightness=153 it is at 22, and 22 - 12 leaves the ten letters of
            // brightness.
            keys.push_back(bytes.substr(12, bytes.find('=') - 12));
        }
        return keys;
    };
    ASSERT_TRUE(runUntil([&] { return settings().size() >= expected.size(); }));
    // The wait ends at eleven or more keys, but the lists must be equal, so an extra, missing or
    // misplaced setting fails.
    EXPECT_EQ(settings(), expected);
}

// The host's PTZ commands, written as a recorder writes them, come out of the
// camera's RS485 port as Pelco D messages.
TEST_F(EndToEnd, PtzCommandsReachTheHeadAsPelcoD)
{
    TavcamProcess tavcam;
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, tavcam.port(1), framerate(5))));
    ASSERT_TRUE(runUntil([&] {
        auto* camera = static_cast<TavDevice*>(manager.device(1));
        // The device does not exist until the configuration has been processed, hence the null
        // test. Waiting for an empty queue keeps start-up requests out of the way of the PTZ
        // commands.
        return camera && camera->camera.infoReceived && camera->control.sendQueue.empty();
    }));

    auto ptz = [&](int opcode, const char* parm) {
        post(CommandMessage, "<Ostrel><PTZ ID=\"2490368\"><Devices ID=\"2490368\"><Device Number=\"1\"><Video>"
                             "<Input Number=\"0\" Opcode=\"" +
                                 std::to_string(opcode) + "\" Parm=\"" + parm +
                                 "\"/></Video></Device></Devices></PTZ></Ostrel>");
    };
    ptz(34, "32.7"); // pan right
    ptz(53, "10");   // then tilt up: a diagonal move
    ptz(32, "0");    // stop
    ptz(60, "5");    // go to preset 5
    ASSERT_TRUE(runUntil([&] { return tavcam.rs485(1).size() >= 4; }));
    std::vector<TavcamRs485> sent = tavcam.rs485(1);
    ASSERT_EQ(sent.size(), 4u);
    // Bytes are sync ff, address, two command bytes, pan speed, tilt speed and a checksum, the sum
    // of the bytes after the sync modulo 256. In the second message 0a joins right (02) and up
    // (08), and 01 + 00 + 0a + 09 + 09 gives 1d. Stop has no command bits, so its sum is just the
    // address, 01.
    const char* expected[] = {"ff0100021f0022", "ff01000a09091d", "ff010000000001", "ff01000700050d"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].hex, expected[i]);
        EXPECT_TRUE(sent[i].checksumValid);
    }
    EXPECT_EQ(sent[3].meaning, "goto-preset 5");
}

// A newer camera's H.264 profile stream, written one frame after the other,
// is a stream a real decoder plays.
TEST_F(EndToEnd, AProfileStreamOfH264FramesDecodes)
{
    TavcamProcess tavcam({"--kind", "multiprofile"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    post(ConfigurationMessage, devicesDocument(cameraElement(1, tavcam.port(1), framerate(30))));
    auto h264Frames = [&] {
        std::vector<CapturedRecord> frames;
        for (const CapturedRecord& frame : videoFrames())
            if (frame.record.format == 0x1000040u)
                frames.push_back(frame);
        return frames;
    };
    ASSERT_TRUE(runUntil([&] { return h264Frames().size() >= 60; }));
    std::vector<CapturedRecord> frames = h264Frames();
    EXPECT_EQ(frames.front().record.frameType, 1) << "delivery starts at a key unit";
    {
        // The inner block closes the file, and so flushes it, before the decoder opens it by name.
        std::ofstream file(scratch.file("camera.h264"), std::ios::binary);
        for (const CapturedRecord& frame : frames)
            file << frame.payload;
    }
    // With -xerror a decoding error ends ffmpeg with a failure, and timeout makes a hang fail as
    // well. The null output decodes the frames without writing a result.
    std::string command = "timeout 60 ffmpeg -nostdin -v error -xerror -i '" + scratch.file("camera.h264") +
                          "' -f null - 2>'" + scratch.file("ffmpeg.err") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream errors(scratch.file("ffmpeg.err"));
    std::string firstError;
    std::getline(errors, firstError);
    // Errors may be printed although the exit status is 0, so the first line of the error output
    // is checked too.
    EXPECT_EQ(firstError, "");
}

} // namespace
