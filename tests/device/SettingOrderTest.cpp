#include <gtest/gtest.h>

#include <string>

#include "camera/ReplyTestSupport.h"
#include "device/DeviceTestSupport.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

using devicetest::describeDevice;
using devicetest::HostElement;

// The system information of an older JPEG camera with audio, as it replies.
std::string olderInformation(int audio)
{
    return "HTTP/1.1 200 OK\r\n\r\nsupportmultiprofile=0\r\nOEMModel=TC-110\r\nSupportAudio=1\r\nVideoValid=1\r\n"
           "LiveQuality=2\r\nLiveResolution=1\r\nFormat=0\r\nAudioEnable=" +
           std::to_string(audio) + "\r\n";
}

// A stream that is open (a sentinel stands for the connection time): a
// restart would set it to 0.
const time_t OpenSince = 77;

class SettingOrder : public ::testing::Test {
protected:
    SettingOrder() : device(replyDevice())
    {
        input = device->getInput(0);
        input->pacing.attempted(OpenSince * 1000);
    }

    SteppedClock clock;
    HostCapture host;
    std::unique_ptr<TavDevice> device;
    TavInput* input = nullptr;
};

TEST_F(SettingOrder, AReplyThatRepeatsTheStreamsStateLeavesTheStreamRunning)
{
    struct Case {
        const char* name;
        bool audio;
        int rate;
    };
    const Case cases[] = {{"audio off", false, 30}, {"audio on", true, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device = replyDevice();
        input = device->getInput(0);
        input->setAudioEnabled(c.audio);
        input->setFrameRate(c.rate);
        const std::string request = input->streamRequest();
        input->pacing.attempted(OpenSince * 1000);
        exchange(*device, CameraCommand::SystemInformation, olderInformation(c.audio ? 1 : 0));
        EXPECT_EQ(input->pacing.lastAttempt(), OpenSince);
        EXPECT_EQ(input->streamRequest(), request);
        // And a second time, as after a reconnect of the control connection.
        exchange(*device, CameraCommand::SystemInformation, olderInformation(c.audio ? 1 : 0));
        EXPECT_EQ(input->pacing.lastAttempt(), OpenSince);
    }
}

TEST_F(SettingOrder, AReplyThatChangesWhatTheStreamAsksForRestartsItOnce)
{
    exchange(*device, CameraCommand::SystemInformation, olderInformation(1));
    EXPECT_TRUE(input->isAudioEnabled());
    EXPECT_EQ(input->pacing.lastAttempt(), 0);
    input->pacing.attempted(OpenSince * 1000);
    input->setFrameRate(input->getStreamFrameRate());
    EXPECT_EQ(input->pacing.lastAttempt(), OpenSince);
}

TEST_F(SettingOrder, TheHostsSettingMadeAfterARequestIsNotUndoneByItsReply)
{
    // Queued before the host's setting, which makes the reply older news than the setting.
    device->queueCommand(CameraCommand::SystemInformation, 0, "");
    input->setAudioEnabled(true); // the host, while the request is out
    answer(*device, olderInformation(0));
    EXPECT_TRUE(input->isAudioEnabled());

    // A request made after the host's setting tells of the camera as it is now.
    exchange(*device, CameraCommand::SystemInformation, olderInformation(0));
    EXPECT_FALSE(input->isAudioEnabled());
}

TEST_F(SettingOrder, AudioAskedForInTheDocumentThatCreatesTheDeviceWinsOverTheOlderCamerasInformation)
{
    TavDevice created(3);
    HostElement document("<Device Number=\"3\" Enabled=\"1\" ipAddress=\"127.0.0.1\" Port=\"80\" username=\"root\" "
                         "password=\"pw\"><Video Inputs=\"1\"/><Codec><Encoder Number=\"0\">"
                         "<AudioChannel Number=\"0\" Enabled=\"1\"/></Encoder></Codec></Device>");
    created.applyConfig(document.get(), true);
    ASSERT_NE(created.getInput(0), nullptr);
    ASSERT_FALSE(created.control.sendQueue.empty());
    EXPECT_EQ(created.control.sendQueue.front().command, CameraCommand::SystemInformation);

    answer(created, olderInformation(0));
    // The camera is told with the command of its generation, once it is known.
    bool toldToEnable = false;
    for (const QueuedRequest& request : created.control.sendQueue)
        toldToEnable = toldToEnable || request.command == CameraCommand::SetAudioEnable;
    EXPECT_TRUE(toldToEnable);
    TavInput* stream = created.getInput(0);
    EXPECT_TRUE(stream->isAudioEnabled());
    EXPECT_NE(stream->streamRequest().find("audiostream=1"), std::string::npos);
    const std::string report = describeDevice(created);
    const size_t channel = report.find("<AudioChannel ");
    ASSERT_NE(channel, std::string::npos);
    EXPECT_NE(report.find("Enabled=\"1\"", channel), std::string::npos) << report;
}

} // namespace
