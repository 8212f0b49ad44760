/*
 * Checks how a TavDevice asks a multiprofile camera for its profiles and takes over the settings
 * of the one in use. The tests queue a request, answer it with literal reply text and then look at
 * the camera fields, the input and the requests waiting next. The ProfileWalk tests follow the
 * count reply into one support question at a time, and the ProfileSettings tests cover the replies
 * that describe a profile. Replies go straight to the handler, so the send queue alone shows what
 * would be asked next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/ReplyTestSupport.h"
#include "support/TestEnvironment.h"

namespace {

using Names = std::vector<std::string>;

// Answers the front request and returns the commands waiting afterwards.
Names answerFront(TavDevice& device, const std::string& reply)
{
    answer(device, reply);
    return queuedCommands(device);
}

std::unique_ptr<TavDevice> profileDevice()
{
    auto device = replyDevice();
    device->camera.multiprofile = true;
    return device;
}

// The count reply starts the walk at profile 1, and each answer of 0 moves it on by one. After
// profile 3, the count, nothing more is queued and the current profile goes back to 0.
TEST(ProfileWalk, UnsupportedProfilesAreWalkedToTheEnd)
{
    auto device = profileDevice();
    device->queueCommand(CameraCommand::GetMultiprofileNumbers, 0, "");
    EXPECT_EQ((Names {"GetMultiprofileSupport"}), answerFront(*device, "OK getnumprofile=3\r\n"));
    EXPECT_EQ(3, device->camera.profileCount);
    for (int profile = 1; profile <= 3; ++profile) {
        ASSERT_EQ(1u, device->control.sendQueue.size());
        const QueuedRequest& request = device->control.sendQueue.front();
        EXPECT_EQ(0u, request.text.find("GET /vb.htm?supportprofile" + std::to_string(profile) + " HTTP/1.1\r\n"));
        EXPECT_EQ(profile, request.argument);
        EXPECT_EQ(profile, device->camera.profile);
        answer(*device, "OK supportprofile" + std::to_string(profile) + "=0\r\n");
    }
    EXPECT_TRUE(device->control.sendQueue.empty());
    EXPECT_EQ(0, device->camera.profile);
}

// The value 1 alone is not enough: without the leading OK the walk goes from profile 1 to 2 and
// asks again, as it would after a 0.
TEST(ProfileWalk, ASupportLineWithoutOkCountsAsUnsupported)
{
    auto device = profileDevice();
    device->camera.profileCount = 3;
    device->camera.profile = 1;
    EXPECT_FALSE(exchange(*device, CameraCommand::GetMultiprofileSupport, "supportprofile1=1\r\n", 1));
    EXPECT_EQ(2, device->camera.profile);
    EXPECT_EQ((Names {"GetMultiprofileSupport"}), queuedCommands(*device));
}

// Profile 2 is below the count of 3, so a yes ends the walk there: the profile stays 2 and the
// next request reads its settings.
TEST(ProfileWalk, ASupportedProfileBelowTheCountIsRead)
{
    auto device = profileDevice();
    device->camera.profileCount = 3;
    device->camera.profile = 2;
    EXPECT_FALSE(exchange(*device, CameraCommand::GetMultiprofileSupport, "OK supportprofile2=1\r\n", 2));
    EXPECT_EQ(2, device->camera.profile);
    ASSERT_EQ((Names {"GetNowProfileSettings"}), queuedCommands(*device));
    EXPECT_EQ(0u, device->control.sendQueue.front().text.find("GET /vb.htm?profile2ratename&"));
}

// The boundary of the case above: profile 1 equals the count of 1, so a yes queues no settings
// read, and the profile is neither moved on nor reset to 0.
TEST(ProfileWalk, TheLastProfileIsNotTaken)
{
    auto device = profileDevice();
    device->camera.profileCount = 1;
    device->camera.profile = 1;
    EXPECT_FALSE(exchange(*device, CameraCommand::GetMultiprofileSupport, "OK supportprofile1=1\r\n", 1));
    EXPECT_TRUE(device->control.sendQueue.empty());
    EXPECT_EQ(1, device->camera.profile);
}

TEST(ProfileWalk, ProfileCountIsCappedAndNeedsTheKey)
{
    struct Case {
        const char* reply;
        int count;
        bool walks;
    };
    // Counts above 32 become 32, and 32 itself passes. A count of 0 is stored as 0 yet still puts
    // a request in the queue. A reply without the getnumprofile key leaves the -7 set below and
    // starts no walk.
    const Case cases[] = {
        {"OK getnumprofile=1000000\r\n", 32, true},
        {"OK getnumprofile=32\r\n", 32, true},
        {"OK getnumprofile=0\r\n", 0, true},
        {"OK numprofile=4\r\n", -7, false},
    };
    for (const Case& c : cases) {
        auto device = profileDevice();
        device->camera.profileCount = -7;
        EXPECT_FALSE(exchange(*device, CameraCommand::GetMultiprofileNumbers, c.reply));
        EXPECT_EQ(c.count, device->camera.profileCount) << c.reply;
        EXPECT_EQ(c.walks, !device->control.sendQueue.empty()) << c.reply;
    }
    // A camera that supports nothing ends the walk after at most 32 asks.
    auto device = profileDevice();
    exchange(*device, CameraCommand::GetMultiprofileNumbers, "OK getnumprofile=999\r\n");
    int asked = 0;
    // The limit of 100 ends the test with a failure, not a hang, should the walk run on past its
    // 32 questions.
    while (!device->control.sendQueue.empty() && asked < 100) {
        answer(*device, "OK\r\n");
        ++asked;
    }
    EXPECT_EQ(32, asked);
    EXPECT_EQ(0, device->camera.profile);
}

const char* const profileSettings = "HTTP/1.1 200 OK\r\n\r\n"
                                    "OK profile1ratename=25;;5\r\n"
                                    "OK profile1resolutionname=640x480;320x240;1280x720;720x1280\r\n"
                                    "OK getprofile1format=H.264\r\n"
                                    "OK profile1resolution=1280x720\r\n"
                                    "OK profile1rate=15\r\n"
                                    "OK profile1qmode=1\r\n"
                                    "OK getprofile1quality=2\r\n"
                                    "OK getprofile1bps=512K\r\n"
                                    "OK getprofile1xsize=640\r\n"
                                    "OK getprofile1ysize=480\r\n"
                                    "OK motionblock=FFFFFFFF0000000080000000\r\n"
                                    "OK motioncvalue=42\r\n"
                                    "OK motionpercentage=0\r\n"
                                    "OK maskarea=000000000000000\r\n"
                                    "OK audiotype=G.726\r\n"
                                    "OK audioinenable=1\r\n";

// The empty entry in 25;;5 is dropped and the steps come out as 5,25. The size comes from the
// resolution word, not from the 640 and 480 of xsize and ysize. With qmode 1 the quality word 2
// gives quality 6.
TEST(ProfileSettings, TheProfileInUseIsAppliedToTheInput)
{
    auto device = profileDevice();
    device->camera.profile = 1;
    TavInput* input = device->getInput(0);
    EXPECT_TRUE(exchange(*device, CameraCommand::GetNowProfileSettings, profileSettings));
    EXPECT_EQ("5,25", device->camera.rateSteps);
    ASSERT_EQ(4u, device->camera.resolutions.size());
    EXPECT_EQ(1u, input->profileId);
    EXPECT_EQ(5, input->codec);
    EXPECT_EQ(6, input->quality);
    EXPECT_EQ(1280, input->width);
    EXPECT_EQ(720, input->height);
    EXPECT_EQ(15, input->frameRate);
    EXPECT_EQ(0xFF, input->profileBlock.mask[0]);
    EXPECT_EQ(0x00, input->profileBlock.mask[4]);
    // The ninth byte is sent as 80 and stored as 10 hex, so the mask is not a plain copy of the
    // reply's bytes.
    EXPECT_EQ(0x10, input->profileBlock.mask[8]);
    EXPECT_EQ(4, input->profileBlock.sensitivity);
    EXPECT_TRUE(input->isAudioEnabled());
    EXPECT_EQ(5, input->audioFormat);
    EXPECT_EQ(1024, input->bufSizeSamples);
    // The first of two equally large entries wins.
    EXPECT_EQ(1280, input->largestWidth);
    EXPECT_EQ(720, input->largestHeight);
    ASSERT_EQ((Names {"SetMultiprofileMotionSensitivity"}), queuedCommands(*device));
    // The reply gave 42 and 0. The sensitivity kept is 4, and the request sends it back as 40
    // together with a percentage of 1.
    EXPECT_EQ(0u, device->control.sendQueue.front().text.find("GET /vb.htm?motioncvalue=40&motionpercentage=1 "));
}

TEST(ProfileSettings, ConstantBitRateSetsTheQualityFromTheRate)
{
    struct Case {
        const char* reply;
        int quality;
    };
    // With qmode 0 the bit rate decides: 512K gives 4 although the quality word says 1, and 3M
    // gives 10. Without a rate the quality stays at the 7 set below. With no qmode, or with 1, the
    // quality word decides: 1 gives 9 and 4 gives 1.
    const Case cases[] = {
        {"OK profile1qmode=0\r\nOK getprofile1bps=512K\r\nOK getprofile1quality=1\r\n", 4},
        {"OK profile1qmode=0\r\nOK getprofile1bps=3M\r\n", 10},
        {"OK profile1qmode=0\r\nOK getprofile1quality=1\r\n", 7},
        {"OK getprofile1quality=1\r\nOK getprofile1bps=64K\r\n", 9},
        {"OK profile1qmode=1\r\nOK getprofile1quality=4\r\n", 1},
    };
    for (const Case& c : cases) {
        auto device = profileDevice();
        device->camera.profile = 1;
        device->getInput(0)->quality = 7;
        EXPECT_TRUE(exchange(*device, CameraCommand::GetNowProfileSettings, c.reply));
        EXPECT_EQ(c.quality, device->getInput(0)->quality) << c.reply;
    }
}

TEST(ProfileSettings, AudioTypeSelectsTheBufferSize)
{
    auto device = profileDevice();
    device->camera.profile = 1;
    TavInput* input = device->getInput(0);
    exchange(*device, CameraCommand::GetNowProfileSettings, "OK audiotype=G.711\r\nOK motionpercentage=1\r\n");
    // The profile stream then carries mu-law, and the report says so.
    EXPECT_EQ(TAV_AUDIO_MULAW, input->audioFormat);
    EXPECT_EQ(4096, input->bufSizeSamples);
    EXPECT_EQ(8000, input->sampleRate);
    EXPECT_TRUE(device->control.sendQueue.empty());
}

// The lists belong to the camera and are filled with no input present. The result is false, where
// the same command gives true with an input.
TEST(ProfileSettings, WithoutAnInputOnlyTheListsAreRead)
{
    auto device = replyDevice(false);
    device->camera.multiprofile = true;
    device->camera.profile = 2;
    EXPECT_FALSE(exchange(*device, CameraCommand::GetNowProfileSettings,
                          "OK profile2ratename=30;15;5;1\r\nOK profile2resolutionname=640x480\r\n"));
    EXPECT_EQ("1,5,15,30", device->camera.rateSteps);
    ASSERT_EQ(1u, device->camera.resolutions.size());
    EXPECT_TRUE(device->control.sendQueue.empty());
}

// The size read from xsize and ysize stays when the resolution word is no size.
TEST(ProfileSettings, AResolutionWordThatIsNoSizeLeavesTheSizeAlone)
{
    // None has a number on both sides of the x, and half a size, such as the 1280 of 1280x, must
    // not be taken over alone.
    const char* words[] = {"auto", "x720", "1280x", ""};
    for (const char* word : words) {
        auto device = profileDevice();
        device->camera.profile = 1;
        exchange(*device, CameraCommand::GetNowProfileSettings,
                 std::string("HTTP/1.1 200 OK\r\n\r\nOK getprofile1xsize=640\r\nOK getprofile1ysize=480\r\n"
                             "OK profile1resolution=") +
                     word + "\r\n");
        EXPECT_EQ(640, device->getInput(0)->width) << word;
        EXPECT_EQ(480, device->getInput(0)->height) << word;
    }
}

TEST(ProfileSettings, ListsOfAnyFormAreHandled)
{
    std::string many;
    // Entry i is i%2000 by i, so the first 2000 are squares that grow: 0x0, 1x1, 2x2. The last
    // name kept thus shows where the list was cut.
    for (int i = 0; i < 10000; ++i)
        many += std::to_string(i % 2000) + "x" + std::to_string(i) + ";";
    // Separators alone, halves of sizes, numbers beyond an int and sides whose product overflows
    // an int. The reply still counts as handled, and a number wrapped below zero would show in the
    // largest size.
    const std::string lists[] = {
        "0x0", ";;;", "x;x;;", "99999999999x99999999999;2147483647x2147483647", many, std::string(100000, ';')};
    for (const std::string& list : lists) {
        auto device = profileDevice();
        device->camera.profile = 1;
        std::string reply = "OK profile1ratename=" + list + "\r\nOK profile1resolutionname=" + list + "\r\n";
        EXPECT_TRUE(exchange(*device, CameraCommand::GetNowProfileSettings, reply));
        TavInput* input = device->getInput(0);
        EXPECT_GE(input->largestWidth, 0);
        EXPECT_GE(input->largestHeight, 0);
    }
    auto device = profileDevice();
    device->camera.profile = 1;
    exchange(*device, CameraCommand::GetNowProfileSettings, "OK profile1resolutionname=" + many + "\r\n");
    // The first ones are kept, up to the bound.
    ASSERT_EQ(TavDevice::MaxResolutions, device->camera.resolutions.size());
    EXPECT_EQ("63x63", device->camera.resolutions.back()->name);
    EXPECT_EQ(63, device->getInput(0)->largestWidth);
    EXPECT_EQ(63, device->getInput(0)->largestHeight);
}

// The result tells whether the reply had the list for the current profile. A list for profile 2,
// or none at all, gives false and leaves the old entries in place. Equal steps are not merged.
TEST(ProfileSettings, ListRepliesAnswerWhetherTheListCame)
{
    auto device = profileDevice();
    device->camera.profile = 1;
    EXPECT_TRUE(exchange(*device, CameraCommand::GetMultiprofileRateStepNames, "OK profile1ratename=10;10\r\n"));
    EXPECT_EQ("10,10", device->camera.rateSteps);
    EXPECT_FALSE(exchange(*device, CameraCommand::GetMultiprofileRateStepNames, "OK profile2ratename=5\r\n"));
    EXPECT_EQ("10,10", device->camera.rateSteps);
    EXPECT_TRUE(
        exchange(*device, CameraCommand::GetMultiprofileResolutionNames, "OK profile1resolutionname=320x240\r\n"));
    ASSERT_EQ(1u, device->camera.resolutions.size());
    EXPECT_EQ(320, device->camera.resolutions[0]->width);
    EXPECT_FALSE(exchange(*device, CameraCommand::GetMultiprofileResolutionNames, "OK\r\n"));
    EXPECT_EQ(1u, device->camera.resolutions.size());
}

TEST(ProfileSettings, AcceptedSettingsAreReadBackAndRefusedOnesAreNot)
{
    StderrCapture quiet;
    // All four commands get the same reply text, so taking or refusing a setting rests on OK or NG
    // and not on the key named.
    for (CameraCommand command : {CameraCommand::SetMultiprofileFormat, CameraCommand::SetMultiprofileResolution,
                                  CameraCommand::SetMultiprofileRate, CameraCommand::SetMultiprofileQuality}) {
        const char* name = cameraCommandName(command);
        auto device = profileDevice();
        device->camera.profile = 1;
        EXPECT_TRUE(exchange(*device, command, "OK profile1rate=15\r\n", 0, "15")) << name;
        EXPECT_EQ((Names {"GetNowProfileSettings"}), queuedCommands(*device)) << name;
        // The next answer goes to the front request and would otherwise meet the read-back still
        // waiting.
        device->control.sendQueue.clear();
        EXPECT_FALSE(exchange(*device, command, "NG profile1rate\r\n", 0, "15")) << name;
        EXPECT_TRUE(device->control.sendQueue.empty()) << name;
    }
}

// JPEG puts the input on codec 0 first, so the H.264 reply is a real change to codec 5. Afterwards
// the input has no open descriptor.
TEST(ProfileSettings, FormatWordSwitchesTheCodecAndReconnects)
{
    auto device = profileDevice();
    device->camera.profile = 1;
    TavInput* input = device->getInput(0);
    exchange(*device, CameraCommand::GetNowProfileSettings, "OK getprofile1format=JPEG\r\nOK motionpercentage=1\r\n");
    EXPECT_EQ(0, input->codec);
    input->pacing.attempted(5 * 1000);
    exchange(*device, CameraCommand::GetNowProfileSettings, "OK getprofile1format=H.264\r\nOK motionpercentage=1\r\n");
    EXPECT_EQ(5, input->codec);
    EXPECT_EQ(-1, input->fd);
}

} // namespace
