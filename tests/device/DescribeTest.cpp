/*
 * Checks the XML that TavDevice::describe writes under a parent element for the host. Tests set up
 * a device by writing its public members, call describe, and then compare the printed text, the
 * layout from shape, or single attributes reached through TiXmlHandle. A new device has counts but
 * no input, trigger or output objects, so a test that needs one calls setInputCount,
 * setTriggerCount or setOutputCount before fetching it. The last test feeds a report back through
 * applyConfig and expects describe to repeat it.
 */
#include <gtest/gtest.h>

#include <string>

#include "device/DeviceTestSupport.h"
#include "device/TavDevice.h"
#include "device/TavGio.h"
#include "media/TavInput.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

using namespace devicetest;

// Element names with their attribute names, in document order, children in
// braces: the layout without the values.
std::string shape(const TiXmlElement& element)
{
    std::string out = element.Value();
    out += "[";
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        if (a != element.FirstAttribute())
            out += ",";
        out += a->Name();
    }
    out += "]";
    // Braces appear only around child elements, so a leaf ends at its bracket: a Video with one
    // bare Input gives "Video[Inputs]{Input[Number]}". Text and comment nodes are skipped.
    if (element.FirstChildElement()) {
        out += "{";
        for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
            out += shape(*child);
        out += "}";
    }
    return out;
}

// Members are built in this order and destroyed in reverse, so the clock and the host capture
// exist for the device's whole life. Keep the device last.
class Describe : public testing::Test {
protected:
    Describe() : device(4) { }

    SteppedClock clock;
    HostCapture host;
    TavDevice device;
};

// The counts say 1 although nothing has created the objects, so Video, Audio and Trigger stay
// without children and Encoder has no Channel. The frame rates and three resolutions are what a
// device reports before setRateSteps or setResolutions is called.
TEST_F(Describe, NewDeviceReportsCountsButNoObjects)
{
    EXPECT_EQ(describeDevice(device),
              "<Device Number=\"4\" Enabled=\"0\" ipAddress=\"\" username=\"\" password=\"\" OEM=\"\" Name=\"\" "
              "Serial=\"\" Firmware=\"\" Port=\"80\">"
              "<Video Inputs=\"1\" />"
              "<Audio Inputs=\"1\" />"
              "<Codec MaxStandard=\"0\" MinStandard=\"0\">"
              "<Framerate Steps=\"1,5,10,15,20,25,30\" />"
              "<Resolution Width=\"360\" Height=\"240\" Name=\"360x240\" />"
              "<Resolution Width=\"720\" Height=\"240\" Name=\"720x240\" />"
              "<Resolution Width=\"720\" Height=\"480\" Name=\"720x480\" />"
              "<Encoder Number=\"0\" Running=\"0\" />"
              "</Codec>"
              "<Trigger Inputs=\"1\" Outputs=\"1\" />"
              "</Device>");
}

// There is no output to inspect; the test passes when the call returns without crashing.
TEST_F(Describe, NullParentWritesNothing) { device.describe(nullptr); }

TEST_F(Describe, FullDeviceWritesEveryElementInDocumentOrder)
{
    // Optional parts of the report need their source filled in first: capability flags, created
    // objects, a mask area, and a named preset that also stands in the tour. Compare the bare
    // report of a new device above.
    device.camera.supportBrightness = device.camera.supportContrast = device.camera.supportSaturation = true;
    device.camera.supportSharpness = device.camera.supportHue = true;
    device.camera.supportRs485 = true;
    device.setInputCount(1);
    device.setTriggerCount(1);
    device.setOutputCount(1);
    device.getInput(0)->maxMaskArea = 1;
    device.tourPlan.presets[1] = "Door";
    device.tourPlan.tourPositions[2] = 1;

    TiXmlElement devices("Devices");
    device.describe(&devices);
    // The assertion ends the test here on failure, because the next statement dereferences the
    // element.
    ASSERT_NE(devices.FirstChildElement("Device"), nullptr);
    EXPECT_EQ(shape(*devices.FirstChildElement("Device")),
              "Device[Number,Enabled,ipAddress,username,password,OEM,Name,Serial,Firmware,Port]{"
              "Video[Inputs]{Input[Number,Name,Brightness,Contrast,Saturation,Sharpness,Hue]{"
              "Motion[PreMotion,PostMotion]Mask[Left,Width,Top,Height]"
              "Schedule[]{Entry[FirstHour,LastHour,Record]}DigPTZ[]{Presets[MaxPresets]}}}"
              "Audio[Inputs]{Input[Number,Name]{Schedule[]{Entry[FirstHour,LastHour,Record]}}}"
              "Codec[MaxStandard,MinStandard]{Framerate[Steps]"
              "Resolution[Width,Height,Name]Resolution[Width,Height,Name]Resolution[Width,Height,Name]"
              "Encoder[Number,Running]{"
              "Channel[Number,Enabled,Standard,Width,Height,Framerate,Quality,ID,Mask,MaskWidth,MaskHeight,MaskPitch,"
              "Sensitivity]"
              "AudioChannel[Number,Enabled,Standard,SampleRate,BufSizeSamples,ID]}}"
              "PTZ[Supported,Enabled]{Presets[TourEnabled,TourDwell,TourIdle,TourMax,MaxPresets]{"
              "Preset[Number,Name]{Tour[Position]}}}"
              "Trigger[Inputs,Outputs]{Input[Number,Name,NormallyClosed]Output[Number,Name,NormallyLow,Relay]}}");
}

TEST_F(Describe, ChannelOfAnEightByTwelveGridCarriesA32CharacterMask)
{
    device.setInputCount(1);
    TiXmlElement devices("Devices");
    device.describe(&devices);
    const TiXmlElement* channel = TiXmlHandle(&devices)
                                      .FirstChildElement("Device")
                                      .FirstChildElement("Codec")
                                      .FirstChildElement("Encoder")
                                      .FirstChildElement("Channel")
                                      .ToElement();
    ASSERT_NE(channel, nullptr);
    // The copy from a C string stops at the first NUL, so a terminator inside the mask would show
    // up as a size below 32.
    const std::string mask = channel->Attribute("Mask");
    // At six bits a character, 32 characters carry 24 bytes, which agrees with eight rows at the
    // pitch of 3 checked below.
    EXPECT_EQ(mask.size(), 32u);
    EXPECT_EQ(mask.find('\0'), std::string::npos);
    EXPECT_EQ(mask, std::string(32, '_')); // every cell set
    EXPECT_STREQ(channel->Attribute("MaskPitch"), "3");
    EXPECT_STREQ(channel->Attribute("ID"), "2491392"); // 0x260400: device 4, channel 0
}

TEST_F(Describe, PresetAtTwoTourPositionsCarriesBothInOrder)
{
    device.camera.supportRs485 = true;
    device.tourPlan.presets[5] = "Yard";
    // The index is the zero-based tour position and the value is the preset number, while the
    // report counts positions from one: indexes 2 and 6 come out as 3 and 7. The later index is
    // written first, so the order in the report must come from the position and not from the
    // assignments.
    device.tourPlan.tourPositions[6] = 5;
    device.tourPlan.tourPositions[2] = 5;
    device.tourPlan.tourPositions[9] = 8; // a preset that is not listed is not reported
    TiXmlElement devices("Devices");
    device.describe(&devices);
    const TiXmlElement* presets = TiXmlHandle(&devices)
                                      .FirstChildElement("Device")
                                      .FirstChildElement("PTZ")
                                      .FirstChildElement("Presets")
                                      .ToElement();
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(printed(*presets),
              "<Presets TourEnabled=\"0\" TourDwell=\"0\" TourIdle=\"0\" TourMax=\"64\" MaxPresets=\"10\">"
              "<Preset Number=\"5\" Name=\"Yard\"><Tour Position=\"3\" /><Tour Position=\"7\" /></Preset></Presets>");
}

TEST_F(Describe, DisabledPrivacyMaskOfASingleProfileCameraReportsZeros)
{
    device.setInputCount(1);
    TavInput* input = device.getInput(0);
    input->maxMaskArea = 1;
    // The edges run from 10 to 30 across and from 30 to 70 down, which gives Width 20 and Height
    // 40 once the mask is enabled. While it is disabled the Mask element is still written, but
    // with zeros in place of the stored edges.
    input->privacyMask = PrivacyMask {0, 0, 30, 10, 70, 30, 0};
    std::string text = describeDevice(device);
    EXPECT_NE(text.find("<Mask Left=\"0\" Width=\"0\" Top=\"0\" Height=\"0\" />"), std::string::npos);
    input->privacyMask.enabled = 1;
    text = describeDevice(device);
    EXPECT_NE(text.find("<Mask Left=\"10\" Width=\"20\" Top=\"30\" Height=\"40\" />"), std::string::npos);
}

TEST_F(Describe, ReportAppliedBackYieldsTheSameReport)
{
    // Values differ from those of a new device, so a setting that applyConfig resets would change
    // the second report.
    device.settings.ipAddress = "127.0.0.1";
    device.settings.username = "admin";
    device.settings.password = "secret";
    device.camera.name = "Lobby";
    device.setEnabled(true);
    device.camera.supportBrightness = device.camera.supportHue = true;
    device.camera.supportRs485 = true;
    device.setInputCount(1);
    device.setTriggerCount(1);
    device.setOutputCount(1);
    TavInput* input = device.getInput(0);
    input->maxMaskArea = 1;
    input->setBrightness(60);
    input->privacyMask = PrivacyMask {1, 0, 30, 10, 70, 30, 0};
    input->multipleBlocks.mask[4] = 0x12;
    device.tourPlan.presets[3] = "Gate";
    device.tourPlan.tourPositions[0] = 3;
    device.tourPlan.tourEnabled = true;
    device.tourPlan.tourDwell = 15;
    device.getTrigger(0)->normal = 1;
    device.getTrigger(0)->name = "Door";
    device.getOutput(0)->state = 1;

    const std::string first = describeDevice(device);
    // HostElement owns the parsed document, so it has to outlive the pointer that get returns to
    // applyConfig.
    HostElement report(first);
    device.applyConfig(report.get(), false);
    EXPECT_FALSE(device.control.sendQueue.empty());
    // Applying the configuration also queues camera requests, and the system information request
    // must be at the front of the queue.
    EXPECT_EQ(device.control.sendQueue.front().command, CameraCommand::SystemInformation);
    EXPECT_EQ(describeDevice(device), first);
}

} // namespace
