// What the host sets before the camera has said what it is (the usual case:
// a recorder configures at Open) reaches the camera once it has, and the
// report then states what the camera was asked and runs at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/ReplyTestSupport.h"
#include "device/DeviceTestSupport.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

using devicetest::HostElement;
using Names = std::vector<std::string>;

const char* const ok = "HTTP/1.1 200 OK\r\n\r\n";

// A new camera as the host's first document creates it, with the host's
// settings of the camera (its "Video" with Inputs="1" first).
std::unique_ptr<TavDevice> configuredCamera(const std::string& settings)
{
    auto device = std::make_unique<TavDevice>(1);
    HostElement element("<Device Number=\"1\" Enabled=\"1\" ipAddress=\"127.0.0.1\" Port=\"80\">" + settings +
                        "</Device>");
    device->applyConfig(element.get(), true);
    return device;
}

// The requests waiting, as command and request line, leaving out the time
// server update.
Names waiting(const TavDevice& device)
{
    Names out;
    for (const QueuedRequest& request : device.control.sendQueue)
        if (request.command != CameraCommand::SetNTPServer)
            out.push_back(std::string(cameraCommandName(request.command)) + " " +
                          request.text.substr(0, request.text.find(" HTTP/")));
    return out;
}

// Answers the front request, which must be that command.
void answerFront(TavDevice& device, CameraCommand command, const std::string& reply)
{
    ASSERT_FALSE(device.control.sendQueue.empty());
    ASSERT_EQ(device.control.sendQueue.front().command, command);
    answer(device, ok + reply);
}

std::string reportedChannel(TavDevice& device, const char* attribute)
{
    TiXmlElement devices("Devices");
    device.describe(&devices);
    const TiXmlElement* channel = devices.FirstChildElement("Device")
                                      ->FirstChildElement("Codec")
                                      ->FirstChildElement("Encoder")
                                      ->FirstChildElement("Channel");
    return channel && channel->Attribute(attribute) ? channel->Attribute(attribute) : "";
}

// An older camera streaming MPEG-4 at its fastest rate (index 0).
std::string mpeg4Camera(const char* maker)
{
    return std::string("supportmultiprofile=0\r\nOEMMaker=") + maker +
           "\r\nOEMModel=TC-210\r\nSupportMPEG4=1\r\nVideoValid=1\r\nLiveQuality=2\r\nLiveResolution=1\r\n"
           "MPEG4Quality=3\r\nMPEG4Resolution=1\r\nMPEG4FrameRate=0\r\nVideoMode=0\r\nFormat=1\r\n";
}

TEST(SettingsBeforeIdentification, TheRateAskedOfAnMpeg4CameraIsSentAndIsTheRateReported)
{
    SteppedClock clock;
    HostCapture host;
    const struct {
        const char* maker;
        int asked;
        const char* request; // the index of the maker's ladder
        int runs;
    } cases[] = {
        {"Tavcam", 15, "mpeg4framerate=2", 15},
        {"Tavcam", 12, "mpeg4framerate=2", 15}, // the ladder's step for 11 to 15
        {"Corvane", 12, "mpeg4framerate=3", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maker << " " << c.asked);
        auto device = configuredCamera("<Video Inputs=\"1\"/><Codec><Encoder Number=\"0\"><Channel Number=\"0\" "
                                       "Framerate=\"" +
                                       std::to_string(c.asked) + "\"/></Encoder></Codec>");
        EXPECT_EQ(waiting(*device), Names {"SystemInformation GET /ini.htm"});
        TavInput* input = device->getInput(0);
        ASSERT_NE(input, nullptr);
        // The first stream, a JPEG one, is asked for at the host's rate.
        EXPECT_NE(input->streamRequest().find("setfps=" + std::to_string(c.asked) + " "), std::string::npos);

        answerFront(*device, CameraCommand::SystemInformation, mpeg4Camera(c.maker));
        EXPECT_EQ(waiting(*device), Names {std::string("SetMPEG4Framerate GET /vb.htm?") + c.request});
        // The camera's own record is kept: its quality and resolution.
        EXPECT_EQ(input->mpeg4Settings.quality, 3);
        EXPECT_EQ(input->mpeg4Settings.resolution, 1);
        EXPECT_EQ(input->getStreamFrameRate(), c.runs) << "the frames' time base";
        EXPECT_EQ(reportedChannel(*device, "Framerate"), std::to_string(c.runs));
    }
}

TEST(SettingsBeforeIdentification, EverySettingReachesTheCameraInItsRangeInTheOrderTheElementIsRead)
{
    // A camera that names no model is identified by its answer all the same.
    for (const char* model : {"OEMModel=TC-110\r\n", ""}) {
        SCOPED_TRACE(*model ? "a named model" : "no model named");
        SteppedClock clock;
        HostCapture host;
        const std::string video = "<Video Inputs=\"1\"><Input Number=\"0\" Hue=\"10\" Brightness=\"60\">"
                                  "<Mask Left=\"10\" Width=\"20\" Top=\"30\" Height=\"40\"/></Input></Video>";
        const std::string codec = "<Codec><Encoder Number=\"0\"><Channel Number=\"0\" Sensitivity=\"7\" Quality=\"9\" "
                                  "Width=\"720\" Height=\"240\" Framerate=\"10\"/></Encoder></Codec>";
        auto device = configuredCamera(video + codec);
        // A second document before the camera answers: the later value stands.
        HostElement again("<Device Number=\"1\"><Video><Input Number=\"0\" Brightness=\"40\"/></Video></Device>");
        device->applyConfig(again.get(), false);
        EXPECT_EQ(waiting(*device), Names {"SystemInformation GET /ini.htm"}) << "nothing in a range not known yet";

        answerFront(
            *device, CameraCommand::SystemInformation,
            std::string("supportmultiprofile=0\r\n") + model +
                "VideoValid=1\r\nSupportBrightness=1\r\n"
                "MaxBrightness=255\r\nBrightness=128\r\nSupportHue=1\r\nMaxHue=255\r\nHue=128\r\nLiveQuality=2\r\n"
                "LiveResolution=1\r\nFormat=0\r\nSupportMotion=1\r\nMotionSensitivity=2\r\n"
                "SupportMaskArea=1\r\nMaxMaskArea=1\r\nMaskArea00=\"0,0,0,0,0,0,0\"\r\n");
        EXPECT_EQ(waiting(*device),
                  (Names {"MotionEnable GET /vb.htm?motionenable=1",
                          "SetPrivacyVideoMaskArea GET /vb.htm?maskarea=10000a01e01d045",
                          "SetBrightness GET /vb.htm?brightness=102", "SetHue GET /vb.htm?hue=25",
                          "SetResolution GET /vb.htm?resolution=2", "SetQuality GET /vb.htm?quality=1",
                          "MotionSensitivity GET /vb.htm?motionlevel=3"}));
        EXPECT_EQ(reportedChannel(*device, "Framerate"), "10");
        EXPECT_EQ(reportedChannel(*device, "Width"), "720");
        EXPECT_EQ(reportedChannel(*device, "Height"), "240");
        EXPECT_EQ(reportedChannel(*device, "Quality"), "9");
    }
}

TEST(SettingsBeforeIdentification, AProfileCameraGetsItsStreamSettingsOnceItsProfileIsKnown)
{
    SteppedClock clock;
    HostCapture host;
    auto device = configuredCamera("<Video Inputs=\"1\"/><Codec><Encoder Number=\"0\"><Channel Number=\"0\" "
                                   "Framerate=\"12\" Quality=\"9\"/><AudioChannel Number=\"0\" Enabled=\"1\"/>"
                                   "</Encoder></Codec>");
    EXPECT_NE(device->getInput(0)->streamRequest().find("audiostream=1"), std::string::npos) << "pulled at once";
    answerFront(*device, CameraCommand::SystemInformation,
                "supportmultiprofile=1\r\nOEMModel=TC-320\r\nVideoValid=1\r\nformat=0\r\n");
    // The audio switch in the command of the camera's generation; no stream
    // setting before the profile is known.
    EXPECT_EQ(waiting(*device), (Names {"GetMultiprofileNumbers GET /vb.htm?getnumprofile",
                                        "SetMultiprofileAudioInEnable GET /vb.htm?audioinenable=1&videocodec"}));
    answerFront(*device, CameraCommand::GetMultiprofileNumbers, "OK getnumprofile=3\r\n");
    answerFront(*device, CameraCommand::SetMultiprofileAudioInEnable, "OK audioinenable\r\n");
    answerFront(*device, CameraCommand::GetMultiprofileSupport, "OK supportprofile1=1\r\n");
    answerFront(*device, CameraCommand::GetNowProfileSettings,
                "OK profile1ratename=30;25;15;10;5\r\nOK getprofile1format=H.264\r\nOK profile1rate=30\r\n"
                "OK profile1qmode=1\r\nOK getprofile1quality=2\r\nOK motionpercentage=1\r\n");
    // 12 is no step of the profile: the nearest is.
    EXPECT_EQ(waiting(*device),
              (Names {"SetMultiprofileRate GET /vb.htm?profile1rate=10&videocodec",
                      "SetMultiprofileQuality GET /vb.htm?profile1qmode=1&profile1quality=1&videocodec"}));
    // Until the camera says it runs at 10, the report says what it runs at.
    EXPECT_EQ(reportedChannel(*device, "Framerate"), "30");
    answerFront(*device, CameraCommand::SetMultiprofileRate, "OK profile1rate\r\n");
    answerFront(*device, CameraCommand::SetMultiprofileQuality, "OK profile1quality\r\n");
    answerFront(*device, CameraCommand::GetNowProfileSettings,
                "OK profile1ratename=30;25;15;10;5\r\nOK getprofile1format=H.264\r\nOK profile1rate=10\r\n"
                "OK profile1qmode=1\r\nOK getprofile1quality=2\r\nOK motionpercentage=1\r\n");
    EXPECT_EQ(reportedChannel(*device, "Framerate"), "10");
    EXPECT_EQ(device->getInput(0)->getStreamFrameRate(), 10);
}

// Settings the camera already has, as from a configuration file read back or
// a host that sends its document again once the camera is known, ask the
// camera nothing and restart nothing.
TEST(SettingsBeforeIdentification, WhatTheCameraAlreadyHasIsNotAskedAgain)
{
    SteppedClock clock;
    HostCapture host;
    const std::string document =
        "<Video Inputs=\"1\"><Input Number=\"0\" Brightness=\"50\"/></Video><Codec><Encoder Number=\"0\">"
        "<Channel Number=\"0\" Framerate=\"30\" Quality=\"4\" Width=\"640\" Height=\"480\"/></Encoder></Codec>";
    auto device = configuredCamera(document);
    answerFront(*device, CameraCommand::SystemInformation,
                "supportmultiprofile=0\r\nOEMMaker=Tavcam\r\nOEMModel=TC-210\r\nSupportMPEG4=1\r\nVideoValid=1\r\n"
                "SupportBrightness=1\r\nMaxBrightness=255\r\nBrightness=128\r\nMPEG4Quality=3\r\n"
                "MPEG4Resolution=1\r\nMPEG4FrameRate=0\r\nFormat=1\r\n");
    EXPECT_TRUE(waiting(*device).empty()) << waiting(*device).front();

    TavInput* input = device->getInput(0);
    input->pacing.attempted(77000); // a stream that is open: a restart would retry at once
    HostElement again("<Device Number=\"1\">" + document + "</Device>");
    device->applyConfig(again.get(), false);
    EXPECT_EQ(input->pacing.lastAttempt(), 77) << "a repeated setting restarts nothing";
}

// A configuration file kept from an MPEG-4 camera, read back when a JPEG
// camera answers at the address: asking it for MPEG-4 would leave no stream.
TEST(SettingsBeforeIdentification, AStreamTheCameraDoesNotOfferIsNotAskedFor)
{
    SteppedClock clock;
    HostCapture host;
    auto device = configuredCamera("<Video Inputs=\"1\"/><Codec><Encoder Number=\"0\"><Channel Number=\"0\" "
                                   "Standard=\"4\"/></Encoder></Codec>");
    answerFront(*device, CameraCommand::SystemInformation,
                "supportmultiprofile=0\r\nOEMModel=TC-110\r\nSupportMPEG4=0\r\nVideoValid=1\r\nFormat=0\r\n");
    EXPECT_TRUE(waiting(*device).empty()) << waiting(*device).front();
    EXPECT_EQ(device->getInput(0)->codec, 0);
    size_t lines = 0;
    for (const std::string& line : host.documents(TAV_RECORD_LOG_XML))
        lines += line.find("camera offers no Standard 4, the stream stays 0") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u);
}

} // namespace
