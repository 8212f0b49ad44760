/*
 * Gives a TavDevice small XML documents as the host would send them, then checks what it stored,
 * which requests it left in control.sendQueue and what it logged. Tests that need a known camera
 * call identify() first, then apply(), which parses the text and hands back the result of
 * applyConfig. No loop runs except in the test that looks up a time server by name, so a queued
 * request stays where the test can read it. The plug-in instance outlives a test, so the time
 * server tests put its ntpAddress back before they end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/PluginInstance.h"
#include "device/DeviceTestSupport.h"
#include "device/TavDevice.h"
#include "device/TavGio.h"
#include "media/TavInput.h"
#include "support/HostCapture.h"
#include "support/LocalNameServer.h"
#include "support/TestEnvironment.h"

namespace {

using namespace devicetest;

using Names = std::vector<std::string>;

// The device is declared after the clock and the host capture, so it is built when both are in
// place and destroyed before them.
class ApplyConfig : public testing::Test {
protected:
    // The number matches Number="3" in the documents that name a device.
    ApplyConfig() : device(3) { }

    // The parsed element lives only for this call. The result is the one from applyConfig, and it
    // is not a plain sign that something was read or queued: several tests expect false while a
    // request waits in the queue.
    bool apply(const std::string& text, bool created = false)
    {
        HostElement element(text);
        return device.applyConfig(element.get(), created);
    }

    // An identified, enabled camera with its input, as after the system information.
    void identify()
    {
        // Sets by hand what a camera's answer would otherwise supply. The queue is emptied last,
        // so whatever the calls above it left there cannot be mistaken for the effect of the
        // element under test.
        device.settings.ipAddress = "127.0.0.1";
        device.camera.name = "Lobby";
        device.camera.identified = true;
        device.setEnabled(true);
        device.setInputCount(1);
        device.setTriggerCount(1);
        device.setOutputCount(1);
        device.control.sendQueue.clear();
    }

    SteppedClock clock;
    HostCapture host;
    TavDevice device;
};

// An address alone is enough to ask the camera what it is, yet applyConfig still returns false.
TEST_F(ApplyConfig, NumberAndAddressOnlyQueueTheSystemInformation)
{
    device.setEnabled(true);
    EXPECT_FALSE(apply("<Device Number=\"3\" ipAddress=\"127.0.0.1\"/>"));
    EXPECT_EQ(queuedCommands(device), Names {"SystemInformation"});
    EXPECT_EQ(device.settings.authToken, "Og=="); // ":" with both credentials empty
    // Zero is also what lastAttempt() shows after new settings reach a stream, so here it means no
    // earlier attempt holds back the request.
    EXPECT_EQ(device.control.pacing.lastAttempt(), 0);
}

// The element is the one from the test above. The only difference is the missing setEnabled(true),
// so it is the enabled state that decides whether the question is queued.
TEST_F(ApplyConfig, DeviceNeverEnabledSendsNothing)
{
    EXPECT_FALSE(apply("<Device Number=\"3\" ipAddress=\"127.0.0.1\"/>"));
    EXPECT_TRUE(device.control.sendQueue.empty());
}

// A null element is accepted and reported as no change, so a caller need not check for one first.
TEST_F(ApplyConfig, NullElementChangesNothing) { EXPECT_FALSE(device.applyConfig(nullptr, false)); }

// Both the length and the value are limited: "00080" has five digits and gives 80, "123456" fails
// on its length and "70000" on its value. Signs, blanks, letters and an empty text refuse the
// whole attribute; "80abc" does not count as 80.
TEST_F(ApplyConfig, PortIsTakenOnlyAsOneToFiveDigitsUpTo65535)
{
    const struct {
        const char* text;
        bool taken;
        uint16_t port;
    } cases[] = {
        {"8080", true, 8080}, {"0", true, 0},      {"65535", true, 65535}, {"00080", true, 80},
        {"-1", false, 0},     {"80abc", false, 0}, {"70000", false, 0},    {"", false, 0},
        {"123456", false, 0}, {" 80", false, 0},   {"+80", false, 0},      {"0x50", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every row starts from 81, which no row sets. A refused text must leave 81 behind, and so
        // differs from "0", which is taken and stores 0.
        device.settings.cameraPort = 81;
        const bool changed = apply(std::string("<Device Port=\"") + c.text + "\"/>");
        EXPECT_EQ(changed, c.taken);
        EXPECT_EQ(device.settings.cameraPort, c.taken ? c.port : 81);
    }
}

// The address in the element is the one already set, so the losses checked here come from
// Enabled="0" alone.
TEST_F(ApplyConfig, DisabledDeviceForgetsTheCameraAndDropsEveryRequest)
{
    identify();
    // identify() gives no serial, so one is set here; otherwise the check for an empty serial
    // would prove nothing.
    device.camera.serial = "S1";
    EXPECT_TRUE(apply("<Device Enabled=\"0\" ipAddress=\"127.0.0.1\"/>"));
    EXPECT_TRUE(device.control.sendQueue.empty());
    EXPECT_EQ(device.camera.name, "");
    EXPECT_EQ(device.camera.serial, "");
    EXPECT_FALSE(device.isEnabled());
    EXPECT_FALSE(device.camera.infoReceived);
}

// The stream keeps its own copy of the address, port and token in its endpoint, so new device
// settings have to be carried over to it.
TEST_F(ApplyConfig, NewAddressCredentialsAndPortReachTheStreamAtOnce)
{
    identify();
    TavInput* input = device.getInput(0);
    // attempted() takes milliseconds and lastAttempt() gives seconds, so 1234 * 1000 is read back
    // as 1234. The value only has to differ from 0 to show whether the pacing was reset.
    input->pacing.attempted(1234 * 1000);
    apply("<Device ipAddress=\"127.0.0.2\" username=\"u\" password=\"p\" Port=\"8080\"/>");
    EXPECT_EQ(input->endpoint.ipAddress, "127.0.0.2");
    EXPECT_EQ(input->endpoint.cameraPort, 8080);
    // The token is "u:p" in Base64: name and password joined by a colon.
    EXPECT_EQ(input->endpoint.authToken, "dTpw");
    // With the last attempt forgotten, the stream need not wait out its interval before it
    // connects with the new values.
    EXPECT_EQ(input->pacing.lastAttempt(), 0);

    // The same values again leave the stream alone.
    input->pacing.attempted(1234 * 1000);
    apply("<Device ipAddress=\"127.0.0.2\" username=\"u\" password=\"p\" Port=\"8080\"/>");
    // Had the unchanged values reset the pacing, this would be 0, and each repeated document from
    // the host would make the stream connect anew.
    EXPECT_EQ(input->pacing.lastAttempt(), 1234);
}

// The host counts in percent and the camera up to its own maximum: brightness 60 with a maximum of
// 255 is sent as 60 * 255 / 100 = 153. A maximum of 0 turns scaling off, so hue 40 goes out as 40.
// Contrast="bad" is not a number and queues nothing.
TEST_F(ApplyConfig, PictureSettingsAreScaledToTheCameraRangeUnlessCreated)
{
    identify();
    device.getInput(0)->brightnessMax = 255;
    device.getInput(0)->hueMax = 0;
    const std::string element = "<Device><Video><Input Number=\"0\" Brightness=\"60\" Hue=\"40\" "
                                "Contrast=\"bad\"/></Video></Device>";
    // For an element that comes with the device's creation, the value is stored but not sent, and
    // the result is false.
    EXPECT_FALSE(apply(element, true));
    EXPECT_TRUE(device.control.sendQueue.empty());
    EXPECT_EQ(device.getInput(0)->getBrightness(), 60);

    // The brightness is already 60 from the call before, yet it is sent and reported as a change.
    // Requests follow from the attributes present, not from a comparison with the stored value.
    EXPECT_TRUE(apply(element, false));
    EXPECT_EQ((Names {"SetBrightness", "SetHue"}), queuedCommands(device));
    EXPECT_EQ(queuedValues(device, CameraCommand::SetBrightness, "brightness"), Names {"153"});
    EXPECT_EQ(queuedValues(device, CameraCommand::SetHue, "hue"), Names {"40"});
}

// Quality and size need commands that depend on the camera's kind, so they are passed over while
// the kind is unknown. The frame rate is kept on the input, where it needs no answer from the
// camera.
TEST_F(ApplyConfig, ChannelBeforeTheCameraIsIdentifiedOnlySetsTheFrameRate)
{
    identify();
    // The input made by identify() stays, so the channel still has something to be applied to.
    device.camera.forgetIdentity();
    EXPECT_FALSE(apply("<Device><Codec><Encoder><Channel Number=\"0\" Framerate=\"12\" Quality=\"5\" "
                       "Width=\"720\" Height=\"480\"/></Encoder></Codec></Device>"));
    EXPECT_TRUE(device.control.sendQueue.empty());
    EXPECT_EQ(device.getInput(0)->getFrameRate(), 12);
}

// Each channel attribute asks a single-profile camera and a multi-profile one
// (once it knows the profile in use) with their own commands, in the order
// the element is read whatever its attribute order.
TEST_F(ApplyConfig, ChannelAttributesQueueTheCommandsOfTheCamerasKind)
{
    // Some values are translated on the way. Quality 5 is sent as 2 to both kinds; Sensitivity 7
    // becomes level 3 for a single-profile camera and 70 for one with profiles. Standard 4 also
    // changes what follows it: size and quality then go out as mpeg4resolution and mpeg4quality,
    // and Framerate 12, which alone queues nothing on a single-profile camera, is sent as
    // mpeg4framerate=4. Width without Height, and a Standard the kind does not accept, queue
    // nothing.
    const struct {
        bool multiprofile;
        const char* attributes;
        // The result of applyConfig, which is independent of the requests: Enabled="0" returns
        // true with nothing queued, while Mask and Sensitivity queue a request and return false.
        bool changed;
        Names requests; // command and request line
    } cases[] = {
        {false, "Enabled=\"0\"", true, {}},
        {true, "Enabled=\"0\"", true, {}},
        {false,
         "Standard=\"4\"",
         true,
         {"SetVideoFormat GET /vb.htm?imageformat=1", "GetQuality GET /vb.htm?mpeg4quality",
          "GetResolution GET /vb.htm?mpeg4resolution"}},
        {true,
         "Standard=\"5\"",
         true,
         {"SetMultiprofileFormat GET /vb.htm?profile1format=H.264&videocodec",
          "GetNowProfileSettings GET /vb.htm?profile1ratename&profile1resolutionname&getprofile1format&prof"
          "ile1resolution&profile1rate&profile1qmode&getprofile1quality&getprofile1bps&getprofile1xsize&get"
          "profile1ysize&motionblock&motioncvalue&motionpercentage&maskarea&audiotype&audioinenable"}},
        {false, "Standard=\"0\"", false, {}},
        {true, "Standard=\"9\"", false, {}},
        {false, "Width=\"720\" Height=\"480\"", true, {"SetResolution GET /vb.htm?resolution=1"}},
        {true,
         "Width=\"1280\" Height=\"720\"",
         true,
         {"SetMultiprofileResolution GET /vb.htm?profile1resolution=1280x720&videocodec"}},
        {false, "Width=\"720\"", false, {}},
        {false, "Framerate=\"12\"", true, {}},
        {true, "Framerate=\"12\"", true, {"SetMultiprofileRate GET /vb.htm?profile1rate=12&videocodec"}},
        {false,
         "Standard=\"4\" Framerate=\"12\"",
         true,
         {"SetVideoFormat GET /vb.htm?imageformat=1", "GetQuality GET /vb.htm?mpeg4quality",
          "GetResolution GET /vb.htm?mpeg4resolution", "SetMPEG4Framerate GET /vb.htm?mpeg4framerate=4"}},
        {false, "Quality=\"5\"", true, {"SetQuality GET /vb.htm?quality=2"}},
        {true,
         "Quality=\"5\"",
         true,
         {"SetMultiprofileQuality GET /vb.htm?profile1qmode=1&profile1quality=2&videocodec"}},
        {false, "Mask=\"FF\"", false, {"MotionMask GET /vb.htm?motionblock=ffffffffffffffffffffffff"}},
        {true, "Mask=\"FF\"", false, {"MotionMask GET /vb.htm?motionblock=" + std::string(128, 'F')}},
        {false, "Sensitivity=\"7\"", false, {"MotionSensitivity GET /vb.htm?motionlevel=3"}},
        {true,
         "Sensitivity=\"7\"",
         false,
         {"SetMultiprofileMotionSensitivity GET /vb.htm?motioncvalue=70&motionpercentage=1"}},
        {false,
         "Sensitivity=\"7\" Mask=\"FF\" Quality=\"5\" Framerate=\"12\""
         " Height=\"480\" Width=\"720\" Standard=\"4\" Enabled=\"1\"",
         true,
         {"SetVideoFormat GET /vb.htm?imageformat=1", "GetQuality GET /vb.htm?mpeg4quality",
          "GetResolution GET /vb.htm?mpeg4resolution", "SetResolution GET /vb.htm?mpeg4resolution=0",
          "SetMPEG4Framerate GET /vb.htm?mpeg4framerate=4", "SetQuality GET /vb.htm?mpeg4quality=2",
          "MotionMask GET /vb.htm?motionblock=ffffffffffffffffffffffff",
          "MotionSensitivity GET /vb.htm?motionlevel=3"}},
        {true,
         "Sensitivity=\"7\" Mask=\"FF\" Quality=\"5\" Framerate=\"12\""
         " Height=\"720\" Width=\"1280\" Standard=\"5\" Enabled=\"1\"",
         true,
         {"SetMultiprofileFormat GET /vb.htm?profile1format=H.264&videocodec",
          "GetNowProfileSettings GET /vb.htm?profile1ratename&profile1resolutionname&getprofile1format&prof"
          "ile1resolution&profile1rate&profile1qmode&getprofile1quality&getprofile1bps&getprofile1xsize&get"
          "profile1ysize&motionblock&motioncvalue&motionpercentage&maskarea&audiotype&audioinenable",
          "SetMultiprofileResolution GET /vb.htm?profile1resolution=1280x720&videocodec",
          "SetMultiprofileRate GET /vb.htm?profile1rate=12&videocodec",
          "SetMultiprofileQuality GET /vb.htm?profile1qmode=1&profile1quality=2&videocodec",
          "MotionMask GET /vb.htm?motionblock=" + std::string(128, 'F'),
          "SetMultiprofileMotionSensitivity GET /vb.htm?motioncvalue=70&motionpercentage=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.multiprofile ? "profile " : "single ") << c.attributes);
        // Each row gets a new device, because a row changes how later ones are worded: after
        // Standard="4" the same Quality="5" is sent under another name.
        TavDevice camera(3);
        camera.settings.ipAddress = "127.0.0.1";
        camera.camera.name = "Lobby";
        camera.camera.identified = true;
        camera.setEnabled(true);
        camera.setInputCount(1);
        camera.camera.multiprofile = c.multiprofile;
        if (c.multiprofile) // the profile walk settled on profile 1
            camera.camera.profile = camera.getInput(0)->profileId = 1;
        // Enabling the camera and adding an input may have queued requests of their own; the lists
        // below hold only what the channel element causes.
        camera.control.sendQueue.clear();
        HostElement element(std::string("<Device><Codec><Encoder><Channel Number=\"0\" ") + c.attributes +
                            "/></Encoder></Codec></Device>");
        EXPECT_EQ(camera.applyConfig(element.get(), false), c.changed);
        Names requests;
        // The text is cut before " HTTP/", which leaves the method and the path, so headers and
        // authorization play no part. Comparing whole lists also catches a wrong order and any
        // extra request.
        for (const QueuedRequest& request : camera.control.sendQueue)
            requests.push_back(std::string(cameraCommandName(request.command)) + " " +
                               request.text.substr(0, request.text.find(" HTTP/")));
        EXPECT_EQ(requests, c.requests);
    }
}

// The same attribute lands in different blocks. Without a profile, 7 is stored as 2 in the single
// and the multiple blocks, while the request carries 3. With a profile, the profile block keeps 7
// unscaled.
TEST_F(ApplyConfig, SensitivityIsStoredOnlyWhereTheInputDetectsMotion)
{
    identify();
    TavInput* input = device.getInput(0);
    const std::string element =
        "<Device><Codec><Encoder><Channel Number=\"0\" Sensitivity=\"7\"/></Encoder></Codec></Device>";
    apply(element);
    EXPECT_EQ(input->singleBlock.sensitivity, 2);
    EXPECT_EQ(input->multipleBlocks.sensitivity, 2);
    EXPECT_EQ(input->profileBlock.sensitivity, 0);
    EXPECT_EQ(queuedValues(device, CameraCommand::MotionSensitivity, "motionlevel"), Names {"3"});

    // Only the input's profile changes here, not the camera's multiprofile flag, so it is
    // profileId that selects the block.
    input->profileId = 1;
    apply(element);
    EXPECT_EQ(input->profileBlock.sensitivity, 7);
    // The old 2 proves little by itself, since 7 would be stored as 2 again; the 7 in the profile
    // block above is what shows the new target.
    EXPECT_EQ(input->multipleBlocks.sensitivity, 2);
}

// The host gives a corner and a size, the mask keeps two corners: left 10 with width 20 gives
// right 30, and top 30 with height 40 gives bottom 70. Only a mask with all four values 0 is
// disabled; a height of 5 alone enables it.
TEST_F(ApplyConfig, PrivacyMaskFollowsTheEnabledRuleAndTheProfileScaling)
{
    identify();
    TavInput* input = device.getInput(0);
    const struct {
        bool multiprofile;
        int left, width, top, height;
        // The order is top before left and bottom before right, unlike the fields above, so the
        // rows are easy to misread.
        PrivacyMask expected; // enabled, extra1, top, left, bottom, right, extra2
        bool overflow;
    } cases[] = {
        {false, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0}, false},
        {false, 0, 0, 0, 5, {1, 0, 0, 0, 5, 0, 0}, false},
        {false, 10, 20, 30, 40, {1, 0, 30, 10, 70, 30, 0}, false},
        {true, 128, 256, 72, 144, {1, 0, 48, 64, 144, 192, 0}, false}, // 1280 x 720 to 640 x 480
        {true, 1000, 1000, 0, 100, {1, 0, 0, 0, 0, 0, 0}, true},       // beyond the frame
        {true, -10, 20, 0, 100, {1, 0, 0, 0, 0, 0, 0}, true},
    };
    // These are the frame that profile coordinates are scaled from. For the fourth row, x is
    // multiplied by 640 / 1280 and y by 480 / 720: left 128 becomes 64, right 384 becomes 192, top
    // 72 becomes 48 and bottom 216 becomes 144. Rows without multiprofile are not scaled.
    input->largestWidth = 1280;
    input->largestHeight = 720;
    input->profileId = 1; // a camera with profiles has settled on one
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.width << "," << c.top << "," << c.height);
        device.camera.multiprofile = c.multiprofile;
        device.control.sendQueue.clear();
        // Records from an earlier row would otherwise count for this one, and a row that must not
        // log would find the line of a row that did.
        host.clear();
        apply("<Device><Video><Input Number=\"0\"><Mask Left=\"" + std::to_string(c.left) + "\" Width=\"" +
              std::to_string(c.width) + "\" Top=\"" + std::to_string(c.top) + "\" Height=\"" +
              std::to_string(c.height) + "\"/></Input></Video></Device>");
        const PrivacyMask& mask = input->privacyMask;
        // A mask outside the frame, such as left 1000 plus width 1000 against 1280, or a negative
        // left, stays enabled but has all its corners set to 0.
        EXPECT_EQ(mask.enabled, c.expected.enabled);
        EXPECT_EQ(mask.left, c.expected.left);
        EXPECT_EQ(mask.top, c.expected.top);
        EXPECT_EQ(mask.right, c.expected.right);
        EXPECT_EQ(mask.bottom, c.expected.bottom);
        // The request is queued for every row, including the disabled mask and those beyond the
        // frame.
        EXPECT_EQ(queuedCommands(device), Names {"SetPrivacyVideoMaskArea"});
        bool logged = false;
        for (const std::string& line : host.documents(TAV_RECORD_LOG_XML))
            logged = logged || line.find("Privacy mask exceeded mask region 127.0.0.1") != std::string::npos;
        EXPECT_EQ(logged, c.overflow);
    }
}

// The second element with Number 2 replaces the name "Door" but leaves the tour positions of the
// first in place. A preset without a number is skipped.
TEST_F(ApplyConfig, PresetsReplaceEveryPresetAndTourPosition)
{
    EXPECT_TRUE(apply("<Device><PTZ Enabled=\"1\"><Presets TourEnabled=\"1\" TourDwell=\"5\" TourIdle=\"9\">"
                      "<Preset Number=\"2\" Name=\"Door\"><Tour Position=\"3\"/><Tour Position=\"7\"/></Preset>"
                      "<Preset Number=\"2\" Name=\"Gate\"/><Preset Name=\"NoNumber\"/>"
                      "</Presets></PTZ></Device>"));
    EXPECT_TRUE(device.settings.ptzEnabled);
    EXPECT_TRUE(device.reportedPtzEnabled());
    ASSERT_EQ(device.tourPlan.presets.size(), 1u);
    EXPECT_EQ(device.tourPlan.presets[2], "Gate");
    // Tour positions count from 1 in the document and from 0 in the array, so positions 3 and 7
    // are at indexes 2 and 6. The value stored is the number of the preset.
    EXPECT_EQ(device.tourPlan.tourPositions[2], 2);
    EXPECT_EQ(device.tourPlan.tourPositions[6], 2);
    EXPECT_TRUE(device.tourPlan.tourEnabled);
    EXPECT_EQ(device.tourPlan.tourDwell, 5);
    EXPECT_EQ(device.tourPlan.tourIdle, 9);

    // Dwell and idle are read only together with TourEnabled.
    EXPECT_TRUE(apply("<Device><PTZ><Presets TourDwell=\"50\"/></PTZ></Device>"));
    // A Presets element is the full list: one that holds no preset empties the map and sets every
    // tour position back to 0.
    EXPECT_TRUE(device.tourPlan.presets.empty());
    for (int position : device.tourPlan.tourPositions)
        EXPECT_EQ(position, 0);
    // TourEnabled is missing from the second document, so its dwell of 50 is ignored and the
    // earlier 5 stays.
    EXPECT_EQ(device.tourPlan.tourDwell, 5);
}

TEST_F(ApplyConfig, APresetNamedBeyondItsBoundIsKeptWithTheNameCutAtACharacter)
{
    std::string name;
    for (int i = 0; i < 22; ++i)
        name += "\xe6\x9d\xb1"; // three bytes each: 66 in all
    EXPECT_TRUE(apply("<Device><PTZ><Presets><Preset Number=\"4\" Name=\"" + name +
                      "\"><Tour Position=\"1\"/><Tour Position=\"9\"/></Preset></Presets></PTZ></Device>"));
    ASSERT_EQ(device.tourPlan.presets.count(4), 1u);
    // Of the 66 bytes 63 are kept, which is 21 whole characters; a cut at 64 would leave the first
    // byte of the next one and make the text invalid UTF-8.
    EXPECT_EQ(device.tourPlan.presets[4], name.substr(0, 63));
    // The tour positions are still read after the name has been cut, so an overlong name costs
    // nothing but its end.
    EXPECT_EQ(device.tourPlan.tourPositions[0], 4);
    EXPECT_EQ(device.tourPlan.tourPositions[8], 4);
    size_t lines = 0;
    for (const std::string& line : host.documents(TAV_RECORD_LOG_XML))
        lines += line.find("preset names cut to 64 bytes: 1") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u);
}

// A schedule that changes every half hour of the week is kept; one above the
// bound is refused in one log line, and the one kept before stays.
TEST_F(ApplyConfig, AHalfHourScheduleIsKeptAndOneAboveTheBoundRefused)
{
    identify();
    // Builds one entry for each half hour, with hours counted through the week: entry 3 starts at
    // hour 1, minute 30. With 336 entries, 7 * 48, the last one starts at hour 167, minute 30.
    auto schedule = [](int entries) {
        std::string text = "<Schedule>";
        for (int i = 0; i < entries; ++i)
            text += "<Entry FirstHour=\"" + std::to_string(i / 2) + "\" LastHour=\"" + std::to_string(i / 2) +
                    "\" FirstMinute=\"" + std::to_string(i % 2 * 30) + "\" LastMinute=\"59\" Record=\"1\"/>";
        return text + "</Schedule>";
    };
    // The kept element's lines: one for each of its entries.
    auto entries = [](const KeptElement& kept) {
        // Counts in the printed form of the kept element. Depth 1 restricts it to lines directly
        // below the Schedule element.
        size_t n = 0;
        for (size_t i = 0; i < kept.printed().lineCount(); ++i)
            n += kept.printed().lineDepth(i) == 1 && std::string(kept.printed().lineText(i), 6) == "<Entry";
        return n;
    };
    // Counts over all log records since the test began, so it must be 0 before the large schedule
    // is applied for the later 1 to belong to that schedule.
    auto refusals = [&] {
        size_t n = 0;
        for (const std::string& line : host.documents(TAV_RECORD_LOG_XML))
            n += line.find("element above") != std::string::npos ? 1 : 0;
        return n;
    };
    TavInput* input = device.getInput(0);
    const std::string week = schedule(336);
    EXPECT_TRUE(apply("<Device><Video><Input Number=\"0\">" + week + "</Input></Video><Audio><Input Number=\"0\">" +
                      week + "</Input></Audio></Device>"));
    EXPECT_EQ(entries(input->videoSchedule), 336u);
    EXPECT_EQ(entries(input->audioSchedule), 336u);
    EXPECT_EQ(refusals(), 0u);

    const std::string tooLarge = schedule(1000);
    apply("<Device><Video><Input Number=\"0\">" + tooLarge + "</Input></Video></Device>");
    EXPECT_EQ(entries(input->videoSchedule), 336u);
    EXPECT_EQ(refusals(), 1u);
}

// identify() set both counts to 1 and the host says 0. Obeying the host would take away outputs
// the camera really has.
TEST_F(ApplyConfig, TriggerCountsComeFromTheCameraNotTheHost)
{
    identify();
    apply("<Device><Trigger Inputs=\"0\" Outputs=\"0\"/></Device>");
    EXPECT_EQ(device.triggerCount, 1);
    EXPECT_EQ(device.outputCount, 1);
    EXPECT_NE(device.getOutput(0), nullptr);
}

TEST_F(ApplyConfig, TimeServerIsResolvedAndSentOnlyWhenTheCameraLacksIt)
{
    identify();
    // The plug-in instance is shared with other tests, so its address is saved here and restored
    // below before the last checks.
    const std::string saved = pluginInstance().ntpAddress;
    pluginInstance().ntpAddress = "127.0.0.1";
    device.updateNtpServer();
    // A numeric address needs no lookup, so the server is known and the request queued by the time
    // the call returns.
    EXPECT_EQ(device.settings.ntpServer, "127.0.0.1");
    EXPECT_EQ(queuedCommands(device), Names {"SetNTPServer"});
    device.control.sendQueue.clear();
    // The configured address only has to appear somewhere in what the camera reports; here it
    // stands between two other words and still counts as present.
    device.cameraNtpServer = "pool 127.0.0.1 backup";
    device.updateNtpServer();
    EXPECT_TRUE(device.control.sendQueue.empty());

    // Without a configured server the camera is given this host's address.
    pluginInstance().ntpAddress.clear();
    device.control.localAddress = "127.0.0.5";
    device.updateNtpServer();
    pluginInstance().ntpAddress = saved;
    EXPECT_EQ(device.settings.ntpServer, "127.0.0.5");
    // The camera's own record is updated along with the request, so it now holds the address just
    // sent.
    EXPECT_EQ(device.cameraNtpServer, "127.0.0.5");
    EXPECT_EQ(queuedCommands(device), Names {"SetNTPServer"});
}

// A time server given by its name is looked up while the loop goes on; the
// camera is told its address once the name server has answered.
TEST_F(ApplyConfig, ATimeServerNameIsResolvedWithoutHoldingTheLoop)
{
    identify();
    LocalNameServer server;
    server.add("time.test", "127.0.0.7");
    // Declared after the name server whose address it uses, so it is destroyed while that server
    // still exists.
    ResolverServers servers(server.address(), 500, 2);
    const std::string saved = pluginInstance().ntpAddress;
    pluginInstance().ntpAddress = "time.test";
    device.control.sendQueue.clear();
    device.updateNtpServer();
    EXPECT_TRUE(device.control.sendQueue.empty()) << "nothing yet: the lookup runs";
    // The name server answers from a thread of its own, and the stream's
    // refused connect makes a turn of the loop return at once: the turns are
    // bounded by real time, not by their count.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Each turn waits at most 50 milliseconds. If no answer comes, the loop ends soon after three
    // seconds and the checks below fail, instead of the test hanging.
    while (device.control.sendQueue.empty() && std::chrono::steady_clock::now() < deadline) {
        Readiness ready;
        // The plug-in and the device both add their descriptors to one set, but only the plug-in
        // processes it here; that is enough for the answer to arrive and the request to be queued.
        pluginInstance().collectFds(ready);
        device.collectFds(ready);
        pollReady(ready, 50);
        pluginInstance().processFds(ready);
    }
    pluginInstance().ntpAddress = saved;
    EXPECT_EQ(device.settings.ntpServer, "127.0.0.7");
    EXPECT_EQ(queuedCommands(device), Names {"SetNTPServer"});
    // However many turns the loop took, the name was asked for once; a turn does not start the
    // lookup again while one is running.
    EXPECT_EQ(server.queries(), 1);
}

} // namespace
