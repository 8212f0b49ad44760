/*
 * Checks how TavDevice turns host PTZ commands into camera requests. A test sends an opcode and a
 * parameter as XML through hostCommand, then reads the rs485output value of the queued requests as
 * hex text. The device remembers the last opcode and the last PTZ time in ptzProgress, so the
 * result can depend on earlier commands. Loops therefore reset lastPtzOpcode and clear the queue
 * before each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/DeviceTestSupport.h"
#include "device/TavDevice.h"
#include "device/TavGio.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

using namespace devicetest;

// The number matches the fixture's device and the input is the first one. Both values go in
// unescaped, so they must not contain XML special characters.
std::string ptzCommand(const std::string& opcode, const std::string& parm)
{
    return "<Device Number=\"1\"><Video><Input Number=\"0\" Opcode=\"" + opcode + "\" Parm=\"" + parm +
           "\"/></Video></Device>";
}

std::vector<std::string> rs485Texts(const TavDevice& device)
{
    return queuedValues(device, CameraCommand::SendRS485PTZCommand, "rs485output");
}

// Feeds commands to device 1 the way the host does. The parsed element lives only until send
// returns; tests look at what the device has queued.
class HostCommand : public testing::Test {
protected:
    HostCommand() : device(1) { device.settings.ipAddress = "127.0.0.1"; }

    void send(const std::string& opcode, const std::string& parm)
    {
        HostElement element(ptzCommand(opcode, parm));
        device.hostCommand(element.get());
    }

    SteppedClock clock;
    HostCapture host;
    TavDevice device;
};

TEST_F(HostCommand, PtzOpcodesBecomePelcoDTexts)
{
    const struct {
        const char* opcode;
        const char* parm;
        const char* text; // nullptr: nothing is queued
    } cases[] = {
        {"34", "32.7", "ff0100021f0022"}, // pan right, fraction dropped
        {"33", "10", "ff01000409000e"},   // pan left
        {"52", "10", "ff01001000091a"},   // tilt down
        {"53", "1", "ff010008000009"},    // tilt up, speed byte 0
        {"17", "5", "ff010020000021"},    // zoom in
        {"18", "5", "ff010040000041"},    // zoom out
        {"31", "0", "ff010000000001"},    // stop zoom: the plain stop
        {"32", "0", "ff010000000001"},
        {"54", "0", "ff010000000001"},
        {"58", "5", "ff010003000509"}, // store preset 5
        {"59", "5", "ff01000500050b"}, // clear preset 5
        {"60", "5", "ff01000700050d"}, // go to preset 5
        {"60", "255", "ff01000700ff07"},
        {"99", "5", nullptr}, // not in the table
        {"16", "5", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " " << c.parm);
        device.control.sendQueue.clear();
        // Without this reset a tilt case would combine with the pan case before it and become a
        // diagonal move.
        device.ptzProgress.lastPtzOpcode = 0;
        send(c.opcode, c.parm);
        const std::vector<std::string> texts = rs485Texts(device);
        if (c.text) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], c.text);
        } else {
            EXPECT_TRUE(texts.empty());
        }
    }
}

TEST_F(HostCommand, PanAfterTiltAndTiltAfterPanMoveDiagonally)
{
    const struct {
        const char* first;
        const char* second;
        const char* text;
    } cases[] = {
        {"34", "53", "ff01000a09091d"}, // right, then up: right and up
        {"33", "52", "ff010014090927"}, // left, then down
        {"53", "33", "ff01000c09091f"}, // up, then left
        {"52", "34", "ff010012090925"}, // down, then right
        {"17", "53", "ff010008000912"}, // zoom, then up: pure tilt
        {"99", "34", "ff01000209000c"}, // an unknown opcode ends the composition
        {"60", "53", "ff010008000912"}, // so does a preset move
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        device.ptzProgress.lastPtzOpcode = 0;
        send(c.first, "10");
        // Drops the first command's request but keeps lastPtzOpcode, so only the combined message
        // is left to inspect.
        device.control.sendQueue.clear();
        send(c.second, "10");
        const std::vector<std::string> texts = rs485Texts(device);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.text);
    }
}

TEST_F(HostCommand, BadPtzValuesNeverSendAMalformedMessage)
{
    const struct {
        const char* opcode;
        const char* parm;
        const char* text; // nullptr: nothing queued
        bool encoded;     // lastPtzOpcode follows the request
    } cases[] = {
        {"60", "256", nullptr, true}, // a preset the protocol cannot carry
        {"60", "-1", nullptr, true},
        {"58", "300", nullptr, true},
        {"60", "nan", nullptr, false}, // not a number: the request is skipped
        {"34", "abc", nullptr, false},
        {"34", "", nullptr, false},
        {"34", "12abc", nullptr, false},
        {"x", "5", nullptr, false},
        {"34", "1e300", "ff010002fe0001", true},  // capped at the int range, low 8 bits
        {"33", "-1e300", "ff010002fe0001", true}, // a negative speed turns the direction
        {"34", "-5", "ff010004040009", true},
        {"34", "inf", "ff010002fe0001", true},
        {"60", "5.9", "ff01000700050d", true},
        {"99999999999", "5", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " " << c.parm);
        device.control.sendQueue.clear();
        // No case uses 12345 as its opcode, so a changed value proves that the request got as far
        // as encoding, even when nothing was queued.
        device.ptzProgress.lastPtzOpcode = 12345;
        send(c.opcode, c.parm);
        const std::vector<std::string> texts = rs485Texts(device);
        if (c.text) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], c.text);
        } else {
            EXPECT_TRUE(texts.empty());
        }
        EXPECT_EQ(device.ptzProgress.lastPtzOpcode != 12345, c.encoded);
    }
}

TEST_F(HostCommand, OnlyAMessageHoldsOffTheTour)
{
    // Moves the clock on first, so that a recorded time can be told from the initial 0.
    clock.advanceSeconds(100);
    send("99", "5");
    EXPECT_EQ(device.ptzProgress.lastPtzTime, 0);
    // Preset 300 does not fit the message's single byte, so nothing is sent and the time must stay
    // unchanged.
    send("60", "300");
    EXPECT_EQ(device.ptzProgress.lastPtzTime, 0);
    send("34", "5");
    EXPECT_EQ(device.ptzProgress.lastPtzTime, clock.nowMilliseconds() / 1000);
}

TEST_F(HostCommand, HexStringWritesLowerCaseDigitPairs)
{
    // 00 and 0F need their leading zero, while AB and FF show the lower case.
    const uint8_t bytes[] = {0x00, 0xAB, 0x0F, 0xFF};
    EXPECT_EQ(TavDevice::hexString(bytes, sizeof bytes), "00ab0fff");
    EXPECT_EQ(TavDevice::hexString(nullptr, 4), "");
    EXPECT_EQ(TavDevice::hexString(bytes, 0), "");
}

TEST_F(HostCommand, EncodePtzRefusesABufferTooSmall)
{
    uint8_t buffer[16];
    // The size is the capacity going in and the message length coming out. Six is one byte short
    // of a message, yet the opcode is still recorded.
    size_t size = 6;
    EXPECT_FALSE(device.encodePtz(1, 34, 5, buffer, size));
    EXPECT_EQ(device.ptzProgress.lastPtzOpcode, 34);
    size = sizeof buffer;
    ASSERT_TRUE(device.encodePtz(1, 34, 5, buffer, size));
    EXPECT_EQ(size, 7u);
    // The buffer was not initialised, so this zero must have been written by encodePtz behind the
    // seven bytes.
    EXPECT_EQ(buffer[7], 0);
}

} // namespace
