/*
 * Steps a preset tour with a hand-driven clock and checks which cycle queues which move. The tour
 * is a ring of positions 1 to 64: a cycle looks at one position, and an empty one uses up its
 * cycle. After a move the tour holds for the dwell time, and after a host command for the idle
 * time, without stepping on. A move still in the queue holds it too, so the helpers empty the
 * queue after reading it. tourIndex counts from 0, so position 3 is index 2.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/DeviceTestSupport.h"
#include "device/TavDevice.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

using namespace devicetest;

// The go-to message expected for a preset. The last byte is the sum of those after FF: for preset
// 9 it is 01 + 07 + 09 = 11 in hex.
std::string goTo(int preset)
{
    uint8_t bytes[7] = {
        0xFF, 0x01, 0x00, 0x07, 0x00, static_cast<uint8_t>(preset), static_cast<uint8_t>(0x01 + 0x07 + preset)};
    return TavDevice::hexString(bytes, sizeof bytes);
}

// The tour runs on a disabled device too, which keeps the test off the network.
class Tour : public testing::Test {
protected:
    Tour() : device(1) { device.settings.ipAddress = "127.0.0.1"; }

    void configure(const std::string& presets)
    {
        HostElement element("<Device><PTZ>" + presets + "</PTZ></Device>");
        device.applyConfig(element.get(), false);
        // Drops whatever applying the configuration queued, so that only moves of the tour are
        // seen later.
        device.control.sendQueue.clear();
    }

    // One cycle; the move it queued, if any, is taken out as if it had been sent.
    std::string cycle()
    {
        Readiness ready;
        // The tour takes its step in this call, so no socket has to become ready.
        device.collectFds(ready);
        std::vector<std::string> moves = queuedValues(device, CameraCommand::SendRS485PTZCommand, "rs485output");
        device.control.sendQueue.clear();
        return moves.empty() ? std::string() : moves[0];
    }

    // Cycles until a move goes out, at most limit; answers the number of cycles.
    int cyclesToMove(std::string& move, int limit = 200)
    {
        // Counts from 1, so a move in the very first cycle answers 1. The default limit is more
        // than three rounds of 64, and -1 means that no move came.
        for (int i = 1; i <= limit; ++i) {
            move = cycle();
            if (!move.empty())
                return i;
        }
        return -1;
    }

    SteppedClock clock;
    HostCapture host;
    TavDevice device;
};

TEST_F(Tour, WalksTheGapsOnePerCycleAndHoldsEachPositionForTheDwell)
{
    configure("<Presets TourEnabled=\"1\" TourDwell=\"10\" TourIdle=\"30\">"
              "<Preset Number=\"7\" Name=\"Gate\"><Tour Position=\"1\"/></Preset>"
              "<Preset Number=\"9\" Name=\"Yard\"><Tour Position=\"3\"/></Preset></Presets>");
    HostElement pan("<Device><Video><Input Number=\"0\" Opcode=\"34\" Parm=\"5\"/></Video></Device>");
    // The host's pan starts the idle time of 30 seconds. Its own message is cleared so that it
    // does not pass for a tour move.
    device.hostCommand(pan.get());
    device.control.sendQueue.clear();

    clock.advanceSeconds(29);
    // Seventy cycles are more than one round, so a tour that went on stepping would have met a
    // position.
    for (int i = 0; i < 70; ++i)
        ASSERT_EQ(cycle(), "");

    clock.advanceSeconds(1);
    std::string move;
    // The tour starts at index 0, which is position 1, and looks at the one after it first.
    EXPECT_EQ(cyclesToMove(move), 2); // position 2 is passed first
    EXPECT_EQ(move, goTo(9));
    EXPECT_EQ(device.ptzProgress.tourIndex, 2);

    for (int i = 0; i < 70; ++i)
        ASSERT_EQ(cycle(), "");
    clock.advanceSeconds(10);
    EXPECT_EQ(cyclesToMove(move), 62); // positions 4 to 64, then position 1
    EXPECT_EQ(move, goTo(7));

    clock.advanceSeconds(10);
    EXPECT_EQ(cyclesToMove(move), 2);
    EXPECT_EQ(move, goTo(9));
}

TEST_F(Tour, WaitsWhileItsLastMoveIsStillQueued)
{
    configure("<Presets TourEnabled=\"1\" TourDwell=\"0\" TourIdle=\"0\">"
              "<Preset Number=\"1\" Name=\"A\"><Tour Position=\"2\"/><Tour Position=\"3\"/></Preset></Presets>");
    // Calls collectFds directly, since cycle() would empty the queue. With no dwell or idle time,
    // only the waiting move can hold the tour back.
    for (int i = 0; i < 100; ++i) {
        Readiness ready;
        device.collectFds(ready);
        clock.advanceSeconds(1);
    }
    EXPECT_EQ(device.control.sendQueue.size(), 1u);
    EXPECT_EQ(device.ptzProgress.tourIndex, 1);
    // Stands for the move having been sent, and the next cycle goes on to position 3.
    device.control.sendQueue.clear();
    EXPECT_EQ(cycle(), goTo(1));
    EXPECT_EQ(device.ptzProgress.tourIndex, 2);
}

TEST_F(Tour, ZeroDwellMovesInEveryCycleThatReachesAPosition)
{
    configure("<Presets TourEnabled=\"1\" TourDwell=\"0\" TourIdle=\"0\">"
              "<Preset Number=\"4\" Name=\"A\"><Tour Position=\"2\"/><Tour Position=\"3\"/></Preset></Presets>");
    // Positions 2 and 3 name the same preset and still give a move each. Position 4 is empty.
    EXPECT_EQ(cycle(), goTo(4));
    EXPECT_EQ(cycle(), goTo(4));
    EXPECT_EQ(cycle(), "");
}

TEST_F(Tour, QueuesAndLogsNothingWithoutPositionsOrWhenDisabled)
{
    const char* configurations[] = {
        "<Presets TourEnabled=\"1\" TourDwell=\"0\" TourIdle=\"0\"><Preset Number=\"4\" Name=\"A\"/></Presets>",
        "<Presets TourEnabled=\"0\" TourDwell=\"0\" TourIdle=\"0\">"
        "<Preset Number=\"4\" Name=\"A\"><Tour Position=\"1\"/></Preset></Presets>",
        // Positions outside 1..64 are ignored.
        "<Presets TourEnabled=\"1\" TourDwell=\"0\" TourIdle=\"0\">"
        "<Preset Number=\"4\" Name=\"A\"><Tour Position=\"0\"/><Tour Position=\"65\"/><Tour Position=\"-1\"/>"
        "<Tour Position=\"x\"/></Preset></Presets>",
    };
    for (const char* configuration : configurations) {
        SCOPED_TRACE(configuration);
        configure(configuration);
        // Forgets what configuring recorded, so the check below covers the cycles alone.
        host.clear();
        // Two full rounds of 64 and two cycles more.
        for (int i = 0; i < 130; ++i)
            ASSERT_EQ(cycle(), "");
        EXPECT_TRUE(host.records().empty());
    }
}

TEST_F(Tour, APresetTheProtocolCannotCarryIsSkippedWithoutAMessage)
{
    configure("<Presets TourEnabled=\"1\" TourDwell=\"0\" TourIdle=\"0\">"
              "<Preset Number=\"300\" Name=\"Far\"><Tour Position=\"2\"/></Preset>"
              "<Preset Number=\"3\" Name=\"Near\"><Tour Position=\"3\"/></Preset></Presets>");
    // Preset 300 does not fit the single byte the message has for it. Position 2 uses up its cycle
    // like an empty one.
    EXPECT_EQ(cycle(), "");
    EXPECT_EQ(cycle(), goTo(3));
}

TEST_F(Tour, AHostCommandPausesTheTourForTheIdleTime)
{
    configure("<Presets TourEnabled=\"1\" TourDwell=\"0\" TourIdle=\"20\">"
              "<Preset Number=\"2\" Name=\"A\"><Tour Position=\"2\"/><Tour Position=\"3\"/></Preset></Presets>");
    EXPECT_EQ(cycle(), goTo(2));
    HostElement stop("<Device><Video><Input Number=\"0\" Opcode=\"32\" Parm=\"0\"/></Video></Device>");
    // A stop counts as a host command as well and starts the 20 seconds anew.
    device.hostCommand(stop.get());
    device.control.sendQueue.clear();
    clock.advanceSeconds(19);
    EXPECT_EQ(cycle(), "");
    clock.advanceSeconds(1);
    // The tour resumes after the position it had reached: position 2 was done, so position 3 is
    // next.
    EXPECT_EQ(cycle(), goTo(2));
    EXPECT_EQ(device.ptzProgress.tourIndex, 2);
    // The tour's own move is noted under the go-to opcode, in place of the stop's 32.
    EXPECT_EQ(device.ptzProgress.lastPtzOpcode, 60);
}

} // namespace
