/*
 * Feeds system information replies to a test device and checks what each one leaves behind in the
 * camera record, in the input's picture, stream, motion and mask settings, and in the queue of
 * follow-up requests. A reply with supportmultiprofile=1 is read with the newer key spellings, the
 * others with the older ones. The two full replies below cover a whole camera of each generation;
 * the later tests vary a few keys at a time, mostly in tables whose rows each get a fresh device.
 * Values set before an exchange serve as markers that show whether the reply overwrote, cleared or
 * kept them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/ReplyTestSupport.h"
#include "device/DeviceTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// Some entries are there to be disregarded: saturation has a maximum and a value although its
// support flag is 0, and hue has a maximum of 0, which leaves nothing to scale by. MotionBlock
// describes just two of the ten rows.
const char* const olderCamera = "HTTP/1.1 200 OK\r\n"
                                "Content-Type: text/plain\r\n"
                                "\r\n"
                                "supportmultiprofile=0\r\n"
                                "OEMMaker=\"Corvane Systems\"\r\n"
                                "OEMModel=\"ZT-9150\"\r\n"
                                "SoftwareVersion=0x0105\r\n"
                                "NetMAC=00:0A:0B:0C:0D:0E\r\n"
                                "SupportBrightness=1\r\n"
                                "SupportContrast=1\r\n"
                                "SupportSaturation=0\r\n"
                                "SupportHue=1\r\n"
                                "SupportSharpness=1\r\n"
                                "SupportMPEG4=1\r\n"
                                "SupportAudio=1\r\n"
                                "VideoValid=1\r\n"
                                "SupportRS485=1\r\n"
                                "MaxBrightness=255\r\nBrightness=128\r\n"
                                "MaxSaturation=10\r\nSaturation=3\r\n"
                                "MaxContrast=10\r\nContrast=5\r\n"
                                "MaxHue=0\r\nHue=40\r\n"
                                "MaxSharpness=7\r\nSharpness=7\r\n"
                                "LiveQuality=2\r\nLiveResolution=1\r\n"
                                "MPEG4Quality=3\r\nMPEG4Resolution=2\r\nMPEG4FrameRate=3\r\n"
                                "VideoMode=1\r\n"
                                "Format=1\r\n"
                                "AudoiBufferSize=2048\r\n"
                                "AudioEnable=1\r\n"
                                "SupportMotion=2\r\n"
                                "MotionXBlock=12\r\nMotionYBlock=10\r\n"
                                "MotionBlock=\"f00100\"\r\n"
                                "MotionSensitivity=3\r\n"
                                "SupportMaskArea=1\r\nMaxMaskArea=4\r\nMaskArea00=\"1,0,10,20,300,200,0\"\r\n"
                                "SNTPFQDN=pool.ntp.org\r\n";

// Mixes spellings deliberately: SupportBrightness is the older form and must not count here, while
// the maker, model and VideoValid keys keep their capitals. The model name ends in two control
// characters that have to be dropped.
const char* const newerCamera = "HTTP/1.1 200 OK\r\n"
                                "\r\n"
                                "supportmultiprofile=1\r\n"
                                "OEMMaker=Other\r\n"
                                "OEMModel=NX-200\x01\x7f\r\n"
                                "softwareversion=0x020a\r\n"
                                "macaddress=\"00:11:22:33:44:55\"\r\n"
                                "SupportBrightness=1\r\n"
                                "supportcontrast=1\r\n"
                                "maxcontrast=200\r\ncontrast=50\r\n"
                                "supportaudio=1\r\n"
                                "supportmpeg4=0\r\n"
                                "VideoValid=1\r\n"
                                "supportrs485=1\r\n"
                                "videomode=2\r\n"
                                "format=0\r\n"
                                "supportmotion=1\r\n"
                                "motioncvalue=35\r\n"
                                "motionpercentage=0\r\n"
                                "supportmaskarea=1\r\nmaxmaskarea=1\r\n"
                                "maskarea=10000000027f1df;000000000000000\r\n"
                                "sntpip=127.0.0.1\r\n";

TEST(CapabilityDiscovery, OlderCameraIsIdentifiedFromItsSystemInformation)
{
    auto device = replyDevice();
    // A marker that the reply's maker has to replace.
    device->camera.oem = "host's";
    EXPECT_TRUE(exchange(*device, CameraCommand::SystemInformation, olderCamera));

    EXPECT_FALSE(device->camera.multiprofile);
    EXPECT_EQ("Corvane", device->camera.oem);
    EXPECT_EQ("ZT-9150", device->camera.name);
    // The version word 0x0105 is split into its bytes: high byte 1, low byte 5.
    EXPECT_EQ("1.5", device->camera.firmware);
    EXPECT_EQ("00-0A-0B-0C-0D-0E", device->camera.serial);
    EXPECT_TRUE(device->camera.supportBrightness && device->camera.supportContrast && device->camera.supportHue &&
                device->camera.supportSharpness);
    EXPECT_FALSE(device->camera.supportSaturation);
    EXPECT_TRUE(device->camera.supportMpeg4 && device->camera.supportAudio && device->camera.supportRs485 &&
                device->camera.supportMaskArea);
    // True although the host has enabled nothing: this reply names the model whose RS485 port is
    // always offered for PTZ.
    EXPECT_TRUE(device->reportedPtzEnabled());
    EXPECT_EQ(1, device->camera.videoMode);
    EXPECT_EQ(4, device->camera.streamFormat);
    EXPECT_EQ("pool.ntp.org", device->cameraNtpServer);
    EXPECT_TRUE(device->camera.infoReceived);

    TavInput* input = device->getInput(0);
    ASSERT_NE(nullptr, input);
    EXPECT_EQ(255, input->brightnessMax);
    // Values are kept as whole percentages of the camera's maximum: 128 * 100 / 255 = 50, with the
    // remainder dropped.
    EXPECT_EQ(50, input->brightness);
    // An unsupported setting ends up as 0 of 0, whatever value and maximum the reply gives for it.
    EXPECT_EQ(0, input->saturationMax);
    EXPECT_EQ(0, input->saturation);
    EXPECT_EQ(50, input->contrast);
    // With a maximum of 0 there is nothing to divide by, so the camera's number is taken as it
    // stands.
    EXPECT_EQ(40, input->hue);
    EXPECT_EQ(100, input->sharpness);
    EXPECT_EQ(4, input->codec);

    EXPECT_EQ(1, input->jpegSettings.standard);
    EXPECT_EQ(0, input->jpegSettings.mpeg4);
    EXPECT_EQ(1, input->jpegSettings.resolution);
    EXPECT_EQ(2, input->jpegSettings.quality);
    EXPECT_EQ(1, input->jpegSettings.makerRates);
    EXPECT_EQ(1, input->mpeg4Settings.mpeg4);
    EXPECT_EQ(2, input->mpeg4Settings.resolution);
    EXPECT_EQ(3, input->mpeg4Settings.quality);
    EXPECT_EQ(3, input->mpeg4Settings.rate);
    // The rate 3 stored above is a code, not a number of frames; the input reports it as 12
    // frames.
    EXPECT_EQ(12, input->getStreamFrameRate());

    EXPECT_TRUE(input->isAudioEnabled());
    EXPECT_EQ(4096, input->bufSizeSamples);

    EXPECT_EQ(2, input->motionType);
    EXPECT_EQ(12, input->multipleBlocks.xBlocks);
    EXPECT_EQ(10, input->multipleBlocks.yBlocks);
    // Ten rows of three bytes. A row is 24 bits wide: the twelve blocks take the first 12 bits,
    // and the bits beyond them are set.
    ASSERT_EQ(30u, input->multipleBlocks.mask.size());
    // Row 0 "f00", row 1 "100" with the bits of each digit mirrored.
    EXPECT_EQ(0xF0, input->multipleBlocks.mask[0]);
    // Row 0 is f00 followed by twelve set bits, which gives the bytes F0, 0F, FF. In row 1 the
    // digit 1, binary 0001, is mirrored to 1000, so that row starts with 80.
    EXPECT_EQ(0x0F, input->multipleBlocks.mask[1]);
    EXPECT_EQ(0xFF, input->multipleBlocks.mask[2]);
    EXPECT_EQ(0x80, input->multipleBlocks.mask[3]);
    EXPECT_EQ(0x0F, input->multipleBlocks.mask[4]);
    // First byte of row 2. The text ends after row 1, and rows it does not reach have all bits
    // set.
    EXPECT_EQ(0xFF, input->multipleBlocks.mask[6]);
    // The camera's level 3 on the scale that BlockGridSensitivityFollowsTheCameraScale lists in
    // full.
    EXPECT_EQ(7, input->multipleBlocks.sensitivity);

    EXPECT_EQ(4, input->maxMaskArea);
    EXPECT_EQ(1, input->privacyMask.enabled);
    // The older text gives left before top and right before bottom, after the enable flag and one
    // extra number.
    EXPECT_EQ(10, input->privacyMask.left);
    EXPECT_EQ(20, input->privacyMask.top);
    EXPECT_EQ(300, input->privacyMask.right);
    EXPECT_EQ(200, input->privacyMask.bottom);
    EXPECT_EQ(0, input->privacyMask.extra2);

    EXPECT_EQ((Names {"MotionEnable"}), queuedCommands(*device));
}

TEST(CapabilityDiscovery, NewerCameraUsesItsOwnKeySpellings)
{
    auto device = replyDevice();
    device->camera.oem = "Corvane";
    EXPECT_TRUE(exchange(*device, CameraCommand::SystemInformation, newerCamera));

    EXPECT_TRUE(device->camera.multiprofile);
    EXPECT_TRUE(device->camera.supportMultiprofile);
    // A maker other than the recognised one clears the name set above instead of leaving it.
    EXPECT_EQ("", device->camera.oem);
    EXPECT_EQ("NX-200", device->camera.name);
    // The low byte is written in hexadecimal, so 0x020a becomes 2.a and not 2.10.
    EXPECT_EQ("2.a", device->camera.firmware);
    EXPECT_EQ("00-11-22-33-44-55", device->camera.serial);
    EXPECT_FALSE(device->camera.supportBrightness);
    EXPECT_TRUE(device->camera.supportContrast);
    EXPECT_TRUE(device->camera.supportRs485);
    // The RS485 flag alone is not enough: this model is not the always offered one, and the host
    // has not enabled PTZ.
    EXPECT_FALSE(device->reportedPtzEnabled());
    EXPECT_EQ(2, device->camera.videoMode);
    EXPECT_EQ(0, device->camera.streamFormat);
    EXPECT_EQ("127.0.0.1", device->cameraNtpServer);

    TavInput* input = device->getInput(0);
    ASSERT_NE(nullptr, input);
    EXPECT_EQ(25, input->contrast);
    EXPECT_TRUE(input->isAudioEnabled());
    EXPECT_EQ(1, input->motionType);
    // The threshold 35 is divided by ten and the remainder dropped.
    EXPECT_EQ(3, input->singleBlock.sensitivity);
    EXPECT_EQ(1, input->privacyMask.enabled);
    EXPECT_EQ(0, input->privacyMask.extra1);
    EXPECT_EQ(0, input->privacyMask.extra2);
    EXPECT_EQ(0, input->privacyMask.left);
    EXPECT_EQ(0, input->privacyMask.top);
    // The newer mask text is hexadecimal without separators: one digit each for the enable flag
    // and the two extras, then three digits each for left, top, right and bottom. The last six
    // digits here are 27f = 639 and 1df = 479. What follows the semicolon is not used.
    EXPECT_EQ(639, input->privacyMask.right);
    EXPECT_EQ(479, input->privacyMask.bottom);

    // The order matters to the next check, which reads the sensitivity request from the front of
    // the queue.
    EXPECT_EQ((Names {"SetMultiprofileMotionSensitivity", "MotionEnable", "GetMultiprofileNumbers"}),
              queuedCommands(*device));
    // 35 is sent back rounded down to a multiple of ten. The trailing ampersand ends the number,
    // so 300 could not pass for 30.
    EXPECT_NE(std::string::npos, device->control.sendQueue.front().text.find("motioncvalue=30&"));
}

// The host's PTZ "Enabled" and a reply naming the model whose RS485 port is
// always offered for PTZ each hold until the other comes again.
TEST(CapabilityDiscovery, ReportedPtzEnabledFollowsTheHostOrTheAlwaysOfferedModelWhicheverCameLast)
{
    auto device = replyDevice();
    const auto hostSets = [&device](const char* enabled) {
        devicetest::HostElement element(std::string("<Device><PTZ Enabled=\"") + enabled + "\"/></Device>");
        EXPECT_TRUE(device->applyConfig(element.get(), false));
    };
    // Empties the queue first, so follow-ups of the previous reply do not pile up across the
    // steps.
    const auto cameraSays = [&device](const char* reply) {
        device->control.sendQueue.clear();
        exchange(*device, CameraCommand::SystemInformation, reply);
    };
    EXPECT_FALSE(device->reportedPtzEnabled());
    cameraSays(olderCamera);
    EXPECT_TRUE(device->reportedPtzEnabled());
    hostSets("0");
    EXPECT_FALSE(device->reportedPtzEnabled());
    // The newer reply names another model and therefore leaves the host's refusal standing.
    cameraSays(newerCamera);
    EXPECT_FALSE(device->reportedPtzEnabled());
    cameraSays(olderCamera);
    EXPECT_TRUE(device->reportedPtzEnabled());
    // The camera changes only what is reported. The host's own setting stays as it was, so the two
    // must not be merged into one flag.
    EXPECT_FALSE(device->settings.ptzEnabled);
    hostSets("1");
    cameraSays(newerCamera);
    EXPECT_TRUE(device->reportedPtzEnabled());
}

// The reply contains nothing but the generation key. Absent flags count as unsupported, so what an
// earlier reply had switched on must not survive.
TEST(CapabilityDiscovery, AnEmptyCapabilityListClearsEveryFlag)
{
    auto device = replyDevice();
    device->camera.oem = "Corvane";
    device->camera.name = "old";
    device->camera.supportBrightness = device->camera.supportAudio = device->camera.supportMpeg4 =
        device->camera.supportMaskArea = true;
    device->camera.videoMode = 1;
    device->camera.streamFormat = 4;
    // The reply has no VideoValid either, so the device still has no input afterwards; applying
    // the settings has to cope with that.
    device->setInputCount(0);
    EXPECT_TRUE(exchange(*device, CameraCommand::SystemInformation, "supportmultiprofile=0\r\n"));
    EXPECT_FALSE(device->camera.supportBrightness || device->camera.supportAudio || device->camera.supportMpeg4 ||
                 device->camera.supportMaskArea);
    EXPECT_EQ("", device->camera.name);
    // The maker survives, unlike the model name, because a reply without a maker key says nothing
    // against the one already known.
    EXPECT_EQ("Corvane", device->camera.oem);
    EXPECT_EQ(0, device->camera.videoMode);
    EXPECT_EQ(0, device->camera.streamFormat);
    EXPECT_EQ(nullptr, device->getInput(0));
    EXPECT_TRUE(device->control.sendQueue.empty());
    EXPECT_TRUE(device->camera.infoReceived);
}

TEST(CapabilityDiscovery, PictureValuesBecomePercentages)
{
    struct Case {
        const char* reply;
        int brightness;
        int max;
    };
    // A zero and a missing maximum behave alike: the value stays raw and the maximum becomes 0. In
    // the last two rows the percentage exceeds the range of int, 2147483647 * 100 / 3 being about
    // 71.6 billion, and is held at the largest int instead of wrapping.
    const Case cases[] = {
        {"SupportBrightness=1\nMaxBrightness=255\nBrightness=128\n", 50, 255},
        {"SupportBrightness=1\nMaxBrightness=0\nBrightness=40\n", 40, 0},
        {"SupportBrightness=1\nBrightness=40\n", 40, 0},
        {"SupportBrightness=0\nMaxBrightness=255\nBrightness=128\n", 0, 0},
        {"SupportBrightness=1\nMaxBrightness=1\nBrightness=2147483647\n", 2147483647, 1},
        {"SupportBrightness=1\nMaxBrightness=3\nBrightness=2147483647\n", 2147483647, 3},
    };
    for (const Case& c : cases) {
        auto device = replyDevice();
        EXPECT_TRUE(exchange(*device, CameraCommand::SystemInformation, c.reply));
        EXPECT_EQ(c.brightness, device->getInput(0)->brightness) << c.reply;
        EXPECT_EQ(c.max, device->getInput(0)->brightnessMax) << c.reply;
    }
}

TEST(CapabilityDiscovery, MakerWordDecidesTheOem)
{
    struct Case {
        const char* reply;
        const char* oem;
    };
    // The maker need only start with the recognised word, and quotes around it do not count.
    // Another maker clears the name, while an empty or missing one leaves the host's choice in
    // place.
    const Case cases[] = {
        {"OEMMaker=Corvane Systems\n", "Corvane"},
        {"OEMMaker=\"CorvaneCam\"\n", "Corvane"},
        {"OEMMaker=Other\n", ""},
        {"OEMMaker=\"\"\n", "host's"},
        {"OEMModel=X\n", "host's"},
    };
    for (const Case& c : cases) {
        auto device = replyDevice();
        device->camera.oem = "host's";
        exchange(*device, CameraCommand::SystemInformation, c.reply);
        EXPECT_EQ(c.oem, device->camera.oem) << c.reply;
    }
}

// Format=1 alone decides the switch; the reply even says that MPEG-4 is unsupported. Frame rate
// and quality then come from the MPEG-4 settings already stored, since the reply brings none.
TEST(CapabilityDiscovery, FormatOneSwitchesAJpegInputToMpeg4)
{
    auto device = replyDevice();
    TavInput* input = device->getInput(0);
    input->mpeg4Settings = StreamSettings {0, 1, 1, 2, 2, 0};
    // Records an earlier connection attempt, so that the zero checked at the end can only come
    // from the reply having reset it.
    input->pacing.attempted(77 * 1000);
    exchange(*device, CameraCommand::SystemInformation, "Format=1\nSupportMPEG4=0\n");
    EXPECT_EQ(4, input->codec);
    // Frame rate and quality of the stored MPEG-4 settings.
    EXPECT_EQ(15, input->frameRate);
    EXPECT_EQ(2, input->mpeg4Settings.rate);
    EXPECT_EQ(6, input->getQuality());
    EXPECT_EQ(2, input->mpeg4Settings.quality);
    // The stream reconnects at once with the new format.
    EXPECT_EQ(0, input->pacing.lastAttempt());
    EXPECT_EQ(-1, input->fd);
}

// Each dimension is judged by itself and must lie between 1 and 64; otherwise the default of 12
// columns or 8 rows stays. The last row shows both: a column count too large for int is ignored
// while the single row is accepted.
TEST(CapabilityDiscovery, MotionGridSizesOutsideTheCameraRangeAreIgnored)
{
    struct Case {
        const char* x;
        const char* y;
        int xBlocks;
        int yBlocks;
        size_t maskSize;
    };
    // The mask takes three bytes per row whatever the number of columns: 6 rows give 18, 8 give 24
    // and 64 give 192.
    const Case cases[] = {
        {"10", "6", 10, 6, 18u},    {"0", "65", 12, 8, 24u},         {"-1", "-2147483648", 12, 8, 24u},
        {"64", "64", 64, 64, 192u}, {"99999999999", "1", 12, 1, 3u},
    };
    for (const Case& c : cases) {
        auto device = replyDevice();
        std::string reply = std::string("SupportMotion=2\nMotionXBlock=") + c.x + "\nMotionYBlock=" + c.y + "\n";
        exchange(*device, CameraCommand::SystemInformation, reply);
        TavInput* input = device->getInput(0);
        EXPECT_EQ(c.xBlocks, input->multipleBlocks.xBlocks) << reply;
        EXPECT_EQ(c.yBlocks, input->multipleBlocks.yBlocks) << reply;
        EXPECT_EQ(c.maskSize, input->multipleBlocks.mask.size()) << reply;
    }
}

TEST(CapabilityDiscovery, BlockGridSensitivityFollowsTheCameraScale)
{
    // Level 5 lies beyond the camera's scale and falls back to the same 1 as level 0.
    const int expected[] = {1, 3, 5, 7, 10, 1}; // levels 0..5
    for (int level = 0; level <= 5; ++level) {
        auto device = replyDevice();
        exchange(*device, CameraCommand::SystemInformation,
                 "SupportMotion=2\nMotionSensitivity=" + std::to_string(level) + "\n");
        EXPECT_EQ(expected[level], device->getInput(0)->multipleBlocks.sensitivity) << level;
    }
    // A camera with a single motion block keeps its level unscaled: 4 stays 4, where the block
    // grid would make it 10.
    auto single = replyDevice();
    exchange(*single, CameraCommand::SystemInformation, "SupportMotion=1\nMotionSensitivity=4\n");
    EXPECT_EQ(4, single->getInput(0)->singleBlock.sensitivity);
}

TEST(CapabilityDiscovery, ProfileCameraMotionThresholdDecidesTheFollowUp)
{
    struct Case {
        const char* reply;
        bool queued;
        const char* value;
    };
    // A missing or negative threshold is replaced by 90, and 72 is rounded down to 70. Without
    // motion support the value sent is 0, whatever the reply says. Only the first row, with a
    // round value and a percentage of 1, needs no request.
    const Case cases[] = {
        {"supportmultiprofile=1\nsupportmotion=1\nmotioncvalue=50\nmotionpercentage=1\n", false, ""},
        {"supportmultiprofile=1\nsupportmotion=1\n", true, "motioncvalue=90&"},
        {"supportmultiprofile=1\nsupportmotion=1\nmotioncvalue=-5\nmotionpercentage=0\n", true, "motioncvalue=90&"},
        {"supportmultiprofile=1\nsupportmotion=1\nmotioncvalue=72\n", true, "motioncvalue=70&"},
        {"supportmultiprofile=1\nsupportmotion=0\nmotioncvalue=72\n", true, "motioncvalue=0&"},
    };
    for (const Case& c : cases) {
        auto device = replyDevice();
        exchange(*device, CameraCommand::SystemInformation, c.reply);
        bool found = false;
        for (const QueuedRequest& request : device->control.sendQueue) {
            // Other follow-ups share the queue, so the request is looked up by command and not by
            // position.
            if (request.command != CameraCommand::SetMultiprofileMotionSensitivity)
                continue;
            found = true;
            EXPECT_NE(std::string::npos, request.text.find(c.value)) << c.reply << request.text;
        }
        EXPECT_EQ(c.queued, found) << c.reply;
    }
}

TEST(CapabilityDiscovery, PrivacyMaskTextsOfBothGenerations)
{
    struct Case {
        const char* reply;
        PrivacyMask mask;
        int maxMaskArea;
    };
    // The mask initialisers follow the struct's order, top before left and bottom before right, so
    // the text 1,2,3,4,5,6,7 appears as 1,2,4,3,6,5,7. A field that is no number ends the reading,
    // and the rest become 0. In the newer form zzz likewise yields 0, but a text of 14 digits
    // instead of 15 is dropped whole.
    const Case cases[] = {
        {"SupportMaskArea=1\nMaxMaskArea=1\nMaskArea00=\"1,2,3,4,5,6,7\"\n", {1, 2, 4, 3, 6, 5, 7}, 1},
        {"SupportMaskArea=1\nMaxMaskArea=1\nMaskArea00=1,0,30,x,9\n", {1, 0, 0, 30, 0, 0, 0}, 1},
        // Blanks before a number, as the reply's integers allow them.
        {"SupportMaskArea=1\nMaxMaskArea=1\nMaskArea00=1,\v2,\f3,\v\f4,+5,\v-6,7\n", {1, 2, 4, 3, -6, 5, 7}, 1},
        {"SupportMaskArea=1\nMaxMaskArea=0\nMaskArea00=1,0,30,40,50,60,0\n", {9, 9, 9, 9, 9, 9, 9}, 0},
        {"SupportMaskArea=0\nMaxMaskArea=1\nMaskArea00=1,0,30,40,50,60,0\n", {9, 9, 9, 9, 9, 9, 9}, -5},
        {"supportmultiprofile=1\nsupportmaskarea=1\nmaxmaskarea=1\nmaskarea=1ab00a00bfffzzz\n",
         {1, 10, 0xb, 0x00a, 0x00, 0xfff, 11},
         1},
        {"supportmultiprofile=1\nsupportmaskarea=1\nmaxmaskarea=1\nmaskarea=10000000027f1d;f\n",
         {9, 9, 9, 9, 9, 9, 9},
         1},
    };
    for (const Case& c : cases) {
        auto device = replyDevice();
        TavInput* input = device->getInput(0);
        // Nines and -5 occur in no expected parse, so a mask the reply should not touch can be
        // told from one set to zeros.
        input->privacyMask = PrivacyMask {9, 9, 9, 9, 9, 9, 9};
        input->maxMaskArea = -5;
        exchange(*device, CameraCommand::SystemInformation, c.reply);
        const PrivacyMask& m = input->privacyMask;
        EXPECT_EQ(c.maxMaskArea, input->maxMaskArea) << c.reply;
        EXPECT_EQ(c.mask.enabled, m.enabled) << c.reply;
        EXPECT_EQ(c.mask.extra1, m.extra1) << c.reply;
        EXPECT_EQ(c.mask.top, m.top) << c.reply;
        EXPECT_EQ(c.mask.left, m.left) << c.reply;
        EXPECT_EQ(c.mask.bottom, m.bottom) << c.reply;
        EXPECT_EQ(c.mask.right, m.right) << c.reply;
        EXPECT_EQ(c.mask.extra2, m.extra2) << c.reply;
    }
}

// Sizes come from the device's own limits, not from the reply: 100000 announced inputs become one,
// and 100000 mask digits fill no more than 64 rows of three bytes, which is 192.
TEST(CapabilityDiscovery, HostileSystemInformationIsBounded)
{
    std::string reply = "VideoValid=100000\nSupportMotion=2\nMotionYBlock=64\nMotionBlock=";
    reply += std::string(100000, 'f');
    reply += "\nOEMModel=";
    // The name consists of control characters only, so nothing is left of it once they are
    // dropped.
    reply += std::string(5000, '\x02');
    reply += "\nSupportAudio=1\nAudioEnable=99999999999999\n";
    auto device = replyDevice();
    EXPECT_TRUE(exchange(*device, CameraCommand::SystemInformation, reply));
    EXPECT_EQ(1, device->inputCount);
    EXPECT_EQ("", device->camera.name);
    ASSERT_NE(nullptr, device->getInput(0));
    EXPECT_EQ(192u, device->getInput(0)->multipleBlocks.mask.size());
}

} // namespace
