/*
 * Checks the HTTP request text that camera commands put on a device's send queue, and how a new
 * request treats those already waiting. A table drives most of it: each row builds a device,
 * adjusts it, queues one command and compares the queued request, or finds that none was queued.
 * The text depends on the command, its argument and value, and on device state such as stream
 * format, profile and input settings. Further tests cover the command names, the replacing of
 * waiting requests, and the header lines left out when address and token are empty.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/TavDevice.h"
#include "media/TavInput.h"
#include "support/CameraCommandPrint.h"

namespace {

// Ends every request from a device left with makeDevice's address and token. The two must be
// changed together, or every comparison with this text fails.
const char* const tail = " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic YWUkaM59x0YpbvG0\r\n\r\n";

std::unique_ptr<TavDevice> makeDevice(bool withInput)
{
    auto device = std::make_unique<TavDevice>(1);
    device->settings.ipAddress = "127.0.0.1";
    device->settings.authToken = "YWUkaM59x0YpbvG0";
    // Inputs have to be created before getInput(0) can give one; with a count of 0 the check below
    // skips the rate.
    device->setInputCount(withInput ? 1 : 0);
    if (TavInput* input = device->getInput(0))
        input->jpegSettings.rate = 20;
    return device;
}

// Switches quality and resolution requests to their mpeg4 parameter names, and makes
// SetVideoFormat send 1 instead of 0.
void mpeg4Device(TavDevice& d) { d.camera.streamFormat = 4; }
void multiprofileDevice(TavDevice& d)
{
    d.camera.multiprofile = true;
    // The profile number becomes part of the parameter names, as in profile1rate; profileTwo below
    // shows that it is taken from the device and not fixed.
    d.camera.profile = 1;
}
void makerDevice(TavDevice& d) { d.camera.oem = "Corvane"; }
// Uses the input without a null check, as slowMakerInput, audioInput and fullFrameMask do, so rows
// with these setups must have withInput true.
void slowInput(TavDevice& d) { d.getInput(0)->jpegSettings.rate = 12; }
void slowMakerInput(TavDevice& d)
{
    makerDevice(d);
    slowInput(d);
}
void audioInput(TavDevice& d) { d.getInput(0)->setAudioEnabled(true); }
// The expected maskarea ends in 27f and 1df, hexadecimal for 639 and 479: the 640 and the 480 are
// each sent less one, and in the opposite order to the one they are stored in.
void fullFrameMask(TavDevice& d) { d.getInput(0)->privacyMask = PrivacyMask {1, 0, 0, 0, 480, 640, 0}; }
void ntpServer(TavDevice& d) { d.settings.ntpServer = "pool.ntp.org"; }
void ntpServerMultiprofile(TavDevice& d)
{
    d.settings.ntpServer = "pool.ntp.org";
    // Sent as timefrequency=1, whereas the -1 of ntpServerNeverUpdates goes out unchanged.
    // Multiprofile devices also get other names for the server and time zone parameters, and
    // another zone number.
    d.settings.ntpFrequency = 9;
    d.camera.multiprofile = true;
}
void ntpServerNeverUpdates(TavDevice& d)
{
    d.settings.ntpServer = "127.0.0.1";
    d.settings.ntpFrequency = -1;
}
// Holds characters with a meaning inside a URL, and a line break that would end the request line
// and start a header of its own. Each has to arrive percent-encoded, for example & as %26 and the
// break as %0D%0A.
void hostileNtpServer(TavDevice& d) { d.settings.ntpServer = "a&b=c?d/e%f g\r\nX: y"; }
void profileTwo(TavDevice& d)
{
    d.camera.multiprofile = true;
    d.camera.profile = 2;
}

struct Case {
    CameraCommand command;
    // Changes the device after makeDevice and before the command is queued; nullptr leaves it as
    // made.
    void (*setup)(TavDevice&);
    bool withInput;
    // Handed to queueCommand next to the value. In the mask rows it picks the input: 1 on a device
    // with a single input queues nothing.
    int argument;
    // Text, as queueCommand takes it. Some commands ignore it and read the device instead:
    // SetAudioEnable with "1" sends 0 while the input's audio is off.
    const char* value;
    const char* head; // nullptr: nothing is queued
};

// Numbers are read leniently: "abc" counts as 0, "40%" as 40, and 99999999999 stops at 2147483647.
// Quality turns around on its way out, 1 becoming 4, 5 becoming 2 and 9 becoming 1, while 0, 10
// and unreadable text give 0. Resolution 5 passes for MPEG-4 but 7 falls back to 0. Free text such
// as a camera name or a profile's resolution is percent-encoded, so an & in it cannot add a
// parameter.
const Case cases[] = {
    {CameraCommand::SystemInformation, nullptr, true, 0, "", "GET /ini.htm"},
    {CameraCommand::SetCameraName, nullptr, true, 0, "Lobby-1", "GET /vb.htm?cameratitle=Lobby-1"},
    {CameraCommand::SetCameraName, nullptr, true, 0, "Main Entrance&x=1",
     "GET /vb.htm?cameratitle=Main%20Entrance%26x%3D1"},
    {CameraCommand::GetCameraName, nullptr, true, 0, "", "GET /vb.htm?gettitle"},
    {CameraCommand::SetVideoFormat, nullptr, true, 0, "7", "GET /vb.htm?imageformat=0"},
    {CameraCommand::SetVideoFormat, mpeg4Device, true, 0, "", "GET /vb.htm?imageformat=1"},
    {CameraCommand::GetVideoFormat, nullptr, true, 0, "", "GET /vb.htm?getformat"},
    {CameraCommand::SetBrightness, nullptr, true, 0, "55", "GET /vb.htm?brightness=55"},
    {CameraCommand::SetBrightness, nullptr, true, 0, "abc", "GET /vb.htm?brightness=0"},
    {CameraCommand::SetContrast, nullptr, true, 0, "  -7", "GET /vb.htm?contrast=-7"},
    {CameraCommand::SetSaturation, nullptr, true, 0, "40%", "GET /vb.htm?saturation=40"},
    {CameraCommand::SetSharpness, nullptr, true, 0, "3", "GET /vb.htm?sharpness=3"},
    {CameraCommand::SetHue, nullptr, true, 0, "99999999999", "GET /vb.htm?hue=2147483647"},
    {CameraCommand::SetQuality, nullptr, true, 0, "5", "GET /vb.htm?quality=2"},
    {CameraCommand::SetQuality, mpeg4Device, true, 0, "5", "GET /vb.htm?mpeg4quality=2"},
    {CameraCommand::SetQuality, nullptr, true, 0, "0", "GET /vb.htm?quality=0"},
    {CameraCommand::SetQuality, nullptr, true, 0, "10", "GET /vb.htm?quality=0"},
    {CameraCommand::SetQuality, nullptr, true, 0, "x", "GET /vb.htm?quality=0"},
    {CameraCommand::SetQuality, nullptr, true, 0, "1", "GET /vb.htm?quality=4"},
    {CameraCommand::SetQuality, nullptr, true, 0, "9", "GET /vb.htm?quality=1"},
    {CameraCommand::GetQuality, nullptr, true, 0, "", "GET /vb.htm?getlivequality"},
    {CameraCommand::GetQuality, mpeg4Device, true, 0, "", "GET /vb.htm?mpeg4quality"},
    {CameraCommand::GetResolution, nullptr, true, 0, "", "GET /vb.htm?getliveresolution"},
    {CameraCommand::GetResolution, mpeg4Device, true, 0, "", "GET /vb.htm?mpeg4resolution"},
    {CameraCommand::SetResolution, nullptr, true, 0, "3", "GET /vb.htm?resolution=3"},
    {CameraCommand::SetResolution, nullptr, true, 0, "7", "GET /vb.htm?resolution=0"},
    {CameraCommand::SetResolution, mpeg4Device, true, 0, "5", "GET /vb.htm?mpeg4resolution=5"},
    {CameraCommand::SetResolution, mpeg4Device, true, 0, "7", "GET /vb.htm?mpeg4resolution=0"},
    {CameraCommand::MotionMask, nullptr, true, 0, "fff0f0", "GET /vb.htm?motionblock=fff0f0"},
    {CameraCommand::MotionMask, nullptr, true, 0, "ff f&", "GET /vb.htm?motionblock=ff%20f%26"},
    {CameraCommand::MotionSensitivity, nullptr, true, 0, "4", "GET /vb.htm?motionlevel=4"},
    {CameraCommand::MotionEnable, nullptr, true, 0, "0", "GET /vb.htm?motionenable=1"},
    {CameraCommand::SetPrivacyVideoMaskArea, fullFrameMask, true, 0, "", "GET /vb.htm?maskarea=10000000027f1df"},
    {CameraCommand::SetPrivacyVideoMaskArea, nullptr, true, 1, "", nullptr},
    {CameraCommand::SetPrivacyVideoMaskArea, nullptr, false, 0, "", nullptr},
    {CameraCommand::GetPrivacyVideoMaskArea, nullptr, true, 0, "", nullptr},
    {CameraCommand::SetMPEG4Framerate, nullptr, true, 0, "", "GET /vb.htm?mpeg4framerate=1"},
    {CameraCommand::SetMPEG4Framerate, makerDevice, true, 0, "", "GET /vb.htm?mpeg4framerate=1"},
    {CameraCommand::SetMPEG4Framerate, slowInput, true, 0, "", "GET /vb.htm?mpeg4framerate=2"},
    {CameraCommand::SetMPEG4Framerate, slowMakerInput, true, 0, "", "GET /vb.htm?mpeg4framerate=3"},
    {CameraCommand::SetMPEG4Framerate, nullptr, false, 0, "", nullptr},
    {CameraCommand::GetFramerate, nullptr, true, 0, "", nullptr},
    {CameraCommand::SetAudioName, nullptr, true, 0, "Audio", nullptr},
    {CameraCommand::SetAudioEnable, nullptr, true, 0, "1", "GET /vb.htm?audioenable=0"},
    {CameraCommand::SetAudioEnable, audioInput, true, 0, "", "GET /vb.htm?audioenable=1"},
    {CameraCommand::SetAudioEnable, nullptr, false, 0, "", nullptr},
    {CameraCommand::SetNTPServer, nullptr, true, 0, "pool.ntp.org", nullptr},
    {CameraCommand::SetNTPServer, ntpServer, true, 0, "",
     "GET /vb.htm?sntpfqdn=pool.ntp.org&timezone=12&setdaylight=0&timefrequency=1"},
    {CameraCommand::SetNTPServer, ntpServerMultiprofile, true, 0, "",
     "GET /vb.htm?ntpfqdn=pool.ntp.org&wintimezone=28&setdaylight=0&timefrequency=1"},
    {CameraCommand::SetNTPServer, ntpServerNeverUpdates, true, 0, "",
     "GET /vb.htm?sntpfqdn=127.0.0.1&timezone=12&setdaylight=0&timefrequency=-1"},
    {CameraCommand::SetNTPServer, hostileNtpServer, true, 0, "",
     "GET /vb.htm?sntpfqdn=a%26b%3Dc%3Fd%2Fe%25f%20g%0D%0AX%3A%20y&timezone=12&setdaylight=0&timefrequency=1"},
    {CameraCommand::SetAlarmOutputState, nullptr, true, 0, "-3", "GET /vb.htm?setgioout0data=1"},
    {CameraCommand::SetAlarmOutputState, nullptr, true, 0, "0", "GET /vb.htm?setgioout0data=0"},
    {CameraCommand::SetAlarmOutputState, multiprofileDevice, true, 0, "1", "GET /vb.htm?giooutalwayson=1"},
    {CameraCommand::SetDefaultRS485Configuration, nullptr, true, 0, "",
     "GET /vb.htm?set485speed=2&set485type=0&set485id=1"},
    {CameraCommand::SendRS485PTZCommand, nullptr, true, 0, "FF010004200025", "GET /vb.htm?rs485output=FF010004200025"},
    {CameraCommand::GetMultiprofileNumbers, multiprofileDevice, true, 0, "", "GET /vb.htm?getnumprofile"},
    {CameraCommand::GetMultiprofileSupport, profileTwo, true, 2, "", "GET /vb.htm?supportprofile2"},
    {CameraCommand::GetMultiprofileRateStepNames, multiprofileDevice, true, 0, "", "GET /vb.htm?profile1ratename"},
    {CameraCommand::GetMultiprofileResolutionNames, profileTwo, true, 0, "", "GET /vb.htm?profile2resolutionname"},
    {CameraCommand::GetNowProfileSettings, multiprofileDevice, true, 0, "",
     "GET /vb.htm?profile1ratename&profile1resolutionname&getprofile1format&profile1resolution&profile1rate"
     "&profile1qmode&getprofile1quality&getprofile1bps&getprofile1xsize&getprofile1ysize&motionblock"
     "&motioncvalue&motionpercentage&maskarea&audiotype&audioinenable"},
    {CameraCommand::SetMultiprofileFormat, multiprofileDevice, true, 0, "H.264",
     "GET /vb.htm?profile1format=H.264&videocodec"},
    {CameraCommand::SetMultiprofileResolution, multiprofileDevice, true, 0, "1280x720",
     "GET /vb.htm?profile1resolution=1280x720&videocodec"},
    {CameraCommand::SetMultiprofileResolution, multiprofileDevice, true, 0, "1&videocodec",
     "GET /vb.htm?profile1resolution=1%26videocodec&videocodec"},
    {CameraCommand::SetMultiprofileRate, profileTwo, true, 0, "15", "GET /vb.htm?profile2rate=15&videocodec"},
    {CameraCommand::SetMultiprofileRate, multiprofileDevice, true, 0, "-1",
     "GET /vb.htm?profile1rate=4294967295&videocodec"},
    {CameraCommand::SetMultiprofileQuality, multiprofileDevice, true, 0, "5",
     "GET /vb.htm?profile1qmode=1&profile1quality=2&videocodec"},
    {CameraCommand::SetMultiprofileMotionSensitivity, multiprofileDevice, true, 0, "5",
     "GET /vb.htm?motioncvalue=50&motionpercentage=1"},
    {CameraCommand::SetMultiprofileMotionSensitivity, multiprofileDevice, true, 0, "-2",
     "GET /vb.htm?motioncvalue=0&motionpercentage=1"},
    {CameraCommand::SetMultiprofileAudioInEnable, audioInput, true, 0, "", "GET /vb.htm?audioinenable=1&videocodec"},
    {CameraCommand::SetMultiprofileAudioInEnable, nullptr, true, 0, "", "GET /vb.htm?audioinenable=0&videocodec"},
    {CameraCommand::SetMultiprofileAudioInEnable, nullptr, false, 0, "", nullptr},
    {CameraCommand::None, nullptr, true, 0, "5", nullptr},
};

TEST(CommandDispatcher, EveryCommandQueuesItsExactRequest)
{
    for (const Case& c : cases) {
        // A new device for each row, so that no request is left waiting for a later row to
        // replace.
        auto device = makeDevice(c.withInput);
        if (c.setup)
            c.setup(*device);
        // Drops whatever making and adjusting the device may have queued, so that the count below
        // is the command's own.
        device->control.sendQueue.clear();
        // Leaves a mark other than 0, read back as 1234, to tell a command that resets the pacing
        // from one that leaves it alone.
        device->control.pacing.attempted(1234 * 1000);
        device->queueCommand(c.command, c.argument, c.value);
        SCOPED_TRACE(std::string(cameraCommandName(c.command)) + " / " + c.value);
        if (!c.head) {
            EXPECT_TRUE(device->control.sendQueue.empty());
            // A command that queues nothing must not hurry the next connection either.
            EXPECT_EQ(1234, device->control.pacing.lastAttempt());
            continue;
        }
        // An ASSERT, because front() on an empty queue is undefined.
        ASSERT_EQ(1u, device->control.sendQueue.size());
        const QueuedRequest& request = device->control.sendQueue.front();
        EXPECT_EQ(std::string(c.head) + tail, request.text);
        EXPECT_EQ(c.command, request.command);
        EXPECT_EQ(c.argument, request.argument);
        EXPECT_TRUE(request.replyValues.empty());
        EXPECT_TRUE(request.replyErrors.empty());
        // Queueing sets the last attempt back to 0, so the new request need not wait out the pause
        // since the previous attempt.
        EXPECT_EQ(0, device->control.pacing.lastAttempt());
    }
}

// The log names a command by the camera's word for it: one word per command,
// none for a request made outside the table.
TEST(CommandDispatcher, EveryCommandHasAWordOfItsOwn)
{
    std::set<std::string> words;
    // The cast relies on the commands being numbered from 0 without gaps up to cameraCommandCount,
    // with None outside that range.
    for (size_t row = 0; row < cameraCommandCount; ++row) {
        const std::string word = cameraCommandName(static_cast<CameraCommand>(row));
        EXPECT_FALSE(word.empty()) << row;
        // insert reports false when the word is already in the set, which is how two commands
        // sharing one are found.
        EXPECT_TRUE(words.insert(word).second) << word;
    }
    EXPECT_STREQ("SetMPEG4Framerate", cameraCommandName(CameraCommand::SetMPEG4Framerate));
    EXPECT_STREQ("SendRS485PTZCommand", cameraCommandName(CameraCommand::SendRS485PTZCommand));
    EXPECT_STREQ("", cameraCommandName(CameraCommand::None));
}

// The newest value of a setting wins: its request takes the waiting one's
// place at the back, while a request on the wire is never touched.
TEST(CommandDispatcher, ARequestReplacesAWaitingOneOfTheSameSettingAtTheBack)
{
    auto device = makeDevice(true);
    // Reads the queue anew at each call, front first, so the checks below see its present order.
    auto heads = [&] {
        std::vector<std::string> found;
        for (const QueuedRequest& request : device->control.sendQueue)
            found.push_back(request.head);
        return found;
    };
    device->queueCommand(CameraCommand::SetHue, 0, "10");
    EXPECT_EQ(0, device->control.pacing.lastAttempt());
    device->queueCommand(CameraCommand::SetContrast, 0, "5");
    // Sets the mark again, since the first two requests have already put it at 0; otherwise the
    // check after the replacement would prove nothing.
    device->control.pacing.attempted(99 * 1000);
    // The queue goes from hue=10, contrast=5 to contrast=5, hue=20: the old hue request leaves the
    // front and the new one joins at the back.
    device->queueCommand(CameraCommand::SetHue, 0, "20");
    EXPECT_EQ(0, device->control.pacing.lastAttempt()) << "a replacing request brings the connection forward too";
    EXPECT_EQ(heads(), (std::vector<std::string> {"GET /vb.htm?contrast=5", "GET /vb.htm?hue=20"}));
    EXPECT_EQ(std::string("GET /vb.htm?hue=20") + tail, device->control.sendQueue.back().text);

    device->queueCommand(CameraCommand::GetMultiprofileSupport, 1, "");
    device->queueCommand(CameraCommand::GetMultiprofileSupport, 2, "");
    EXPECT_EQ(heads().size(), 4u) << "another argument is another setting";

    // Both go out with the same command and the same PtzPreset argument, so only the message text
    // can keep them apart.
    const std::string store3 = "ff0100030003", store4 = "ff0100030004";
    device->queueCommand(CameraCommand::SendRS485PTZCommand, TavDevice::PtzPreset, store3);
    device->queueCommand(CameraCommand::SendRS485PTZCommand, TavDevice::PtzPreset, store4);
    // Replaces the first store3 and moves behind store4, which is why the count is 4 + 2 = 6 and
    // not 7.
    device->queueCommand(CameraCommand::SendRS485PTZCommand, TavDevice::PtzPreset, store3);
    EXPECT_EQ(heads().size(), 6u) << "each preset message is a setting of its own";
    EXPECT_EQ(heads().back(), "GET /vb.htm?rs485output=" + store3);

    // On the wire: the front request of an open connection stays.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Any open descriptor makes the device look connected, and a pipe gives one without a network.
    // The front request, contrast=5, now counts as being sent.
    device->control.fd = pipeEnds[0];
    // Would replace contrast=5 if that were merely waiting; here both must stay, the old one in
    // front and the new one at the back.
    device->queueCommand(CameraCommand::SetContrast, 0, "6");
    EXPECT_EQ(heads().front(), "GET /vb.htm?contrast=5");
    EXPECT_EQ(heads().back(), "GET /vb.htm?contrast=6");
    // The pipe's read end was handed to control, so the test closes only the write end itself.
    device->control.close();
    ::close(pipeEnds[1]);
}

TEST(CommandDispatcher, TailOmitsEmptyHostAndToken)
{
    // No input is needed, as asking for the camera's name concerns the device alone.
    auto device = makeDevice(false);
    // Cleared before queueing, because the request text is put together when the command is
    // queued.
    device->settings.ipAddress.clear();
    device->settings.authToken.clear();
    device->queueCommand(CameraCommand::GetCameraName, 0, "");
    ASSERT_EQ(1u, device->control.sendQueue.size());
    // With neither header present, the request line is followed directly by the blank line that
    // ends the request.
    EXPECT_EQ("GET /vb.htm?gettitle HTTP/1.1\r\n\r\n", device->control.sendQueue.front().text);
}

} // namespace
