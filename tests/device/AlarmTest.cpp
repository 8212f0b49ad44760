/*
 * Drives a device's alarm inputs and outputs without a camera and checks both sides of each
 * change: the event documents captured from the host and the commands queued for the camera.
 * Requests enter through hostCommand and applyConfig, or as a level set on the input, and cycle()
 * lets the device act on them. Time comes from a stepped clock, so a release can be tested to the
 * millisecond. Events and queued commands pile up until forget() or host.clear() is called, so
 * tests clear them before counting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/DeviceTestSupport.h"
#include "device/LoopbackCamera.h"
#include "device/TavDevice.h"
#include "device/TavGio.h"
#include "media/TavInput.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

using namespace devicetest;

struct GioEvent {
    std::string kind; // "Input" or "Output"
    int alarm;
};

// The device starts enabled and with its system information marked as received, as if a camera had
// answered, while its port refuses connections. It has one input, one trigger and one output, all
// numbered 0.
class Alarms : public testing::Test {
protected:
    Alarms() : device(2)
    {
        device.settings.ipAddress = "127.0.0.1";
        device.settings.cameraPort = refusingPort();
        device.setEnabled(true);
        device.camera.infoReceived = true;
        device.setInputCount(1);
        device.setTriggerCount(1);
        device.setOutputCount(1);
    }

    // The device's part of one run-loop cycle without a camera.
    void cycle()
    {
        // The order matters: the device lists its descriptors, the list is stamped with the
        // current time, and only then does the device process it.
        Readiness ready;
        device.collectFds(ready);
        ready.stamp(nowMilliseconds());
        device.processFds(ready);
    }

    // Flattens the trigger entries of all captured event documents into one list, in order of
    // arrival. The handle chain gives null if a level is missing, and such a document is skipped.
    // Kinds are copied into strings because the parsed document is gone after each turn.
    std::vector<GioEvent> events()
    {
        std::vector<GioEvent> found;
        for (const std::string& text : host.documents(TAV_RECORD_EVENT_XML)) {
            TiXmlDocument document;
            document.Parse(text.c_str());
            const TiXmlElement* trigger = TiXmlHandle(&document)
                                              .FirstChildElement("Ostrel")
                                              .FirstChildElement("Devices")
                                              .FirstChildElement("Device")
                                              .FirstChildElement("Trigger")
                                              .ToElement();
            if (!trigger)
                continue;
            for (const TiXmlElement* e = trigger->FirstChildElement(); e; e = e->NextSiblingElement()) {
                // The -1 remains if the attribute is missing or not a number, so it cannot be
                // mistaken for alarm 0 or 1.
                int alarm = -1;
                e->QueryIntAttribute("Alarm", &alarm);
                found.push_back(GioEvent {e->Value(), alarm});
            }
        }
        return found;
    }

    // Reads the queued values and leaves them in the queue; only forget() removes them.
    std::vector<std::string> outputValues()
    {
        return queuedValues(device, CameraCommand::SetAlarmOutputState, "setgioout0data");
    }

    void outputRequest(int action, int alarm, int64_t unixMilliseconds)
    {
        // The time is split into whole seconds and a remainder: 1005500 becomes Time 1005 and
        // Milliseconds 500. `action` names who holds the output, and `alarm` is 1 to hold it and 0
        // to let go.
        const std::string text = "<Device Number=\"2\"><Trigger><Output Number=\"0\" Time=\"" +
                                 std::to_string(unixMilliseconds / 1000) + "\" Milliseconds=\"" +
                                 std::to_string(unixMilliseconds % 1000) + "\" Action=\"" + std::to_string(action) +
                                 "\" Alarm=\"" + std::to_string(alarm) + "\"/></Trigger></Device>";
        HostElement element(text);
        device.hostCommand(element.get());
    }

    void forget()
    {
        host.clear();
        device.control.sendQueue.clear();
    }

    // Members are built in this order and destroyed in reverse, so the clock and the host capture
    // are there for the device's whole life.
    SteppedClock clock;
    HostCapture host;
    TavDevice device;
};

TEST_F(Alarms, NewOutputIsReleasedInTheFirstCycleAfterTheSystemInformation)
{
    // Until the system information is in, a cycle must not report the output.
    device.camera.infoReceived = false;
    cycle();
    EXPECT_TRUE(events().empty());
    device.camera.infoReceived = true;
    cycle();
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].kind, "Output");
    EXPECT_EQ(events()[0].alarm, 0);
    // The two numbers run opposite ways: a released output has state 1 while the camera is sent
    // "0", and a held one has state 0 and sends "1".
    EXPECT_EQ(outputValues(), std::vector<std::string> {"0"});
    EXPECT_EQ(device.getOutput(0)->state, 1);
}

TEST_F(Alarms, OutputStaysHeldUntilTheLastActionEndsAndItsTimePasses)
{
    // The first cycle releases the new output; forgetting that leaves a released output and empty
    // records to start from.
    cycle();
    forget();
    const int64_t now = clock.nowMilliseconds();

    outputRequest(1, 1, now);
    outputRequest(2, 1, now);
    ASSERT_EQ(events().size(), 1u); // the second hold changes nothing visible
    EXPECT_EQ(events()[0].alarm, 1);
    EXPECT_EQ((std::vector<std::string> {"1"}), outputValues()) << "the second hold asks what the first did";
    forget();

    // Action 1 ends with a time already past, but action 2 still holds the output, so further
    // cycles leave it at state 0.
    outputRequest(1, 0, now - 1000);
    cycle();
    cycle();
    EXPECT_EQ(device.getOutput(0)->state, 0);

    // The release is due 5500 ms after `now`. At 5499 the output is still held, and one
    // millisecond later the next cycle releases it, so the due moment itself counts as passed.
    outputRequest(2, 0, now + 5500);
    clock.advanceMilliseconds(5499);
    cycle();
    EXPECT_EQ(device.getOutput(0)->state, 0);
    EXPECT_TRUE(events().empty());

    clock.advanceMilliseconds(1);
    cycle();
    EXPECT_EQ(device.getOutput(0)->state, 1);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].alarm, 0);
    EXPECT_EQ(outputValues(), std::vector<std::string> {"0"});
    // A release is reported once; another cycle adds no event.
    cycle();
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(Alarms, HoldsExpiringTogetherGoOnePerCycle)
{
    cycle();
    const int64_t now = clock.nowMilliseconds();
    outputRequest(1, 1, now);
    outputRequest(2, 1, now);
    outputRequest(1, 0, now);
    outputRequest(2, 0, now);
    // This drops only what was recorded; both holds, already due to end, are still in the device.
    forget();
    // The first cycle ends one of the two holds, which shows nothing outside. The second cycle
    // ends the other and releases the output.
    cycle();
    EXPECT_EQ(device.getOutput(0)->state, 0);
    EXPECT_TRUE(events().empty());
    cycle();
    EXPECT_EQ(device.getOutput(0)->state, 1);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(outputValues(), std::vector<std::string> {"0"});
}

TEST_F(Alarms, OutputRequestsForAMissingOrHigherNumberedOutputAreIgnored)
{
    cycle();
    forget();
    // The first entry names output 1 where only 0 exists; the second names output 0 but lacks
    // Milliseconds. Neither may hold the output.
    HostElement numbered("<Device><Trigger><Output Number=\"1\" Time=\"0\" Milliseconds=\"0\" Action=\"1\" "
                         "Alarm=\"1\"/><Output Number=\"0\" Time=\"0\" Action=\"1\" Alarm=\"1\"/></Trigger></Device>");
    device.hostCommand(numbered.get());
    EXPECT_EQ(device.getOutput(0)->state, 1);
    device.setOutputCount(0);
    outputRequest(1, 1, 0);
    // Nothing was cleared since the first command, so these checks cover both requests.
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(device.control.sendQueue.empty());
}

TEST_F(Alarms, AlarmInputFollowsTheStreamAndReportsAgainstItsNormalLevel)
{
    // An alarm is a level that differs from the normal one: normal 1 with level false gives 1,
    // normal 1 with level true gives 0.
    const struct {
        int normal;
        bool level;
        int alarm;
    } cases[] = {
        {1, false, 1}, // normally closed, contact open: alarm
        {1, true, 0},
        {0, true, 1}, // normally open, contact closed: alarm
        {0, false, 0},
    };
    cycle();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "normal " << c.normal << " level " << c.level);
        TavGio* trigger = device.getTrigger(0);
        trigger->normal = c.normal;
        // The state is set to the opposite of the level, so the next cycle sees a change in every
        // row, whatever the row before left.
        trigger->state = c.level ? 0 : 1;
        host.clear();
        device.getInput(0)->alarmInput = c.level;
        cycle();
        EXPECT_EQ(trigger->state, c.level ? 1 : 0);
        std::vector<GioEvent> found = events();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kind, "Input");
        EXPECT_EQ(found[0].alarm, c.alarm);
        host.clear();
        // The level has not moved since, so a second cycle stays silent.
        cycle();
        EXPECT_TRUE(events().empty());
    }
}

TEST_F(Alarms, NormalLevelsFromTheHostAreReportedOnlyWhenTheyChange)
{
    cycle();
    forget();
    // NormallyClosed equals the level already in force, so the name is taken over without an
    // event.
    HostElement same("<Device><Trigger><Input Name=\"Door\" Number=\"0\" NormallyClosed=\"0\"/></Trigger></Device>");
    device.applyConfig(same.get(), false);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(device.getTrigger(0)->name, "Door");

    HostElement closed("<Device><Trigger><Input Name=\"Door\" Number=\"0\" NormallyClosed=\"1\"/>"
                       "<Output Name=\"Siren\" Number=\"0\" NormallyLow=\"0\"/></Trigger></Device>");
    // Both normal levels change at once, giving one event each, input first.
    EXPECT_TRUE(device.applyConfig(closed.get(), false));
    std::vector<GioEvent> found = events();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].kind, "Input");
    EXPECT_EQ(found[1].kind, "Output");
    // The released output is sent to the camera again.
    EXPECT_EQ(outputValues(), std::vector<std::string> {"0"});

    forget();
    // The same settings applied once more change nothing, so no command is queued.
    device.applyConfig(closed.get(), true);
    EXPECT_TRUE(device.control.sendQueue.empty());
}

} // namespace
