/*
 * Checks how the device treats a reply once it arrives, apart from the multiprofile details. The
 * front request decides which fields a reply may change, and answering removes that request
 * whether the reply succeeded or not. Error lines in the body are logged and the reply still
 * applies, while an HTTP error status stops it before it reaches the camera record. The boolean
 * result tells the caller whether the reported state changed, which is why the tests check it
 * along with the fields and the queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/ReplyTestSupport.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

using Names = std::vector<std::string>;

// Looks for a fragment in any log document captured so far, so neither the order nor the number of
// entries matters. The text is compared in its XML form.
bool logged(HostCapture& host, const std::string& text)
{
    for (const std::string& document : host.documents(TAV_RECORD_LOG_XML)) {
        if (document.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// The same body would set the stream format to 4 if a format request were waiting. With an empty
// queue there is no command to say what it means, so the format stays 0 and the result is false.
TEST(ReplyHandler, AReplyWithoutARequestIsIgnored)
{
    auto device = replyDevice();
    EXPECT_FALSE(answer(*device, "HTTP/1.1 200 OK\r\n\r\nOK getformat=1\r\n"));
    EXPECT_EQ(0, device->camera.streamFormat);
}

TEST(ReplyHandler, ErrorLinesAreLoggedAndTheReplyStillApplies)
{
    StderrCapture quiet;
    HostCapture host;
    auto device = replyDevice();
    // This request is at the front when the exchange below queues SetBrightness behind it. The
    // reply therefore answers SetHue although its text speaks of brightness, which shows that
    // replies are matched by position and not by content.
    device->queueCommand(CameraCommand::SetHue, 0, "1");
    EXPECT_TRUE(exchange(*device, CameraCommand::SetBrightness, "HTTP/1.1 200 OK\r\n\r\nNG brightness\r\n"));
    EXPECT_TRUE(logged(host, "Error occured while executing brightness"));
    // The entry also names the address of the device, so errors from several cameras can be told
    // apart.
    EXPECT_TRUE(logged(host, "127.0.0.1"));
    // The front request was answered and removed; the one behind stays.
    ASSERT_EQ(1u, device->control.sendQueue.size());
    EXPECT_EQ(CameraCommand::SetBrightness, device->control.sendQueue.front().command);
}

// The reply hides the bytes 01 and 1B in an error line. Both must be gone from the log, while the
// printable rest of the escape sequence, [2J, stays.
TEST(ReplyHandler, CameraControlCharactersNeverReachTheLog)
{
    StderrCapture quiet;
    HostCapture host;
    auto device = replyDevice();
    EXPECT_TRUE(exchange(*device, CameraCommand::SetHue, "NG hue\x01\x1b[2J\r\n"));
    std::vector<std::string> documents = host.documents(TAV_RECORD_LOG_XML);
    ASSERT_FALSE(documents.empty());
    // In an XML document such bytes would show up as character references, so that is the spelling
    // searched for.
    EXPECT_EQ(std::string::npos, documents.back().find("&#x01;"));
    EXPECT_EQ(std::string::npos, documents.back().find("&#x1B;"));
    EXPECT_TRUE(logged(host, "Error occured while executing hue[2J"));
}

TEST(ReplyHandler, AnErrorStatusLeavesTheDeviceAsItWas)
{
    StderrCapture quiet;
    HostCapture host;
    auto device = replyDevice();
    // These values are set beforehand so that a reply applied by mistake would show. The body of
    // the 401 page even carries a valid OEMMaker line, which must not replace the stored one.
    device->camera.name = "ZT-9150";
    device->camera.supportBrightness = true;
    device->camera.oem = "Corvane";
    const std::string page =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\nOEMMaker=Other\r\n";
    EXPECT_FALSE(exchange(*device, CameraCommand::SystemInformation, page));
    // The failed request is removed all the same, otherwise it would block those behind it.
    EXPECT_TRUE(device->control.sendQueue.empty());
    EXPECT_EQ("ZT-9150", device->camera.name);
    EXPECT_TRUE(device->camera.supportBrightness);
    EXPECT_EQ("Corvane", device->camera.oem);
    EXPECT_FALSE(device->camera.infoReceived);
    EXPECT_TRUE(logged(host, "HTTP/1.1 401 Unauthorized 127.0.0.1"));

    // A 500 for a set command also ends there: the name is not asked for again, as it would be
    // after an accepted SetCameraName.
    EXPECT_FALSE(exchange(*device, CameraCommand::SetCameraName, "HTTP/1.0 500 Internal Server Error\r\n\r\n", 0, "x"));
    EXPECT_TRUE(device->control.sendQueue.empty());
}

// A bare OK carries no values, so the result here depends on the command alone. A new command
// needs its own row, since neighbours can differ: MotionMask gives true and MotionEnable false.
TEST(ReplyHandler, SingleProfileRepliesAnswerWhetherTheReportChanged)
{
    struct Case {
        CameraCommand command;
        bool result;
    };
    const Case cases[] = {
        {CameraCommand::GetCameraName, true},
        {CameraCommand::SetVideoFormat, true},
        {CameraCommand::SetBrightness, true},
        {CameraCommand::SetContrast, true},
        {CameraCommand::SetSaturation, true},
        {CameraCommand::SetSharpness, true},
        {CameraCommand::SetHue, true},
        {CameraCommand::SetQuality, true},
        {CameraCommand::MotionMask, true},
        {CameraCommand::MotionSensitivity, true},
        {CameraCommand::SetPrivacyVideoMaskArea, true},
        {CameraCommand::SetMPEG4Framerate, true},
        {CameraCommand::SetAudioEnable, true},
        {CameraCommand::SetResolution, false},
        {CameraCommand::MotionEnable, false},
        {CameraCommand::SetAlarmOutputState, false},
        {CameraCommand::SetDefaultRS485Configuration, false},
        {CameraCommand::SendRS485PTZCommand, false},
        {CameraCommand::SetMultiprofileMotionSensitivity, true},
        {CameraCommand::SetMultiprofileAudioInEnable, false},
    };
    for (const Case& c : cases) {
        auto device = replyDevice();
        const char* name = cameraCommandName(c.command);
        EXPECT_EQ(c.result, exchange(*device, c.command, "HTTP/1.1 200 OK\r\n\r\nOK\r\n", 0, "1")) << name;
        // None of these commands queues a follow-up, unlike SetCameraName, which has its own test.
        EXPECT_TRUE(device->control.sendQueue.empty()) << name;
    }
    // Commands that queue nothing still have their replies matched by command.
    for (CameraCommand command : {CameraCommand::GetPrivacyVideoMaskArea, CameraCommand::SetAudioName,
                                  CameraCommand::GetFramerate, CameraCommand::None}) {
        auto device = replyDevice();
        // Put into the queue by hand, because queueCommand would add nothing for these commands
        // and there would be no request to answer.
        QueuedRequest request;
        request.command = command;
        device->control.sendQueue.push_back(request);
        // Of these four only the privacy mask request reports a change, but the front request is
        // removed for each of them.
        EXPECT_EQ(command == CameraCommand::GetPrivacyVideoMaskArea, answer(*device, "OK\r\n"))
            << cameraCommandName(command);
        EXPECT_TRUE(device->control.sendQueue.empty());
    }
}

// The accepted name is not taken from the reply. A GetCameraName request is added at the end of
// the queue, so SetHue is still sent first, and the result is false because nothing has changed
// yet.
TEST(ReplyHandler, SetCameraNameAsksForTheNameBehindWaitingRequests)
{
    auto device = replyDevice();
    device->queueCommand(CameraCommand::SetCameraName, 0, "Lobby");
    device->queueCommand(CameraCommand::SetHue, 0, "3");
    EXPECT_FALSE(answer(*device, "OK cameratitle=Lobby\r\n"));
    EXPECT_EQ((Names {"SetHue", "GetCameraName"}), queuedCommands(*device));
}

// A reply without the expected key changes nothing. Code 1 selects format 4, and the unlisted code
// 7 falls back to 0 and still counts as a change. The codec of the input has to follow the
// camera's format both times.
TEST(ReplyHandler, VideoFormatReplySwitchesTheInput)
{
    auto device = replyDevice();
    EXPECT_FALSE(exchange(*device, CameraCommand::GetVideoFormat, "OK imageformat=1\r\n"));
    EXPECT_EQ(0, device->camera.streamFormat);
    EXPECT_TRUE(exchange(*device, CameraCommand::GetVideoFormat, "OK getformat=1\r\n"));
    EXPECT_EQ(4, device->camera.streamFormat);
    EXPECT_EQ(4, device->getInput(0)->codec);
    EXPECT_TRUE(exchange(*device, CameraCommand::GetVideoFormat, "OK getformat=7\r\n"));
    EXPECT_EQ(0, device->camera.streamFormat);
    EXPECT_EQ(0, device->getInput(0)->codec);
}

// Code 0 is refused and the old setting stays. Code 3 is kept as sent in the JPEG settings, while
// getQuality gives it on the device's own scale as 4.
TEST(ReplyHandler, QualityReplyNeedsAPositiveCode)
{
    auto device = replyDevice();
    TavInput* input = device->getInput(0);
    input->jpegSettings.quality = 1;
    EXPECT_FALSE(exchange(*device, CameraCommand::GetQuality, "OK getlivequality=0\r\n"));
    EXPECT_EQ(1, input->jpegSettings.quality);
    EXPECT_TRUE(exchange(*device, CameraCommand::GetQuality, "OK getlivequality=3\r\n"));
    EXPECT_EQ(4, input->getQuality());
    EXPECT_EQ(3, input->jpegSettings.quality);

    // Without an input there is nowhere to store the quality, so even a valid code gives false.
    auto bare = replyDevice(false);
    EXPECT_FALSE(exchange(*bare, CameraCommand::GetQuality, "OK getlivequality=3\r\n"));
}

// The stream format decides which key is read: mpeg4resolution is ignored at format 0 and used at
// format 4. The video mode then picks the size, so MPEG-4 code 2 is 720x224 in mode 0 and 720x288
// in mode 1. An unknown code such as 9 falls back to 360x240, but a negative one is refused.
TEST(ReplyHandler, ResolutionReplySetsTheSizeOfTheCode)
{
    struct Case {
        int streamFormat;
        int videoMode;
        const char* reply;
        bool result;
        int width;
        int height;
    };
    const Case cases[] = {
        {0, 0, "OK getliveresolution=2\r\n", true, 720, 240}, {0, 1, "OK getliveresolution=3\r\n", true, 720, 576},
        {0, 0, "OK getliveresolution=9\r\n", true, 360, 240}, {0, 0, "OK getliveresolution=-1\r\n", false, 1, 1},
        {0, 0, "OK mpeg4resolution=2\r\n", false, 1, 1},      {4, 0, "OK mpeg4resolution=2\r\n", true, 720, 224},
        {4, 1, "OK mpeg4resolution=2\r\n", true, 720, 288},   {4, 0, "OK mpeg4resolution=6\r\n", true, 720, 480},
    };
    for (const Case& c : cases) {
        auto device = replyDevice();
        device->camera.streamFormat = c.streamFormat;
        device->camera.videoMode = c.videoMode;
        TavInput* input = device->getInput(0);
        // No code gives a size of 1x1, so it marks the rows in which the input must stay
        // untouched.
        input->setWidth(1);
        input->setHeight(1);
        EXPECT_EQ(c.result, exchange(*device, CameraCommand::GetResolution, c.reply)) << c.reply;
        EXPECT_EQ(c.width, input->width) << c.reply;
        EXPECT_EQ(c.height, input->height) << c.reply;
    }
}

} // namespace
