// Every camera setting, one row each: found in the camera's system
// information in the spelling of each generation, reported to the host in its
// terms, and sent back to the camera in the camera's range.
#include <gtest/gtest.h>

#include <string>

#include "camera/ReplyTestSupport.h"
#include "device/CameraSettings.h"
#include "device/DeviceTestSupport.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

using devicetest::HostElement;

struct SettingCase {
    const char* attribute;
    // The camera's keys with its values, as each generation spells them,
    // blank-separated: support, maximum (where there is one), value.
    const char* newerLines;
    const char* olderLines;
    int reported; // the camera's value as the host sees it
    int asked;    // the host's value, sent as `request`
    const char* request;
};

// Values differ from row to row, so that a row read or written through
// another row's keys shows. A maximum below 1 leaves values as they are.
const SettingCase cases[] = {
    {"Brightness", "supportbrightness=1 maxbrightness=255 brightness=128",
     "SupportBrightness=1 MaxBrightness=255 Brightness=128", 50, 60, "GET /vb.htm?brightness=153"},
    {"Contrast", "supportcontrast=1 maxcontrast=200 contrast=50", "SupportContrast=1 MaxContrast=200 Contrast=50", 25,
     60, "GET /vb.htm?contrast=120"},
    {"Saturation", "supportsaturation=1 maxsaturation=10 saturation=3",
     "SupportSaturation=1 MaxSaturation=10 Saturation=3", 30, 60, "GET /vb.htm?saturation=6"},
    {"Sharpness", "supportsharpness=1 maxsharpness=7 sharpness=7", "SupportSharpness=1 MaxSharpness=7 Sharpness=7", 100,
     60, "GET /vb.htm?sharpness=4"},
    {"Hue", "supporthue=1 maxhue=0 hue=40", "SupportHue=1 MaxHue=0 Hue=40", 40, 60, "GET /vb.htm?hue=60"},
};

static_assert(sizeof cases / sizeof cases[0] == cameraSettingCount, "one case for every setting");

// The system information of a camera of that generation with these lines.
std::string systemInformation(bool newer, std::string lines)
{
    for (char& c : lines)
        if (c == ' ')
            c = '\n';
    return "HTTP/1.1 200 OK\r\n\r\nsupportmultiprofile=" + std::string(newer ? "1" : "0") +
           "\nOEMModel=TC-1\nVideoValid=1\n" + lines + "\n";
}

// The attributes of the report's video input, in the order written.
std::string reportedSettings(TavDevice& device)
{
    TiXmlElement devices("Devices");
    device.describe(&devices);
    const TiXmlElement* input = devices.FirstChildElement("Device")->FirstChildElement("Video")->FirstChildElement(
        "Input");
    if (!input)
        return "no input";
    std::string out;
    for (const TiXmlAttribute* a = input->FirstAttribute(); a; a = a->Next())
        if (std::string(a->Name()) != "Number" && std::string(a->Name()) != "Name")
            out += std::string(a->Name()) + "=" + a->Value() + " ";
    return out;
}

TEST(CameraSettings, EachIsFoundInEitherGenerationReportedAndSentInTheCamerasRange)
{
    SteppedClock clock;
    HostCapture host;
    for (size_t row = 0; row < cameraSettingCount; ++row) {
        const SettingCase& c = cases[row];
        ASSERT_STREQ(c.attribute, cameraSettings[row].attribute) << "the cases follow the table";
        for (bool newer : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.attribute << (newer ? " newer" : " older"));
            // The other generation's spelling is not this camera's.
            auto device = replyDevice();
            exchange(*device, CameraCommand::SystemInformation,
                     systemInformation(newer, newer ? c.olderLines : c.newerLines));
            EXPECT_EQ(reportedSettings(*device), "");

            device = replyDevice();
            exchange(*device, CameraCommand::SystemInformation,
                     systemInformation(newer, newer ? c.newerLines : c.olderLines));
            const std::string attribute = std::string(c.attribute) + "=";
            EXPECT_EQ(reportedSettings(*device), attribute + std::to_string(c.reported) + " ");

            device->setEnabled(true);
            device->control.sendQueue.clear();
            HostElement element("<Device><Video><Input Number=\"0\" " + std::string(c.attribute) + "=\"" +
                                std::to_string(c.asked) + "\"/></Video></Device>");
            EXPECT_TRUE(device->applyConfig(element.get(), false));
            ASSERT_EQ(device->control.sendQueue.size(), 1u);
            const QueuedRequest& request = device->control.sendQueue.front();
            EXPECT_EQ(request.command, cameraSettings[row].command);
            EXPECT_EQ(request.text.substr(0, request.text.find(" HTTP/")), c.request);
            EXPECT_EQ(reportedSettings(*device), attribute + std::to_string(c.asked) + " ");
        }
    }
}

} // namespace
