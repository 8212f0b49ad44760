/*
 * Checks the state a TavDevice keeps without any camera: its defaults, the input, trigger and
 * output objects that follow the counts, and the parsing of rate and resolution lists. Each test
 * builds its own device, calls a setter and reads the public members back. No connection is
 * opened, which the tests confirm through a control.fd of -1 and an empty sendQueue.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/PluginInstance.h"
#include "device/TavDevice.h"
#include "device/TavGio.h"
#include "media/TavInput.h"
#include "support/TestEnvironment.h"

namespace {

TEST(DeviceModel, NewDeviceHasCountsOfOneButNoObjects)
{
    TavDevice device(7);
    EXPECT_EQ(device.number, 7);
    EXPECT_EQ(device.settings.cameraPort, 80);
    EXPECT_FALSE(device.isEnabled());
    // The count starts at 1 before any object exists, so callers must check the result of getInput
    // for null instead of relying on the count.
    EXPECT_EQ(device.inputCount, 1);
    EXPECT_EQ(device.getInput(0), nullptr);
    EXPECT_EQ(device.getTrigger(0), nullptr);
    EXPECT_EQ(device.getOutput(0), nullptr);
    EXPECT_TRUE(device.control.sendQueue.empty());
    EXPECT_EQ(device.control.fd, -1);
    EXPECT_EQ(device.control.logName, pluginInstance().getMaker());
    EXPECT_EQ(device.control.bufferSize, 65536u);
}

TEST(DeviceModel, CountsAreClampedAndCreateOrDeleteTheirObject)
{
    TavDevice device(1);
    // The count is already 1 and 5 is clamped to 1, yet the input is created: creation depends on
    // the missing object, not on a changed count.
    device.setInputCount(5);
    EXPECT_EQ(device.inputCount, 1);
    TavInput* input = device.getInput(0);
    ASSERT_NE(input, nullptr);
    // Setting the same count again must keep the existing object, so pointers to it stay valid.
    device.setInputCount(1);
    EXPECT_EQ(device.getInput(0), input);
    EXPECT_EQ(device.getInput(1), nullptr);
    EXPECT_EQ(device.getInput(-1), nullptr);
    device.setInputCount(-3);
    EXPECT_EQ(device.inputCount, 0);
    EXPECT_EQ(device.getInput(0), nullptr);

    device.setOutputCount(1);
    device.setTriggerCount(1);
    ASSERT_NE(device.getOutput(0), nullptr);
    EXPECT_EQ(device.getOutput(1), nullptr);
    EXPECT_EQ(device.getOutput(0)->name, "Alarm Output");
    EXPECT_EQ(device.getTrigger(0)->name, "Trigger Input");
    // Output and trigger counts are independent; deleting the output leaves the trigger in place.
    device.setOutputCount(0);
    EXPECT_EQ(device.getOutput(0), nullptr);
    EXPECT_NE(device.getTrigger(0), nullptr);
}

TEST(DeviceModel, NewInputConnectsWithTheDevicesCurrentSettings)
{
    TavDevice device(2);
    device.settings.ipAddress = "127.0.0.1";
    device.settings.cameraPort = 8081;
    device.settings.authToken = "dTpw";
    // This call creates the input, so the settings have to be filled in before it for the endpoint
    // to show them.
    device.setInputCount(1);
    TavInput* input = device.getInput(0);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->endpoint.ipAddress, "127.0.0.1");
    EXPECT_EQ(input->endpoint.cameraPort, 8081);
    EXPECT_EQ(input->endpoint.authToken, "dTpw");
    EXPECT_EQ(input->index, 0);
}

TEST(DeviceModel, RateStepsAreSortedAndJoinedWithCommas)
{
    const struct {
        const char* text;
        const char* steps;
    } cases[] = {
        {"30;5;15", "5,15,30"}, {"30;15;5;1", "1,5,15,30"},        {"5;;5;", "5,5"}, {"", ""},
        {"abc;2", "0,2"},       {"99999999999;1", "1,2147483647"},
    };
    TavDevice device(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The old value makes the empty case meaningful: the setter must clear it.
        device.camera.rateSteps = "old";
        device.setRateSteps(c.text);
        EXPECT_EQ(device.camera.rateSteps, c.steps);
    }
    device.setRateSteps(nullptr);
    EXPECT_EQ(device.camera.rateSteps, "");
}

TEST(DeviceModel, ResolutionsAreReadFromEachToken)
{
    TavDevice device(1);
    // Four entries come from five tokens because the empty one is skipped. They replace the
    // default resolutions instead of joining them. A missing number reads as 0, and the name keeps
    // the token's text.
    device.setResolutions("1280x720;;640x480;QVGA;800");
    ASSERT_EQ(device.camera.resolutions.size(), 4u);
    const struct {
        int width, height;
        const char* name;
    } expected[] = {{1280, 720, "1280x720"}, {640, 480, "640x480"}, {0, 0, "QVGA"}, {800, 0, "800"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(device.camera.resolutions[i]->width, expected[i].width);
        EXPECT_EQ(device.camera.resolutions[i]->height, expected[i].height);
        EXPECT_EQ(device.camera.resolutions[i]->name, expected[i].name);
    }
    device.setResolutions("");
    EXPECT_TRUE(device.camera.resolutions.empty());
}

TEST(DeviceModel, TickChangesNothing)
{
    SteppedClock clock;
    TavDevice device(1);
    device.setEnabled(true);
    // The largest 32-bit value is passed to an enabled device, which still must neither open a
    // socket nor queue a request.
    device.tick(0xFFFFFFFFu, 999);
    EXPECT_EQ(device.control.fd, -1);
    EXPECT_TRUE(device.control.sendQueue.empty());
}

} // namespace
